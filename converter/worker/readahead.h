#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "datafiledecoder.h"
#include "histogram.h"

// Data files decoded ahead of the worker on threads of their own, while the
// worker is behind the acquisition (a finished run, above all): each file's
// counts apart, so that the worker adds them to its block in file order and
// every cell is as if it had read them itself. At most `most` files wait or
// are decoded at a time (their counts, some hundred bytes each), so memory
// does not grow with the files of a run.
class ReadAhead {
public:
    struct Decoded {
        DataFileResult result;
        ChannelHistograms counts;
        uint32_t startLine; // the start line it was decoded from
    };

    ReadAhead(unsigned threads, size_t most);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Data file n, complete at path, is decoded from startLine on; false when
    // as many files as allowed wait already.
    bool Offer(uint32_t n, const std::string& path, uint32_t startLine);
    // Data file n's counts, once decoded; none when it was not offered. Files
    // offered before n are of no use any more (the worker has passed them).
    std::optional<Decoded> Take(uint32_t n);

private:
    struct Slot {
        std::string path;
        uint32_t startLine;
        bool started = false;
        std::optional<Decoded> done;
    };
    void Decode();

    std::mutex m_lock;
    std::condition_variable m_work, m_decoded;
    std::map<uint32_t, Slot> m_slots;
    const size_t m_most;
    bool m_ending = false;
    std::vector<std::jthread> m_threads; // last: they go first
};
