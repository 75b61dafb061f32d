// readline: the lines and their ends rebuild the file byte for byte. The first
// input byte moves the rest towards the reader's 64 KiB block edge.
#include <cstdlib>
#include <string>

#include "memfile.h"
#include "runfilereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes;
    if (size > 0 && data[0] % 2) {
        bytes.assign(65536 - data[0] % 64, 'x'); // one long line, ending just before the edge
        bytes += '\n';
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    MemFile mem(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CRunFile file;
    if (!file.OpenForReading(mem.path()))
        std::abort();
    size_t pos = 0;
    std::string line;
    while (readline(file, line)) {
        if (bytes.compare(pos, line.size(), line) != 0)
            std::abort(); // not the file's bytes
        pos += line.size();
        if (pos == bytes.size()) {
            if (readline(file, line))
                std::abort(); // a line after the last byte
            break;
        }
        if (bytes[pos] == '\n')
            pos += 1;
        else if (bytes[pos] == '\r')
            pos += pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1;
        else
            std::abort(); // a line that stopped before its end
    }
    if (pos != bytes.size() || !line.empty() || file.Failed())
        std::abort(); // bytes lost at the end
    return 0;
}
