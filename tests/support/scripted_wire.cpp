// The scripted serial far end and the test COM port built around it.
#include "support/scripted_wire.h"

#include <algorithm>

#include "pc/bios_serial.h"
#include "pc/pic.h"
#include "serial/com_port.h"

ScriptedWire::ScriptedWire(Uart8250& uart) : uart_(uart) {
  // Starts from the UART's present levels, so that a DTR already on is counted when it first
  // drops.
  dtr_ = uart_.Dtr();
  rts_ = uart_.Rts();
  uart_.Attach(this);
  PcAddDevice(this);
}

ScriptedWire::~ScriptedWire() {
  uart_.Attach(nullptr);
  PcRemoveDevice(this);
}

void ScriptedWire::Send(std::string_view bytes) {
  for (char c : bytes) queue_.push_back({uint8_t(c), 0, 0});
  PcActivity();
}

void ScriptedWire::SendAt(int64_t atUs, std::string_view bytes) {
  for (char c : bytes) queue_.push_back({uint8_t(c), 0, atUs});
  PcActivity();
}

void ScriptedWire::SendWithError(uint8_t b, uint8_t lsrBits) {
  queue_.push_back({b, lsrBits, 0});
  PcActivity();
}

void ScriptedWire::PushLines() { uart_.SetModemInputs(cts_, dsr_, ri_, dcd_); }
void ScriptedWire::SetCts(bool on) { cts_ = on; PushLines(); }
void ScriptedWire::SetDsr(bool on) { dsr_ = on; PushLines(); }
void ScriptedWire::SetRi(bool on) { ri_ = on; PushLines(); }
void ScriptedWire::SetDcd(bool on) { dcd_ = on; PushLines(); }

void ScriptedWire::SetLines(bool cts, bool dsr, bool ri, bool dcd) {
  // All four are stored before the single push, so the UART gets them as one change.
  cts_ = cts;
  dsr_ = dsr;
  ri_ = ri;
  dcd_ = dcd;
  PushLines();
}

std::string ScriptedWire::TakeSent() {
  std::string s;
  s.swap(sent_);
  // sentTimes_ runs parallel to sent_, one entry per byte, so the two are emptied together.
  sentTimes_.clear();
  return s;
}

void ScriptedWire::ClearSent() {
  sent_.clear();
  sentTimes_.clear();
}

void ScriptedWire::ObeyXonXoff(bool on) {
  obey_ = on;
  // Once XON is no longer watched for, nothing else would release a held line.
  if (!on) held_ = false;
}

void ScriptedWire::TxByte(uint8_t b) {
  sent_.push_back(char(b));
  sentTimes_.push_back(PcNowUs());
  if (obey_ && b == 0x13) held_ = true;
  if (obey_ && b == 0x11) held_ = false;
  // Runs after the byte is recorded and the hold updated, so the hook sees both.
  if (onSent_) onSent_(b);
}

void ScriptedWire::ControlLines(bool dtr, bool rts) {
  if (dtr_ && !dtr) ++dtrDrops_;
  dtr_ = dtr;
  rts_ = rts;
}

int64_t ScriptedWire::NextEventUs() const {
  if (queue_.empty() || held_ || !uart_.ReceiverEmpty()) return kPcNever;
  // With a gap of 4167 and the last delivery at 10000, the next byte is due at 14167. Only the
  // front item is looked at, so one with a late start time holds back those queued behind it.
  return std::max(queue_.front().notBeforeUs, lastDeliveryUs_ + gapUs_);
}

void ScriptedWire::Advance(int64_t nowUs) {
  // An empty queue gives kPcNever, so this also guards front() below.
  if (NextEventUs() > nowUs) return;
  Item it = queue_.front();
  queue_.pop_front();
  lastDeliveryUs_ = nowUs;
  if (it.errors) uart_.ReceiveError(it.errors);
  uart_.ReceiveByte(it.byte);
}

namespace {
constexpr uint16_t kComBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrqs[4] = {4, 3, 4, 3};

// Out-of-range numbers go to the nearest port: 0 becomes COM1, 7 becomes COM4.
int ComIndex(int com) { return std::clamp(com, 1, 4) - 1; }

// The 8259s and the BIOS come first: the UART's constructor maps its ports.
uint16_t ResetMachine(int com) {
  PicReset();
  BiosSerialInstall();
  return kComBases[ComIndex(com)];
}
}  // namespace

// ResetMachine runs while uart's arguments are evaluated. The wire is declared after uart, so it
// is built on a finished UART and detached before that is destroyed.
ScriptedComPort::ScriptedComPort(int com) : uart(ResetMachine(com), kComIrqs[ComIndex(com)]), wire(uart) {}

ScriptedComPort::~ScriptedComPort() {
  if (PortOpen && UartBase == uart.Base()) ComClose(true);
}
