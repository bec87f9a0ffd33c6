// A telnet caller on the board's telephone line, for the end-to-end tests.
#pragma once

#include <string>
#include <string_view>

#include "support/telnet_client.h"
#include "text_stream.h"

// A caller on the board's telephone line: a TCP connection that answers
// the modem's telnet offers (binary, echo by the server, no go-ahead) and
// refuses all others, and that sees the data bytes without the telnet
// commands.
class Caller : public TextStream {
 public:
  explicit Caller(int port);
  ~Caller() override;

  void Send(std::string_view bytes) override;
  // Hangs up.
  void Close();
  // Waits for the board to end the connection.
  bool WaitClosed(int seconds = kWaitSeconds);

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "caller"; }

 private:
  void SendWire(const std::string& wire);

  int fd_ = -1;
  bool eof_ = false;
  TelnetClient telnet_;
};
