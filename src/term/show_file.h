// Paged display of a text file to the caller and the console.
#pragma once

#include "runtime/pstring.h"

void ShowFile(const PString& name);
