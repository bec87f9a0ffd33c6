// A fixed set of deadlines (PcNowUs scale, kPcNever for none) that keeps
// its earliest as they are set, so a device asked for its next event at
// every service reads one number instead of comparing them all. Set is the
// only way to change a deadline, so the earliest cannot fall behind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

template <size_t N>
class DeadlineSet {
 public:
  DeadlineSet() { std::fill(at_, at_ + N, kPcNever); }

  int64_t operator[](size_t i) const { return at_[i]; }
  int64_t Earliest() const { return earliest_; }

  void Set(size_t i, int64_t us) {
    const int64_t was = at_[i];
    if (us == was) return;
    at_[i] = us;
    if (us <= earliest_) {
      earliest_ = us;
    } else if (was == earliest_) {
      // The earliest moved later: another one may be the earliest now.
      earliest_ = *std::min_element(at_, at_ + N);
    }
  }

 private:
  int64_t at_[N];
  int64_t earliest_ = kPcNever;
};
