#pragma once
#include <functional>
#include <string>

enum class MsgIcon { Error, Information, Question };

// Shows one message box and returns once the user has dismissed it.
using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text, MsgIcon icon)>;
