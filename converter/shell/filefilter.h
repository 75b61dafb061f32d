#pragma once
#include <QString>

// "Desc|pattern|Desc|pattern||" as Windows file dialogs take it, in Qt's
// "Desc;;Desc" form. "*.*" means every file there, so it becomes "*" here.
QString QtFileFilter(const char* windowsFilter);
