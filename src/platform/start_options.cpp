// The program's options gathered from their owners' tables.
#include "platform/start_options.h"

#include <cstdlib>

namespace {

// Gathers the option tables of the PC, lines, modem, doors and the program itself into one list of
// setters, and fills a StartOptions through it. ReadStartOptions applies the list to the
// environment first and the arguments second, so an argument overwrites the variable of the same
// option. The setters write into the StartOptions the list was bound to, which must therefore
// outlive the list. A setter that returns false leaves its message in error, and reading stops
// there.
bool SetLog(std::string_view value, StartOptions& o, std::string& error) {
  if (value.empty()) {
    error = "--log takes a file name, - or none";
    return false;
  }
  o.log = std::string(value);
  o.logNamed = true;
  return true;
}

// This only records the request. PcStart acts on it once reading has succeeded, so a bad option
// beside --check is still refused.
bool SetCheck(std::string_view, StartOptions& o, std::string&) {
  o.check = true;
  return true;
}

bool SetAttach(std::string_view, StartOptions& o, std::string&) {
  o.attach = true;
  return true;
}

bool SetHelp(std::string_view, StartOptions& o, std::string&) {
  o.help = true;
  return true;
}

// Kept apart from kModes so that StartOptionList can place it after the PC's options and leave the
// modes to the end of the help.
const Option<StartOptions> kLog[] = {
    {"log",
     "  --log=FILE|-|none       the caller log: a file (default qfbbs.log in the\n"
     "                          board's directory), - for standard error, none for\n"
     "                          no log\n",
     SetLog},
};

// The closing false keeps an entry out of the environment pass, so a variable left set in a
// service's environment cannot turn a normal start into a check.
const Option<StartOptions> kModes[] = {
    {"check",
     "  --check                 check the board's files in the current directory\n"
     "                          and say what is wrong with them; start nothing\n",
     SetCheck, false},
    {"attach",
     "  --attach                show the console of the board running in the current\n"
     "                          directory on this terminal (its owner or root);\n"
     "                          Ctrl-] detaches, the board goes on\n",
     SetAttach, false},
    {"help", "  --help                  this text\n", SetHelp, false},
};

const char* const kUsageHead =
    "Usage: qfbbs [/C] [options]\n"
    "\n"
    "The Quasarfall board. Its files live in the current directory; the\n"
    "switch /C offers the second game.\n";
const char* const kOptionsIntro =
    "\n"
    "The platform's options (all but --check, --attach and --help also as\n"
    "environment variables, e.g. QFBBS_LISTEN=0.0.0.0:2323):\n"
    "\n";

}  // namespace

std::vector<BoundOption> StartOptionList(StartOptions& o) {
  std::vector<BoundOption> list;
  BindOptions(PcOptionTable(), o.pc, list);
  BindOptions(std::span<const Option<StartOptions>>(kLog), o, list);
  BindOptions(LineOptionTable(), o.lines, list);
  BindOptions(ModemOptionTable(), o.modem, list);
  BindOptions(DoorOptionTable(), o.doors, list);
  BindOptions(std::span<const Option<StartOptions>>(kModes), o, list);
  return list;
}

std::string StartRefusal(const std::string& error) {
  return "qfbbs: " + error + "\n\n" + kUsageHead + "\nqfbbs --help lists the options.\n";
}

// The help texts are joined with nothing between them, so each table entry has to end in its own
// newline.
std::string StartHelp(const std::vector<BoundOption>& list) {
  std::string text = std::string(kUsageHead) + kOptionsIntro;
  for (const BoundOption& o : list) text += o.help;
  return text;
}

// Only options that are named get changed, so the defaults must already be in options. After a
// false return, options may be partly filled.
bool ReadStartOptions(int argc, char** argv, StartOptions& options, std::vector<const char*>& boardArgs,
                      std::string& error) {
  std::vector<BoundOption> list = StartOptionList(options);
  for (const BoundOption& o : list) {
    if (!o.fromEnvironment) continue;
    const char* v = std::getenv(OptionEnvironmentName(o.name).c_str());
    // A variable that is set but empty still counts: an empty QFBBS_LOG reaches SetLog and is
    // refused. A bad variable ends the start even when an argument would have replaced it.
    if (v && !o.set(v, error)) return false;
  }
  boardArgs.assign(1, argc > 0 ? argv[0] : "qfbbs");
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    // A bare "--" is too short to be an option and ends up refused as an unknown argument.
    if (a.size() > 2 && a.substr(0, 2) == "--") {
      std::string_view body = a.substr(2);
      size_t eq = body.find('=');
      // The split is at the first equals sign: --log=a=b gives the name log and the value a=b.
      // Without one, substr takes the whole body as the name, and the value is empty.
      std::string_view name = body.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : body.substr(eq + 1);
      switch (SetBoundOption(list, name, value, error)) {
        case OptionResult::Ok:
          // Order matters here: --help before an unknown option shows the help, while the unknown
          // option first is refused.
          if (options.help) return true;  // the rest is not looked at
          continue;
        case OptionResult::Bad:
          return false;
        case OptionResult::Unknown:
          error = "unknown option " + std::string(a);
          return false;
      }
    }
    if (a == "-h") {
      options.help = true;
      return true;
    }
    // The board's one switch, compared as it compares it; anything else is
    // a mistake the board would silently ignore.
    if (a != "/C") {
      error = "unknown argument " + std::string(a);
      return false;
    }
    // The pointer into argv is kept, not a copy of the text, and a repeated /C is passed on each
    // time.
    boardArgs.push_back(argv[i]);
  }
  return true;
}
