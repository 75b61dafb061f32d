#include "progressline.h"

namespace {

std::string clock(long long seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

ProgressLine::ProgressLine(FILE* terminal, int steps) : m_terminal(terminal), m_steps(steps) {}

void ProgressLine::Clear()
{
    if (m_terminal != nullptr && m_shown)
        std::fputs("\r\033[K", m_terminal);
    m_shown = false;
}

void ProgressLine::Step(int k, double delay)
{
    m_step = k;
    m_stepsDone = k;
    m_delay = delay;
    Draw({});
}

void ProgressLine::Waiting(const std::string& dataFile, Clock::time_point since)
{
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
    Draw("  waiting for " + dataFile + " " + std::to_string(waited) + " s");
}

void ProgressLine::Done()
{
    m_stepsDone = m_step + 1;
    Draw({});
    if (m_terminal != nullptr && m_shown)
        std::fputc('\n', m_terminal);
    m_shown = false;
}

void ProgressLine::Draw(const std::string& waiting)
{
    if (m_terminal == nullptr)
        return;
    const long long elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start).count();
    std::string left = "?";
    if (m_stepsDone > 0)
        left = "~" + clock(elapsed * (m_steps - m_stepsDone) / m_stepsDone);
    char head[128];
    std::snprintf(head, sizeof head, "step %d/%d  delay %.2f ns  elapsed %s  left %s", m_step + 1, m_steps, m_delay,
                  clock(elapsed).c_str(), left.c_str());
    std::fprintf(m_terminal, "\r%s%s\033[K", head, waiting.c_str());
    std::fflush(m_terminal);
    m_shown = true;
}
