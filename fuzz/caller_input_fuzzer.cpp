// libFuzzer entry: one whole call per input. A stuck board, a stop other
// than the SysOp's, or files the checker finds damaged abort the run, so
// that libFuzzer keeps the input; sanitizer reports end it by themselves.
#include <cstdio>
#include <cstdlib>

#include "support/fuzzed_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedCallResult r = RunFuzzedCall(data, size);
  std::string finding = r.Finding();
  if (!finding.empty()) {
    std::fprintf(stderr, "finding: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
