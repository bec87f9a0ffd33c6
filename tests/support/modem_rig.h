// A modem on a fake serial port and a given telephone line, on the virtual
// clock: what the port receives is logged with the status line changes in
// between, so tests see the order of DCD, RI and result codes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "modem/dte_side.h"
#include "modem/hayes_modem.h"
#include "pc/machine.h"

class FakeDte : public DteSide {
 public:
  bool ReceiverEmpty() const override { return !holdRbr || !rbrFull; }
  void ReceiveByte(uint8_t b) override {
    got.push_back(char(b));
    log.push_back(char(b));
    rbrFull = true;
    lastByteUs = PcNowUs();
    ++bytes;
    if (bytes >= 2) minGapUs = std::min(minGapUs, lastByteUs - prevByteUs);
    prevByteUs = lastByteUs;
  }
  void SetModemInputs(bool c, bool d, bool r, bool cd) override {
    if (cd != dcd) log += cd ? "<DCD>" : "<dcd>";
    cts = c;
    dsr = d;
    ri = r;
    dcd = cd;
  }
  bool Dtr() const override { return dtr; }
  bool DriverActive() const override { return driverActive; }
  uint32_t Bps() const override { return bps; }

  // The board read the receive register.
  void ReadRbr() { rbrFull = false; }
  std::string Take() {
    std::string s;
    s.swap(got);
    return s;
  }

  bool holdRbr = false;  // a byte stays in the register until ReadRbr
  bool rbrFull = false;
  bool cts = false, dsr = false, ri = false, dcd = false;
  bool dtr = true;
  bool driverActive = true;
  uint32_t bps = 2400;
  std::string got;  // bytes received, not yet taken
  std::string log;  // bytes and DCD changes, in order
  int64_t lastByteUs = 0, prevByteUs = 0, minGapUs = INT64_MAX;
  long bytes = 0;
};

class ModemRig {
 public:
  ModemRig(PhoneLine* line, PcDevice* lineDevice, ModemOptions options = {})
      : lineDevice_(lineDevice), modem(options, line) {
    modem.AttachDte(&dte);
    if (lineDevice_) PcAddDevice(lineDevice_);
    PcAddDevice(&modem);
  }
  ~ModemRig() {
    PcRemoveDevice(&modem);
    if (lineDevice_) PcRemoveDevice(lineDevice_);
  }
  // The board sends bytes.
  void Send(const std::string& s) {
    for (char c : s) modem.TxByte(uint8_t(c));
  }
  void SetDtr(bool on) {
    dte.dtr = on;
    modem.ControlLines(on, true);
  }
  void RunMs(int64_t ms) { PcRunUntil(PcNowUs() + ms * 1000, false); }
  // Set up as the board does and forget the answers.
  void BoardSetUp() {
    Send("ATZ\r");
    RunMs(1000);
    Send("ATS0=0M1H0V0E0\r");
    RunMs(1000);
    dte.Take();
    dte.log.clear();
  }

 private:
  PcDevice* lineDevice_;

 public:
  FakeDte dte;
  HayesModem modem;
};
