#pragma once
// A fuzz input as a command line: the program's name, then arguments split at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

class FuzzArguments {
public:
    FuzzArguments(const char* program, const uint8_t* data, size_t size) : m_args{program}
    {
        m_args.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0)
                m_args.emplace_back();
            else
                m_args.back() += static_cast<char>(data[i]);
        }
        for (const auto& a : m_args)
            m_argv.push_back(a.c_str());
    }

    int argc() const { return static_cast<int>(m_argv.size()); }
    const char* const* argv() const { return m_argv.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<const char*> m_argv;
};
