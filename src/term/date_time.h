// The date text ("Ths, 3 Mch 94!") and the time text ("09:05").
#pragma once

#include "runtime/pstring.h"

PString DateText();
PString TimeText();
