// A terminal client as a caller runs it today: the program in a detached
// 80 x 25 pane of a tmux server of its own, fed keys with send-keys. The
// stream is what the program wrote to its terminal (as tmux's pipe-pane
// saw it); Capture gives the screen and its history as tmux shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

class TmuxPane : public TextStream {
 public:
  // Starts command (argv) in the pane; dir holds the server's log of the
  // pane's output.
  TmuxPane(const std::vector<std::string>& command, const std::string& dir);
  ~TmuxPane() override;
  bool Ok() const { return ok_; }

  // Literal text typed into the pane.
  void Send(std::string_view bytes) override;
  // A key by tmux's name for it: "BSpace", "Enter".
  void Press(const std::string& key);
  // The pane's history and screen as text (UTF-8, one line a row).
  std::string Capture();

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "tmux pane"; }

 private:
  bool Tmux(const std::vector<std::string>& args, std::string* output = nullptr);

  std::string socket_;
  std::string dir_;
  std::string log_;
  size_t logRead_ = 0;
  bool ok_ = false;
};
