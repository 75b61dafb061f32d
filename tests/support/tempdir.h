#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A private folder under the system's temporary folder, removed with its content.
// How many entries a folder holds.
inline long entriesin(const std::string& folder)
{
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tallyfold-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // The folder's own name ("tallyfold-AbC123"), which names what is made of a run in it.
    std::string name() const { return m_path.substr(m_path.rfind('/') + 1); }
    // Whether a file is left that was only to be written under a private
    // folder's name (".~tf-..."), on its way to its own.
    bool holdsPrivateFolder() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            if (entry.path().filename().string().rfind(".~tf-", 0) == 0)
                return true;
        return false;
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    std::string m_path;
};
