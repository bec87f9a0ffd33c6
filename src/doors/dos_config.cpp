// DOSBox configuration and RUN.DAT of a DOS door run.
#include "doors/dos_config.h"

#include <cctype>

namespace {

bool IsDosNameChar(char c) {
  // isalnum is undefined for negative values, which a plain char above 127 can have.
  const unsigned char u = static_cast<unsigned char>(c);
  if (std::isalnum(u)) return true;
  return std::string_view("_-!#$&'()@^`{}~").find(c) != std::string_view::npos;
}

}  // namespace

bool IsDosFileName(std::string_view name) {
  size_t dot = name.find('.');
  // Without a dot, npos as the length takes the whole name. "QF2.EXE" splits into "QF2" and "EXE".
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // Refuses a trailing dot, as in "GAME."; a second dot fails in the loop over ext, since a dot is
  // no name character.
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : base)
    if (!IsDosNameChar(c)) return false;
  for (char c : ext)
    if (!IsDosNameChar(c)) return false;
  return true;
}

std::string DosBoxConfig(const DosBoxSetup& s) {
  std::string c;
  c += "[sdl]\nfullscreen=false\noutput=surface\n";
  c += "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=capture\n";
  c += "[render]\nframeskip=0\naspect=false\nscaler=none\n";
  c += "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed " + std::to_string(s.cycles) + "\n";
  c += "[mixer]\nnosound=true\n";
  c += "[midi]\nmpu401=none\nmididevice=none\n";
  c += "[sblaster]\nsbtype=none\noplmode=none\n";
  c += "[gus]\ngus=false\n";
  c += "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n";
  c += "[joystick]\njoysticktype=none\n";
  c += "[serial]\n";
  for (int n = 1; n <= 4; ++n) {
    c += "serial" + std::to_string(n) + "=";
    // With com 0 no port matches, and all four are disabled.
    c += n == s.com ? "modem listenport:0\n" : "disabled\n";
  }
  c += "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n";
  c += "[ipx]\nipx=false\n";
  c += "[autoexec]\n@echo off\n";
  c += "mount c c\nmount d d\n";
  // Has to follow the mounts, because secure mode refuses further ones.
  c += "z:\\config.com -securemode\n";
  c += "c:\n";
  if (s.com) {
    c += "d:\\DIAL.COM " + std::to_string(s.com) + " " + std::to_string(s.tcpPort) + "\n";
    // When dialling fails, the door is skipped and the jump leads straight to exit, so DOSBox ends
    // and the wait for it with it.
    c += "if errorlevel 1 goto end\n";
  }
  // Loaded before RUN.COM, so that it is resident when the door starts.
  if (s.fossil) c += "d:\\FOSSIL.COM\n";
  c += "d:\\RUN.COM\n";
  if (s.com) c += "d:\\DRAIN.COM " + std::to_string(s.com) + "\n";
  c += ":end\nexit\n";
  return c;
}

std::string DosRunData(std::string_view file, std::string_view tail) {
  if (tail.size() > 126) tail = tail.substr(0, 126);
  std::string d = "C:\\";
  d += file;
  d.push_back('\0');
  // The length leaves out the closing carriage return. For QF2.EXE with the tail " 1" the data is
  // C:\QF2.EXE, a zero byte, 2, " 1" and the return; the cut to 126 keeps the length within one
  // signed char.
  d.push_back(char(tail.size()));
  d += tail;
  d.push_back('\r');
  return d;
}
