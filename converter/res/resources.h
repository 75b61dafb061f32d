#pragma once
#include "version.h"
// The dialog templates, strings and version of Gridmule.
namespace res {
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_GRIDMULE_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr char kAboutItem[] = "&About Gridmule...";
inline constexpr char kIconPath[] = ":/res/gridmule.xpm";
inline constexpr char kVersion[] = TALLYFOLD_VERSION;
} // namespace res
