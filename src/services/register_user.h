// Registration of a caller who is not on file.
#pragma once

void RegisterUser();
