#pragma once
#include <string>

// Delay files appear whole or not at all: the text goes to a file of our own
// beside it, which then takes the delay file's name. A reader never sees an
// empty or half-written delay file, and a symlink planted under the delay
// file's name is replaced, never followed.
//
// False when it could not be written; why says what the system said.
bool writedelayfile(const std::string& path, const std::string& text, std::string& why);

enum class Claim { Claimed, Taken, Failed };

// As writedelayfile, but only when no file of that name exists, decided in one
// step of the file system: of two scans started together one gets Taken. Where
// the file system has neither hard links nor a rename that refuses to replace,
// the name itself is created exclusively and written while held open.
Claim claimdelayfile(const std::string& path, const std::string& text, std::string& why);
