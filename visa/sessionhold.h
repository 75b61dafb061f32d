#pragma once
#include <functional>

#include "visa.h"

// Runs op with the instrument session's operations kept for it alone: no
// other thread's operation on the session comes between the ones op makes
// (a query's write and its answer's read). The session's own calls within op
// go on as usual; VI_ERROR_INV_SESSION or VI_ERROR_NSUP_OPER without a link.
ViStatus holdsession(ViSession vi, const std::function<ViStatus()>& op);
