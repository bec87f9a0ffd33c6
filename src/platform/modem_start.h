// Putting the modem on the emulated PC: its telephone line, the port it is
// plugged into, and its door line for the program run.
#pragma once

#include <string>

#include "host/line_options.h"
#include "modem/modem_options.h"

class Uart8250;
class PhoneLine;
class HayesModem;

// Build the modem and its line and plug it in. With lines.web and
// lines.ssh the line has more listeners than telnet (the web page, SSH)
// and one call at a time. com1 and com2 are the two
// UARTs (either may be absent). With options.com 0 the modem goes to
// whichever port first raises DTR; with 1 or 2 to that port. line replaces
// the TCP listener (tests); when it is also a PcDevice it is added to the
// machine. The modem becomes the program run's door line. False with a
// message when the listener cannot be opened or the pinned port is absent;
// whatToDo (when given) gets what the SysOp does about it when the failing
// line knows (the SSH host key) or another program holds a listener's
// address (the option to change), else stays empty.
bool ModemStart(const LineOptions& lines, const ModemOptions& options, Uart8250* com1, Uart8250* com2, std::string& error,
                PhoneLine* line = nullptr, std::string* whatToDo = nullptr);
// Unplug and destroy what ModemStart built (tests; program end).
void ModemStop();

// Inspection.
HayesModem* StartedModem();
// The TCP port callers connect to, 0 when the line is not the listener.
int ModemListenPort();
// The port of the web page, 0 when there is none.
int ModemWebPort();
// The port of the SSH line, 0 when there is none.
int ModemSshPort();
