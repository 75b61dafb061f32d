#pragma once
#include <string>
#include <string_view>
#include <vector>

// A data or delay file of a run, opened for reading and read in blocks.
class CRunFile {
public:
    CRunFile() = default;
    ~CRunFile();
    CRunFile(const CRunFile&) = delete;
    CRunFile& operator=(const CRunFile&) = delete;

    // Fails when the file is missing, unreadable, not a regular file, or still
    // open for writing in another process (where the file system can tell, by
    // a read lease: a program that reads run files ignores SIGIO, with which a
    // writer's open would break it).
    bool OpenForReading(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // A read failed: the lines delivered so far are not the whole file.
    bool Failed() const { return m_failed; }
    // The bytes read and not yet taken, reading on when none are left; empty
    // at the end of the file or after a failed read.
    std::string_view NextBlock();

private:
    friend bool readline(CRunFile& file, std::string& line);
    bool Fill();

    int m_fd = -1;
    std::vector<char> m_block;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_failed = false;
};

// The file is there, but a process holds it open for writing (where the file
// system can tell): it has not come whole yet.
bool beingwritten(const std::string& path);

// One line without its end: LF, CR LF or a bare CR ends a line; the last line
// may lack an end. Returns false when no byte was left, or when a read failed
// (then Failed() tells the two apart).
bool readline(CRunFile& file, std::string& line);

// The delay in a delay file's first line, as atof reads it in the "C" locale
// (0 without a number), from at most the line's first 256 bytes. Returns false
// when the file cannot be opened or read, or holds no finite delay (inf, nan).
bool readdelayfile(CRunFile& file, const std::string& path, std::string& line, double& delay);
