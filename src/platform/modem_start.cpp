// The modem's place in the machine: which port it is on, and its line.
#include "platform/modem_start.h"

#include <fstream>
#include <memory>

#include "control/records.h"
#include "doors/door_run.h"
#include "host/cp437.h"
#include "host/ssh_line.h"
#include "host/tcp_line.h"
#include "host/web_line.h"
#include "modem/dte_side.h"
#include "modem/hayes_modem.h"
#include "modem/line_switch.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "runtime/call_log.h"

namespace {

// Sits on both ports until the board raises DTR on one of them; from then
// on the modem is on that port and the other has nothing plugged in.
class PortPicker {
 public:
  class Tap : public SerialWire {
   public:
    Tap(PortPicker* picker, int index) : picker_(picker), index_(index) {}
    void TxByte(uint8_t b) override {
      if (picker_->chosen_ == index_) picker_->modem_->TxByte(b);
    }
    void ControlLines(bool dtr, bool rts) override {
      if (picker_->chosen_ < 0 && dtr) picker_->Choose(index_);
      if (picker_->chosen_ == index_) picker_->modem_->ControlLines(dtr, rts);
    }

   private:
    PortPicker* picker_;
    int index_;
  };

  PortPicker(HayesModem* modem, Uart8250* a, Uart8250* b) : modem_(modem), taps_{{this, 0}, {this, 1}} {
    if (a) dtes_[0] = std::make_unique<UartDte>(a);
    if (b) dtes_[1] = std::make_unique<UartDte>(b);
    for (int i = 0; i < 2; ++i) {
      if (dtes_[i]) dtes_[i]->Uart()->Attach(&taps_[i]);
    }
  }
  ~PortPicker() {
    for (int i = 0; i < 2; ++i) {
      if (dtes_[i]) dtes_[i]->Uart()->Attach(nullptr);
    }
  }
  // From now on the chosen port sends straight to the modem, without the
  // tap's hop for every byte, and the other port has nothing plugged in.
  void Choose(int index) {
    chosen_ = index;
    for (int i = 0; i < 2; ++i) {
      if (dtes_[i]) dtes_[i]->Uart()->Attach(i == index ? static_cast<SerialWire*>(modem_) : nullptr);
    }
    modem_->AttachDte(dtes_[index].get());
  }

 private:
  HayesModem* modem_;
  int chosen_ = -1;
  std::unique_ptr<UartDte> dtes_[2];
  Tap taps_[2];
};

// The console line under the board's own "answering phone": who is
// calling, in which character set he is served.
void AnnounceCaller(const PhoneCaller& who) {
  LogSetCallFrom(who.line.empty() ? "" : who.line + " from " + who.peer);
  if (who.line.empty()) return;
  std::string type = who.terminalType.empty() ? "not given" : who.terminalType.substr(0, 32);
  std::string text = "\xfe Caller's terminal " + type + ": character set " + who.charset;
  if (who.charsetForced) text += " (--charset)";
  ConWriteLn(text);
}

// The board's name from CONFIG.QFD in the board's directory, in UTF-8, for
// the web page's title; empty while there is none (before the first start).
std::string BoardNameUtf8() {
  ConfigRecord config;
  std::ifstream in("CONFIG.QFD", std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(&config), sizeof config)) return "";
  std::string name;
  for (char c : config.BoardName.View()) AppendCp437Utf8(name, uint8_t(c));
  return name;
}

std::unique_ptr<TcpLine> tcpLine;
// What the SysOp does when a listener cannot be opened: when something
// else holds its address, the option that gave it; a line that knows
// better (the SSH host key) has said so already.
void ListenerAdvice(const std::string& error, const char* option, std::string* whatToDo) {
  if (!whatToDo || !whatToDo->empty() || error.find("cannot listen") == std::string::npos) return;
  *whatToDo = std::string("Stop the program that holds the address, or give the board another: ") + option + "=HOST:PORT";
}

std::unique_ptr<TcpLine> rawLine;
std::unique_ptr<WebLine> webLine;
std::unique_ptr<SshLine> sshLine;
std::unique_ptr<LineSwitch> lineSwitch;
PcDevice* lineDevice = nullptr;
std::unique_ptr<HayesModem> modem;
std::unique_ptr<UartDte> pinnedDte;
std::unique_ptr<PortPicker> picker;

}  // namespace

bool ModemStart(const LineOptions& lines, const ModemOptions& options, Uart8250* com1, Uart8250* com2, std::string& error,
                PhoneLine* line, std::string* whatToDo) {
  ModemStop();
  Uart8250* pinned = options.com == 1 ? com1 : options.com == 2 ? com2 : nullptr;
  if (options.com != 0 && !pinned) {
    error = "COM" + std::to_string(options.com) + " is not present for the modem";
    return false;
  }
  if (!line) {
    tcpLine = std::make_unique<TcpLine>();
    if (!tcpLine->Listen(lines.listen, error)) {
      ListenerAdvice(error, "--listen", whatToDo);
      tcpLine.reset();
      return false;
    }
    tcpLine->SetCharsetChoice(lines.charset);
    line = tcpLine.get();
    std::vector<PhoneLine*> sources{tcpLine.get()};
    if (!lines.web.empty()) {
      webLine = std::make_unique<WebLine>();
      webLine->SetPageTitle(BoardNameUtf8);
      WebOrigins origins;
      if (lines.webAnyOrigin) origins.AllowAny();
      for (const std::string& name : lines.webHosts) origins.AddName(name);
      if (!webLine->Listen(lines.web, std::move(origins), error)) {
        ListenerAdvice(error, "--web", whatToDo);
        error = "web page: " + error;
        ModemStop();
        return false;
      }
      PcAddDevice(webLine.get());
      sources.push_back(webLine.get());
    }
    if (!lines.raw.empty()) {
      rawLine = std::make_unique<TcpLine>(TcpLine::Protocol::Raw);
      if (!rawLine->Listen(lines.raw, error)) {
        ListenerAdvice(error, "--raw", whatToDo);
        error = "raw line: " + error;
        ModemStop();
        return false;
      }
      rawLine->SetCharsetChoice(lines.charset);
      PcAddDevice(rawLine.get());
      sources.push_back(rawLine.get());
    }
    if (!lines.ssh.empty()) {
      sshLine = std::make_unique<SshLine>();
      if (!sshLine->Start(lines.ssh, kSshHostKeyFile, error, whatToDo)) {
        ListenerAdvice(error, "--ssh", whatToDo);
        error = "ssh: " + error;
        ModemStop();
        return false;
      }
      sshLine->SetCharsetChoice(lines.charset);
      PcAddDevice(sshLine.get());
      sources.push_back(sshLine.get());
    }
    // All listeners feed the one line; the telnet one's per-byte path
    // takes the switch's hop only when another line is on.
    if (sources.size() > 1) {
      lineSwitch = std::make_unique<LineSwitch>(sources);
      line = lineSwitch.get();
    }
  }
  lineDevice = tcpLine ? tcpLine.get() : dynamic_cast<PcDevice*>(line);
  if (lineDevice) PcAddDevice(lineDevice);

  modem = std::make_unique<HayesModem>(options, line);
  modem->SetAnsweredHook(AnnounceCaller);
  PcAddDevice(modem.get());
  if (pinned) {
    pinnedDte = std::make_unique<UartDte>(pinned);
    pinned->Attach(modem.get());
    modem->AttachDte(pinnedDte.get());
  } else {
    picker = std::make_unique<PortPicker>(modem.get(), com1, com2);
  }
  SetDoorLine(modem.get());
  return true;
}

void ModemStop() {
  if (modem) {
    SetDoorLine(nullptr);
    picker.reset();
    if (pinnedDte) pinnedDte->Uart()->Attach(nullptr);
    pinnedDte.reset();
    PcRemoveDevice(modem.get());
    modem.reset();
  }
  if (lineDevice) PcRemoveDevice(lineDevice);
  lineDevice = nullptr;
  lineSwitch.reset();  // before the sources it listens to
  if (sshLine) PcRemoveDevice(sshLine.get());
  sshLine.reset();
  if (rawLine) PcRemoveDevice(rawLine.get());
  rawLine.reset();
  if (webLine) PcRemoveDevice(webLine.get());
  webLine.reset();
  tcpLine.reset();
}

HayesModem* StartedModem() { return modem.get(); }

int ModemListenPort() { return tcpLine ? tcpLine->LocalPort() : 0; }

int ModemWebPort() { return webLine ? webLine->LocalPort() : 0; }

int ModemSshPort() { return sshLine ? sshLine->LocalPort() : 0; }
