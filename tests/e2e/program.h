// A program an end-to-end test runs to its end, its output as a stream.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "text_stream.h"

// A program run to its end with its output (standard output and error
// together) as the stream, in its own process group, killed if still
// running when it goes. Waiting on it keeps the other streams drained.
// Its standard input holds input, then ends; or, made with Interactive,
// stays open for what Send writes until CloseInput.
class Program : public TextStream {
 public:
  Program(const std::vector<std::string>& argv, const std::string& dir, const std::string& input = "");
  struct Interactive {};
  Program(const std::vector<std::string>& argv, const std::string& dir, Interactive);
  ~Program() override;

  void Send(std::string_view bytes) override;
  void CloseInput();
  // Its exit code, or -1 when it ended by a signal or did not end in time.
  int WaitExit(int seconds = 120);

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return name_; }

 private:
  void Spawn(const std::vector<std::string>& argv, const std::string& dir, int in[2], int out[2]);

  std::string name_;
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool reaped_ = false;
};
