#include "runlist.h"

std::string joinruns(const std::vector<std::string>& runs)
{
    std::string text;
    for (const std::string& run : runs)
        text += (text.empty() ? "" : "; ") + run;
    return text;
}

std::vector<std::string> splitruns(const std::string& text)
{
    std::vector<std::string> runs;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = std::min(text.find(';', from), text.size());
        const size_t first = text.find_first_not_of(" \t", from);
        if (first < end) {
            const size_t last = text.find_last_not_of(" \t", end - 1);
            runs.push_back(text.substr(first, last + 1 - first));
        }
        from = end + 1;
    }
    return runs;
}
