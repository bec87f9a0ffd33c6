// The board's own command line: what is left after the platform's options.
#include <string>
#include <vector>

#include "runtime/params.h"

namespace {
std::vector<std::string> params;  // params[0] is the program name
}

void SetParams(int argc, const char* const* argv) {
  params.assign(argv, argv + argc);
  if (params.empty()) params.push_back("qfbbs");
}

int ParamCount() { return params.empty() ? 0 : int(params.size()) - 1; }

PString ParamStr(int i) {
  if (i < 0 || size_t(i) >= params.size()) return PString();
  return PString(std::string_view(params[size_t(i)]));
}
