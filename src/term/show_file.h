// Paged display of a text file to the caller and the console.
#pragma once

#include "pc/pstring.h"

void ShowFile(const PString& name);
