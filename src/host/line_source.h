// What every kind of line (telnet, web, raw TCP, SSH) shares as a source
// of the one telephone line: the listening socket, the caller slot, the
// connections being closed, busy callers turned away and their log, the
// deferred notice to the modem, and the send window over the caller's
// output. A kind of line is an adapter that speaks its protocol over the
// caller's CallConnection (call_connection.h; a line whose library owns
// the socket supplies the connection's CallTransport) and fills in the
// hooks below.
//
// The poll loop's work is done here in a fixed order (closing connections,
// the caller, new connections) and the adapter is asked for its part of it
// through the hooks, so no adapter keeps its own closing list, busy text or
// notice flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/busy_log.h"
#include "host/call_connection.h"
#include "host/send_stage.h"
#include "host/tcp_socket.h"
#include "modem/phone_line.h"
#include "pc/machine.h"

class LineSource : public PhoneLine, public PcDevice {
 public:
  // kind names the line in the log: "telnet", "web", "raw".
  explicit LineSource(std::string kind);
  ~LineSource() override;

  // Start listening on "HOST:PORT" ("[v6]:PORT"; port 0 picks one). False
  // with a message when the address is bad or taken.
  bool Listen(const std::string& hostPort, std::string& error) { return listenSocket_.Listen(hostPort, error); }
  uint16_t LocalPort() const { return listenSocket_.LocalPort(); }
  const std::string& Kind() const { return kind_; }

  // PhoneLine: what the layer answers itself.
  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  void SetSeizure(const LineSeizure* seizure) override { seizure_ = seizure; }
  bool LineTaken() const override { return call_ != nullptr; }
  PhoneLineSendWindow* SendWindow() override { return stage_.Window(); }

  // PcDevice: the shared work, with the adapter's hooks in it.
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;

  // Connections being closed (busy callers, the last caller's tail).
  size_t ClosingCount() const { return closing_.size(); }

 protected:
  // ---- Hooks ----
  // A new connection (accepted, non-blocking, call socket options set).
  virtual void Accepted(int fd, std::string peer) = 0;
  // The caller's poll events (POLLIN, POLLOUT, POLLRDHUP as it needs).
  virtual short CallEvents() = 0;
  // The caller's descriptor came back with revents.
  virtual void CallReady(short revents) = 0;
  // The adapter's own descriptors and timed work (other connections, its
  // own deadlines); nothing by default.
  virtual void CollectOwn(std::vector<pollfd>& fds) { (void)fds; }
  virtual void HandleOwn(const std::vector<pollfd>& fds) { (void)fds; }
  virtual int64_t OwnNextEventUs() const { return kPcNever; }
  virtual void AdvanceOwn(int64_t nowUs) { (void)nowUs; }

  // ---- What the adapters use ----
  // A newcomer must be told the line is busy: a caller holds it, here or
  // on another source.
  bool Busy() const { return call_ || (seizure_ && seizure_->HeldByOther(this)); }
  // The newcomer hears bytes (the busy text in his protocol) and is let go;
  // the turn-away is counted for the log.
  void TurnAway(std::unique_ptr<CallConnection> c, std::string_view bytes);
  // The connection takes the caller slot (which must be free).
  void TakeCall(std::unique_ptr<CallConnection> c);
  // The caller slot let go: its connection closes gracefully (within
  // graceUs; at once when 0 or when nothing more can be sent).
  std::unique_ptr<CallConnection> ReleaseCall();
  void Retire(std::unique_ptr<CallConnection> c, int64_t graceUs);
  // The modem is told the line changed: now (from the line's own work), or
  // from its next timed work (from inside a PhoneLine call).
  void Notify();
  void NotifyLater() { notifyPending_ = true; }

  CallConnection* Call() const { return call_.get(); }
  SendStage& Stage() { return stage_; }
  const SendStage& Stage() const { return stage_; }

 private:
  void Accept();
  void SweepClosing();

  std::string kind_;
  TcpListener listenSocket_;
  PhoneLineListener* listener_ = nullptr;
  const LineSeizure* seizure_ = nullptr;
  std::unique_ptr<CallConnection> call_;
  std::vector<std::unique_ptr<CallConnection>> closing_;
  bool notifyPending_ = false;
  BusyLog busyLog_;
  SendStage stage_;
};
