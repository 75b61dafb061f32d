#pragma once
// A FAT file system mounted through FUSE (fusefat) in a folder of its own, as
// a USB stick or an acquisition PC's share is: one owner (root) for every
// file, whoever made it, no hard links, no permissions kept. For root only:
// where it cannot be mounted, mounted() is false and why() says why.
#include <sys/mount.h>

#include <string>

#include "process.h"
#include "tempdir.h"

class FatMount {
public:
    FatMount()
    {
        if (::geteuid() != 0) {
            m_why = "mounting needs root";
            return;
        }
        const std::string image = m_dir.file("fat.img");
        std::filesystem::create_directory(path());
        const auto mount = proc::run({"/bin/sh", "-c",
                                      "PATH=/usr/sbin:/usr/bin:/sbin:/bin; truncate -s 8M '" + image +
                                          "' && mkfs.vfat '" + image + "' >/dev/null && fusefat -o rw+,allow_other '" +
                                          image + "' '" + path() + "' >/dev/null 2>&1"},
                                     {}, 10);
        if (mount.exitCode != 0 || !proc::waitforfile(path() + "/.", 1)) {
            m_why = "no FAT through FUSE here (fusefat, mkfs.vfat, /dev/fuse): " + mount.out;
            return;
        }
        m_mounted = true;
        // Open to every user, as a stick mounted for all is.
        ::chmod(m_dir.path().c_str(), 0755);
    }
    ~FatMount()
    {
        if (m_mounted)
            ::umount2(path().c_str(), MNT_DETACH);
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    std::string path() const { return m_dir.file("fat"); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_why;
};
