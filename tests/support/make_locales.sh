#!/bin/sh
# Builds the users' locales that the tests run under into a private folder, so
# no system setting is needed: point LOCPATH at it.
set -eu
dir=$1
mkdir -p "$dir"
for name in it_IT de_DE; do
    [ -f "$dir/$name.UTF-8/LC_CTYPE" ] || localedef -i "$name" -f UTF-8 "$dir/$name.UTF-8"
done
