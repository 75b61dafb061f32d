// Resource names taken apart (viParseRsrc, viParseRsrcEx) and found
// (viFindRsrc, viFindNext). Nothing is searched on the network: the
// resources there are are the ones the user names, as VISA's configured
// resources are.
#include "findlists.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "resourcename.h"

namespace {

// Keeps the result of one viFindRsrc search so that viFindNext can hand it out name by name. The
// search matches the configured names once and stores them here under a new handle in g_lists, so
// later calls neither read the configuration nor match again. An entry stays, even when read to
// its end, until closefindlist drops it by its handle or closefindlists drops those of one
// manager.
struct FindList {
    ViSession manager;
    std::vector<std::string> found;
    size_t next = 0;
};

// Guards g_lists and the entries in it, including the position that viFindNext advances.
std::mutex g_lock;
std::map<ViSession, FindList> g_lists;

// A VISA resource expression as a regular expression: "?" any one character,
// "*" and "+" the one before repeated, [list], [^list], "|" and "(...)";
// every other character itself. Names compare without regard to case.
bool expression(const char* text, std::regex& out)
{
    // For example, "TCPIP?*1.5::INSTR" becomes "TCPIP.*1\.5::INSTR": the "?" turns into the
    // wildcard and the dot is escaped to stand for itself.
    std::string pattern;
    bool list = false; // within [...], where every character stands for itself
    for (const char* c = text; *c; ++c) {
        // Nothing is escaped within a list, since a backslash there would count as one more member
        // in the extended grammar.
        if (list || std::strchr("*+[|()", *c) != nullptr)
            pattern += *c;
        else if (*c == '?')
            pattern += '.';
        else if (std::strchr("\\.$^{}]", *c) != nullptr)
            pattern += std::string("\\") + *c;
        else
            pattern += *c;
        // A "]" right after "[" or "[^" is a member of the list and does not end it: in "[]a]"
        // only the second one does. Looking back stays inside the text, as list is only set once a
        // "[" has been passed.
        if (*c == '[')
            list = true;
        else if (*c == ']' && list && c[-1] != '[' && !(c[-1] == '^' && c[-2] == '['))
            list = false;
    }
    // A malformed expression, such as one with an unclosed "(", makes the constructor throw;
    // viFindRsrc reports the false as VI_ERROR_INV_EXPR.
    try {
        out = std::regex(pattern, std::regex::extended | std::regex::icase);
    } catch (const std::regex_error&) {
        return false;
    }
    return true;
}

// The resources the user names: TALLYFOLD_VISA_RESOURCES, names separated by
// blanks, line ends or ";", each in its full form; names that are none are
// left out.
std::vector<std::string> configured()
{
    std::vector<std::string> names;
    const char* list = std::getenv("TALLYFOLD_VISA_RESOURCES");
    std::string text = list ? list : "";
    for (size_t at = 0; at < text.size();) {
        const size_t start = text.find_first_not_of(" \t\r\n;", at);
        if (start == std::string::npos)
            break;
        const size_t end = text.find_first_of(" \t\r\n;", start);
        LanInstrument where;
        if (parseresourcename(text.substr(start, end - start), where))
            names.push_back(where.Expanded());
        // The last name may have no separator after it; going to the end of the text then stops
        // the loop.
        at = end == std::string::npos ? text.size() : end;
    }
    return names;
}

void copyname(const std::string& name, ViChar out[])
{
    // Writes at most 255 characters and the closing zero; a longer name is cut.
    std::snprintf(out, 256, "%s", name.c_str());
}

} // namespace

bool closefindlist(ViSession vi)
{
    std::lock_guard lock(g_lock);
    // False tells the caller that the handle belongs to no find list.
    return g_lists.erase(vi) > 0;
}

void closefindlists(ViSession rm)
{
    std::lock_guard lock(g_lock);
    std::erase_if(g_lists, [rm](const auto& list) { return list.second.manager == rm; });
}

extern "C" ViStatus viParseRsrcEx(ViSession rm, ViConstRsrc name, ViUInt16* intfType, ViUInt16* intfNum,
                                  ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[])
{
    if (!isresourcemanager(rm))
        return VI_ERROR_INV_SESSION;
    if (name == nullptr)
        return VI_ERROR_INV_PARAMETER;
    LanInstrument where;
    if (!parseresourcename(name, where))
        return VI_ERROR_INV_RSRC_NAME;
    // Such a name is well formed but counts as not found, and the outputs are left untouched, as
    // on the errors above.
    if (where.Hislip())
        return VI_ERROR_RSRC_NFOUND;
    if (intfType)
        *intfType = VI_INTF_TCPIP;
    if (intfNum)
        *intfNum = where.board;
    if (rsrcClass)
        copyname(where.socketPort ? "SOCKET" : "INSTR", rsrcClass);
    if (expandedUnaliasedName)
        copyname(where.Expanded(), expandedUnaliasedName);
    if (aliasIfExists)
        aliasIfExists[0] = '\0';
    return VI_SUCCESS;
}

extern "C" ViStatus viParseRsrc(ViSession rm, ViConstRsrc name, ViUInt16* intfType, ViUInt16* intfNum)
{
    return viParseRsrcEx(rm, name, intfType, intfNum, nullptr, nullptr, nullptr);
}

extern "C" ViStatus viFindRsrc(ViSession rm, ViConstString expr, ViFindList* findList, ViUInt32* retcnt,
                               ViChar instrDesc[])
{
    // Cleared before any check, so a failed search leaves no stale handle or count with the
    // caller.
    if (findList)
        *findList = VI_NULL;
    if (retcnt)
        *retcnt = 0;
    if (!isresourcemanager(rm))
        return VI_ERROR_INV_SESSION;
    if (expr == nullptr)
        return VI_ERROR_INV_PARAMETER;
    std::regex pattern;
    if (!expression(expr, pattern))
        return VI_ERROR_INV_EXPR;
    FindList list{rm, {}, 0};
    // The environment is read anew at each search. The expression must match the whole name:
    // "INSTR" alone does not find "TCPIP0::host::INSTR", while "?*INSTR" does.
    for (const std::string& name : configured())
        if (std::regex_match(name, pattern))
            list.found.push_back(name);
    if (list.found.empty())
        return VI_ERROR_RSRC_NFOUND;
    if (retcnt)
        *retcnt = static_cast<ViUInt32>(list.found.size());
    if (instrDesc)
        copyname(list.found[0], instrDesc);
    // The first name is handed out by this call, so viFindNext goes on with the second.
    list.next = 1;
    // Without a place for the handle nothing is stored, and the caller gets just the count and the
    // first name.
    if (findList) {
        *findList = newhandle();
        std::lock_guard lock(g_lock);
        g_lists[*findList] = std::move(list);
    }
    return VI_SUCCESS;
}

extern "C" ViStatus viFindNext(ViFindList findList, ViChar instrDesc[])
{
    // Held until the name is copied, since a close in another thread could otherwise erase the
    // entry in use.
    std::lock_guard lock(g_lock);
    const auto it = g_lists.find(findList);
    if (it == g_lists.end())
        return VI_ERROR_INV_OBJECT;
    if (instrDesc == nullptr)
        return VI_ERROR_INV_PARAMETER;
    FindList& list = it->second;
    if (list.next >= list.found.size())
        return VI_ERROR_RSRC_NFOUND;
    copyname(list.found[list.next++], instrDesc);
    return VI_SUCCESS;
}
