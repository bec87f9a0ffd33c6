// DOS door runner: DOSBox started, watched and cleaned up after.
#include "doors/dos_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "doors/door_join.h"
#include "doors/door_listener.h"
#include "doors/door_options.h"
#include "doors/door_process.h"
#include "doors/door_screen_run.h"
#include "doors/dos_config.h"
#include "doors/dos_programs.h"
#include "modem/door_line.h"

namespace fs = std::filesystem;

namespace {

// DOSBox dials within this long of its start, or the run is given up.
constexpr int64_t kDialUs = 10LL * 1000000;
// A connection DOSBox closed while it goes on running: the door dropped
// DTR, unless DOSBox is just ending.
constexpr int64_t kClosedLineUs = 2LL * 1000000;
// The door's last output on its way after DOSBox ended.
constexpr int64_t kDrainUs = 2LL * 1000000;
// What is kept of DOSBox's output, to find its failure message.
constexpr size_t kKeptOutput = 16384;

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The run's private folder: made, filled and removed.
class PrivateFolder {
 public:
  ~PrivateFolder() {
    if (path_.empty()) return;
    SetDoorFolderToRemoveAtExit("");
    std::error_code ec;
    fs::remove_all(path_, ec);  // links are removed, never followed
  }
  bool Make(std::string& error) {
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/') base = t;
    std::string tmpl = base + "/qfdos-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      error = "cannot make a folder in " + base + ": " + std::strerror(errno);
      return false;
    }
    path_ = tmpl;
    SetDoorFolderToRemoveAtExit(path_);
    std::error_code ec;
    fs::create_directory(path_ + "/d", ec);
    if (!ec) fs::create_directory(path_ + "/home", ec);
    if (!ec) fs::create_directory_symlink(fs::current_path(), path_ + "/c", ec);
    if (ec) {
      error = "cannot set up " + path_ + ": " + ec.message();
      return false;
    }
    return true;
  }
  bool Write(const std::string& name, const void* data, size_t n) {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    return bool(out);
  }
  bool Write(const std::string& name, const std::string& text) { return Write(name, text.data(), text.size()); }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// DOSBox's output, read as it comes so that it never blocks on a full pipe.
class OutputTail {
 public:
  explicit OutputTail(int fd) : fd_(fd) {}
  ~OutputTail() {
    if (fd_ >= 0) close(fd_);
  }
  void Read() {
    char buf[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) {
      text_.append(buf, size_t(n));
      if (text_.size() > kKeptOutput) text_.erase(0, text_.size() - kKeptOutput / 2);
    }
  }
  // DOSBox's own failure, "Exit to error: ..." ("" for none).
  std::string Failure() const {
    size_t at = text_.rfind("Exit to error:");
    if (at == std::string::npos) return "";
    std::string what = text_.substr(at, text_.find('\n', at) - at);
    while (!what.empty() && (what.back() == '\r' || what.back() == ' ')) what.pop_back();
    return what;
  }

 private:
  int fd_;
  std::string text_;
};

}  // namespace

std::string FindDosBox() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= dirs.size()) {
    size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string dir = dirs.substr(i, j - i);
    if (!dir.empty()) {
      std::string candidate = dir + "/dosbox";
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    i = j + 1;
  }
  return "";
}

int DosRunner::Run(const DoorRun& run) {
  const std::string name = Upper(run.file);
  const std::string dosbox = FindDosBox();
  if (dosbox.empty()) {
    DoorConsoleMessage("DOS door " + run.file + " cannot start: dosbox is not installed (apt-get install dosbox)");
    return 2;
  }
  if (!IsDosFileName(run.file)) {
    DoorConsoleMessage("DOS door " + run.file + " cannot start: not a DOS file name");
    return 2;
  }
  const bool remote = run.line != nullptr;
  const bool headlessAnyway = name == "QFMAINT.EXE" || name == "QFEDIT.EXE";
  const bool window = !remote && name != "QFMAINT.EXE" && HasDisplay();
  if (!remote && !window && !headlessAnyway) {
    DoorConsoleMessage("DOS doors need a display for a local call: " + run.file + " not started");
    Delay(2000);  // long enough to read before the board redraws its window
    return 5;
  }

  std::string error;
  PrivateFolder folder;
  if (!folder.Make(error)) {
    DoorConsoleMessage("DOS door " + run.file + " cannot start: " + error);
    return 8;
  }
  DosBoxSetup setup;
  setup.cycles = CurrentDoorOptions().dosCycles;
  for (size_t i = 0; i < kDosProgramCount; ++i) {
    const DosProgram& p = kDosPrograms[i];
    if (!folder.Write("d/" + std::string(p.name), p.data, p.size)) {
      DoorConsoleMessage("DOS door " + run.file + " cannot start: cannot write " + folder.Path());
      return 8;
    }
    if (std::string_view(p.name) == "FOSSIL.COM") setup.fossil = true;
  }

  DoorListener listener;
  std::optional<DoorJoin> join;
  if (remote) {
    if (!listener.Open(error)) {
      DoorConsoleMessage("DOS door " + run.file + " cannot start: no line for it: " + error);
      return 8;
    }
    setup.com = ReadDorinfoFacts().com;
    if (setup.com == 0) setup.com = 1;
    setup.tcpPort = listener.Port();
    join.emplace(run.line, -1);  // the caller's bytes wait for the door
  }
  if (!folder.Write("dosbox.conf", DosBoxConfig(setup)) ||
      !folder.Write("d/RUN.DAT", DosRunData(name, run.commandLine.View()))) {
    DoorConsoleMessage("DOS door " + run.file + " cannot start: cannot write " + folder.Path());
    return 8;
  }

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 8;
  const std::string conf = folder.Path() + "/dosbox.conf";
  const std::string home = folder.Path() + "/home";
  pid_t pid = fork();
  if (pid == 0) {
    // Its own session: a hang-up of the SysOp's terminal never reaches it,
    // and our signals reach everything it started.
    setsid();
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close_range(3, ~0U, 0);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(folder.Path().c_str()) != 0) _exit(127);
    setenv("HOME", home.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!window) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    execl(dosbox.c_str(), "dosbox", "-conf", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    DoorConsoleMessage("DOS door " + run.file + " cannot start: " + std::strerror(errno));
    return 8;
  }
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  OutputTail output(out[0]);

  DoorProcess process(pid, true);
  std::optional<DoorScreenRun> screen;
  if (remote) screen.emplace(*join, run);
  const int64_t startedAt = PcNowUs();
  int sock = -1;
  bool dialled = false, gaveUp = false;
  int64_t closedAt = -1;
  DoorWaitHooks hooks;
  // Once DOSBox has closed the line its socket is always readable: no more
  // a descriptor to wait on.
  hooks.wakeFd = [&] { return sock >= 0 && closedAt < 0 ? sock : listener.Fd(); };
  hooks.callerGone = [&] {
    // Closing the connection drops the door's carrier.
    if (sock >= 0) {
      join->Detach();
      close(sock);
      sock = -1;
    }
  };
  hooks.step = [&] {
    output.Read();
    if (!remote) return;
    // A caller gone before DOSBox dialled: there is nothing to wait for.
    if (join->LineDropped() && !dialled) process.Stop(run.limits.killGraceUs);
    if (join->LineDropped()) return;
    if (!dialled) {
      sock = listener.TryAccept(pid);
      if (sock >= 0) {
        dialled = true;
        join->Attach(sock);
      } else if (PcNowUs() - startedAt > kDialUs && !gaveUp) {
        gaveUp = true;
        process.Stop(run.limits.killGraceUs);
      }
      return;
    }
    // DOSBox closed the line and goes on: the door hung up (unless DOSBox
    // is being stopped, which closes it too).
    if (sock >= 0 && closedAt < 0 && join->OutputEnded()) closedAt = PcNowUs();
    if (closedAt >= 0 && !process.Stopping() && PcNowUs() - closedAt > kClosedLineUs) run.line->DoorHangUp();
  };
  WaitForDoor(process, run, remote ? &*join : nullptr, hooks);
  output.Read();

  if (remote && sock >= 0) {
    const int64_t until = PcNowUs() + kDrainUs;
    while (!join->OutputEnded() && !join->LineDropped() && PcNowUs() < until) RunWhileChildRuns(sock, 20000);
    join->Detach();
    close(sock);
    sock = -1;
    // DRAIN.COM found the line let go: the door hung up.
    if (folder.Read("d/CARRIER.END") == "0" && !join->LineDropped()) run.line->DoorHangUp();
  }
  if (screen) screen->End();

  const std::string failure = output.Failure();
  if (!failure.empty()) DoorConsoleMessage("DOS door " + run.file + ": DOSBox stopped: " + failure);
  if (remote && !dialled) {
    if (failure.empty() && !join->LineDropped())
      DoorConsoleMessage("DOS door " + run.file + ": DOSBox did not connect the caller's line");
    return join->LineDropped() ? 0 : 8;
  }
  return 0;
}
