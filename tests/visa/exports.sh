#!/bin/sh
# The library gives programs its vi calls and no other name.
#   exports.sh LIBRARY
set -u
others=$(nm -D --defined-only "$1" | awk '{ print $3 }' | grep -v '^vi[A-Z]')
[ -z "$others" ] || { echo "names exported beside the vi calls:"; echo "$others"; exit 1; }
calls=$(nm -D --defined-only "$1" | awk '{ print $3 }' | grep -c '^vi[A-Z]')
[ "$calls" -gt 0 ] || { echo "no vi call exported"; exit 1; }
