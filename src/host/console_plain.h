// The console without a terminal (a service, CI, a pipe): the window's text
// goes to standard output as UTF-8, keys come from standard input. The text
// is gathered and written in blocks: whenever the machine is about to sleep
// (so it is out before anything waits), when a block is full, and before a
// child program or the program's end takes the terminal.
#pragma once

#include <termios.h>

#include <string>

#include "host/console_keys.h"
#include "pc/console.h"

class PlainConsole : public ConsoleBackend {
 public:
  // in and out are the descriptors to use (standard input and output).
  explicit PlainConsole(int in = 0, int out = 1);
  ~PlainConsole() override;

  void PollKeys() override;
  void KeysWaiting() override;
  void WindowChar(uint8_t c) override;
  void Refresh(bool force) override;
  void Suspend() override;
  void Resume() override;
  void Shutdown() override;
  // No descriptor at end of input, nor while a child program has the terminal.
  int KeyFd() const override { return eof_ || suspended_ ? -1 : in_; }
  bool InputEnded() const override { return eof_; }

 private:
  void TakeTerminal();
  void GiveBackTerminal();
  // What the window wrote so far (WriteOut), or what pending_ holds
  // (WritePending, once Gather has counted the room's part), to out_.
  void WriteOut();
  void WritePending();
  // The window's plain ASCII goes straight into pending_ through the room
  // this offers the console while it is the backend (ConOfferTextRoom):
  // Gather counts what the room took, Offer opens it again after pending_
  // (one short of a block, so the byte that fills one still comes through
  // WindowChar and writes the block out).
  void Gather();
  void Offer();
  bool RoomIsMine() const;
  // Look at the descriptor and take what is there; true if it had anything.
  bool ReadKeys();

  int in_, out_;
  bool eof_ = false;
  bool suspended_ = false;
  bool haveTermios_ = false;  // input is a terminal whose modes we changed
  termios saved_{};
  KeyDecoder decoder_;
  std::string keys_;
  // A block of text goes out once it is this long, sooner when the machine
  // sleeps: one write per block instead of one per character.
  static constexpr size_t kOutBlock = 4096;
  // Written into the window, not yet to out_: a block and room for the
  // longest glyph (three bytes of UTF-8) after it.
  char pending_[kOutBlock + 4];
  size_t pendingLen_ = 0;
};
