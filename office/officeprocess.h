#pragma once
// The office as a process: starting it, and finding it behind its UNO pipe.
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "officesettings.h"

namespace office {

// Starts an office that accepts on the settings' pipe, detached from us: it
// belongs to the user and outlives the conversion.
bool StartOffice(const OfficeSettings& settings);

// The descriptors of this process that are connected to the office's pipe.
std::set<int> PipeSockets(const std::string& pipe);

// The socket behind a UNO pipe name, as the office makes it for this user.
std::string PipePath(const std::string& pipe);

// Why the pipe must not be used: its socket belongs to another user, or is no
// socket, or the process at the other end of our connection to it runs as
// another user. Empty when it is ours, or not there at all. Whoever owns the
// socket reads everything we write and can call back into what we hand it.
std::string ForeignPipe(const std::string& pipe);
std::string ForeignPeer(const std::string& pipe);

// The office process at the other end of our connection to the pipe, 0 when unknown.
pid_t PeerPid(const std::string& pipe);

// Whether that office runs headless, read from its own command line. Unknown
// (no connection, another user's process) counts as headless: a window shown
// there would crash it.
bool IsHeadless(pid_t office);

} // namespace office
