#pragma once
#include "version.h"
// The About item, icon and version of Gridmule.
namespace res {
inline constexpr char kAboutItem[] = "&About Gridmule...";
inline constexpr char kIconPath[] = ":/res/gridmule.xpm";
inline constexpr char kVersion[] = TALLYFOLD_VERSION;
} // namespace res
