#pragma once
// Files that appear whole or not at all, under a name nobody else can have
// turned against the writer: what either program writes whole (delay files,
// copies of a workbook, exports) is made in a folder of this process's own
// beside its place, written, synced and only then given its name, and the
// folder that holds the name is synced too. A name that exists already is
// never written through: a link planted there is replaced, not followed.
#include <string>
#include <string_view>

// A folder of the process's own (0700, made new: no one else can have made,
// linked or read what is in it) beside a target; gone with what is in it
// when the object goes, also what another program (the office) left there.
class PrivateFolder {
public:
    // Beside target, in target's folder; Made() tells whether it could be.
    explicit PrivateFolder(const std::string& target);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool Made() const { return !m_path.empty(); }
    const std::string& Why() const { return m_why; } // when not made
    // A name in the folder, for a file to make there.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path, m_why;
};

namespace wholefile {

enum class Outcome { Written, Taken, Failed };

// The bytes under path, whole or not at all, replacing what the name held.
// Failed with why (the system's words) when it could not be done.
bool Write(const std::string& path, std::string_view bytes, std::string& why);

// The same, but the name is claimed: a file that exists under it already,
// whatever it is, is left as it is (Taken). Where the file system has
// neither hard links nor a rename that refuses to replace, the name is
// created exclusively and written in place.
Outcome Claim(const std::string& path, std::string_view bytes, std::string& why);

// A file made whole in a private folder (by another program, say) given its
// name, replacing what the name held; false with why.
bool Place(const std::string& made, const std::string& path, std::string& why);

} // namespace wholefile
