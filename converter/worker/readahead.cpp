/*
 * Decoder threads share a map of slots keyed by file number. Offer adds a slot and wakes a thread;
 * Decode claims the lowest slot not yet started, reads its file with the lock released and stores
 * the result; Take waits for that result and removes the slot. One mutex guards the slots and the
 * ending flag. Take is meant for rising numbers, since it discards those below its own.
 */
#include "readahead.h"

#include <algorithm>
#include <atomic>

#include "codetables.h"
#include "runfilereader.h"

ReadAhead::ReadAhead(unsigned threads, size_t most) : m_most(most)
{
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Decode(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(m_lock);
        m_ending = true;
    }
    // The threads are joined afterwards, when m_threads is destroyed; files still waiting are left
    // undecoded.
    m_work.notify_all();
}

bool ReadAhead::Offer(uint32_t n, const std::string& path, uint32_t startLine)
{
    {
        std::lock_guard lock(m_lock);
        if (m_slots.size() >= m_most)
            return false;
        // A number already in the map keeps its slot and its start line, and the answer is still
        // true.
        m_slots.try_emplace(n, Slot{path, startLine, false, std::nullopt});
    }
    m_work.notify_one();
    return true;
}

std::optional<ReadAhead::Decoded> ReadAhead::Take(uint32_t n)
{
    std::unique_lock lock(m_lock);
    // Files passed over (a block's last file is not read) leave; one being
    // decoded is dropped by its thread.
    m_slots.erase(m_slots.begin(), m_slots.lower_bound(n));
    const auto it = m_slots.find(n);
    if (it == m_slots.end())
        return std::nullopt;
    m_decoded.wait(lock, [&] { return it->second.done.has_value(); });
    std::optional<Decoded> decoded = std::move(it->second.done);
    m_slots.erase(it);
    return decoded;
}

void ReadAhead::Decode()
{
    CRunFile file;
    for (;;) {
        std::unique_lock lock(m_lock);
        auto next = m_slots.end();
        m_work.wait(lock, [&] {
            next = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& s) { return !s.second.started; });
            return m_ending || next != m_slots.end();
        });
        if (m_ending)
            return;
        next->second.started = true;
        const uint32_t n = next->first;
        // Copied before the lock is released, because Take may erase the slot while the file is
        // being read.
        const std::string path = next->second.path;
        const std::atomic<uint32_t> startLine{next->second.startLine};
        lock.unlock();

        CodeTables tables;
        DataFileResult result = DataFileResult::ReadError;
        if (file.OpenForReading(path)) {
            result = tallydatafile(file, startLine, tables);
            file.Close();
        }

        lock.lock();
        if (const auto it = m_slots.find(n); it != m_slots.end() && it->second.started && !it->second.done) {
            it->second.done = Decoded{result, tables.codehist, startLine};
            lock.unlock();
            m_decoded.notify_all();
        }
    }
}
