#include "stepboundaries.h"

void StepBoundaries::DelayFileCame(uint32_t n)
{
    if (n == 1)
        m_firstDelayCame = true;
    else if (n > m_blockFirst)
        m_delayFiles.insert(n);
}

StepBoundaries::Event StepBoundaries::EndBlock(uint32_t last, uint32_t delayFile, Event::Kind kind)
{
    const Event event{kind, delayFile, last, m_file};
    m_blockFirst = last + 1;
    m_firstDelayOpen = false;
    m_delayFiles.erase(m_delayFiles.begin(), m_delayFiles.upper_bound(m_blockFirst));
    m_atBoundary = last == m_file;
    return event;
}

std::optional<StepBoundaries::Event> StepBoundaries::Next(Rule rule)
{
    if (m_complete)
        return std::nullopt;
    // The block that the file at hand opened holds nothing yet: when the
    // scan ended before it, it is dropped now, though the file's successor,
    // which the worker waits for, may never come.
    if (m_atBoundary) {
        if (rule.live || !m_scanEnded || m_scanLast >= m_blockFirst)
            return std::nullopt;
        m_complete = true;
        return Event{Event::Kind::AfterScan, 0, m_file, m_file};
    }
    if (rule.live) {
        if (m_file != m_nextLive)
            return std::nullopt;
        m_nextLive += rule.filesPerStep;
        return EndBlock(m_file, 0);
    }
    if (m_firstDelayOpen && m_firstDelayCame) {
        m_firstDelayOpen = false;
        return Event{Event::Kind::FirstDelay, 1, 0, 0};
    }
    // Every delay file kept is past the open block's first data file: the
    // smallest ends the open block, late or in time.
    if (!m_delayFiles.empty() && *m_delayFiles.begin() <= m_file + 1)
        return EndBlock(*m_delayFiles.begin() - 1, *m_delayFiles.begin());
    // After the delay files before it: the last step's block ends at the
    // scan's last data file, read already or not.
    if (m_scanEnded && m_scanLast >= m_blockFirst && m_scanLast <= m_file) {
        m_complete = true;
        return EndBlock(m_scanLast, 0, Event::Kind::LastBoundary);
    }
    if (m_scanEnded && m_scanLast < m_blockFirst) {
        m_complete = true;
        m_firstDelayOpen = false;
        return Event{Event::Kind::AfterScan, 0, m_file, m_file};
    }
    return std::nullopt;
}
