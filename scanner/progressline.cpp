#include "progressline.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The terminal's width now (it may have been resized), 0 when it says none.
size_t columns(FILE* terminal)
{
    winsize size{};
    return ::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The first `most` characters of UTF-8 text: a line wider than the terminal
// wraps, and every redraw would then leave a copy of it behind.
std::string fitted(const std::string& text, size_t most)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == most)
            return text.substr(0, i);
    }
    return text;
}

// The parts that fit whole, in one form, joined, and how many they are; where
// not even the first fits, that one alone (to be cut).
std::string joined(const std::vector<LinePart>& parts, bool longForms, size_t width, size_t& kept)
{
    std::string line;
    kept = 0;
    for (const LinePart& part : parts) {
        const std::string& text = longForms ? part.longForm : part.shortForm;
        if (text.empty())
            continue;
        const std::string next = line.empty() ? text : line + "  " + text;
        if (width != 0 && fitted(next, width).size() < next.size())
            return line.empty() ? text : line;
        line = next;
        ++kept;
    }
    return line;
}

std::string clock(long long seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

std::string fittedline(const std::vector<LinePart>& parts, size_t width)
{
    size_t longKept = 0, shortKept = 0;
    const std::string longLine = joined(parts, true, width, longKept);
    const std::string shortLine = joined(parts, false, width, shortKept);
    const std::string& line = shortKept > longKept || shortKept == 0 ? shortLine : longLine;
    return width == 0 ? line : fitted(line, width);
}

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
    // The run's folder is the user's own choice: its file name says enough.
    Draw(dataFile.substr(dataFile.find_last_of('/') + 1) + " " + std::to_string(waited) + " s");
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
    char step[64], delay[64];
    std::snprintf(step, sizeof step, "%d/%d", m_step + 1, m_steps);
    std::snprintf(delay, sizeof delay, "%.2f ns", m_delay);
    const std::vector<LinePart> parts = {{std::string("step ") + step, step},
                                         {std::string("delay ") + delay, delay},
                                         {waiting.empty() ? "" : "waiting for " + waiting, waiting},
                                         {"left " + left, left},
                                         {"elapsed " + clock(elapsed), ""}};
    // The last column would move the cursor on, and the "^C" a terminal echoes
    // at Ctrl-C would wrap and stay behind: three columns are kept free.
    const size_t width = columns(m_terminal);
    const std::string line = fittedline(parts, width > 3 ? width - 3 : 0);
    std::fprintf(m_terminal, "\r%s\033[K", line.c_str());
    std::fflush(m_terminal);
    m_shown = true;
}
