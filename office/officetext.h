#pragma once
#include <string>

#include <rtl/ustring.hxx>

namespace office {

// An office exception's message as a user should read it: without the source
// location that the office appends (" at ./sc/source/ui/unoobj/cellsuno.cxx:4643"),
// which may also be all there is.
std::string UserText(const rtl::OUString& message);

// A path for a message, its bytes outside ASCII written "\xE9": a name in
// another encoding than UTF-8 shows what it holds.
std::string Escaped(const std::string& path);

} // namespace office
