// A caller without telnet on a TCP line: bytes as they are both ways,
// Enter as CR (a terminal in raw mode). On the telnet line the modem's
// offers arrive unanswered; on the raw line there are none.
#pragma once

#include <string>
#include <string_view>

#include "e2e_support.h"

class RawCaller : public TextStream {
 public:
  explicit RawCaller(int port);
  ~RawCaller() override;
  void Send(std::string_view bytes) override;
  // Hangs up.
  void Close();

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "raw caller"; }

 private:
  int fd_ = -1;
};
