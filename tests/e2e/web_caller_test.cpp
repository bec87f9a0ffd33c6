// Callers in a real browser on the board's web page: Debian's chromium,
// headless, through puppeteer-core. One registers, plays the game and hangs
// up with the page's button while a telnet caller is told the line is busy;
// one dials while a telnet call is up and is told so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t kUser = 1538;  // bytes of a record of USERS.QFD

// The PC's colours as the page draws them, by palette index.
const char* const kPalette[16] = {"#000000", "#af0000", "#00af00", "#af5f00", "#0000af", "#af00af",
                                  "#00afaf", "#a8a8a8", "#585858", "#ff5f5f", "#5fff5f", "#ffff5f",
                                  "#5f5fff", "#ff5fff", "#5fffff", "#ffffff"};

std::vector<std::string> WebArgs() {
  std::vector<std::string> args = kFastConnect;
  args.push_back("--web");
  return args;
}

std::string Url(const Board& board) { return "http://127.0.0.1:" + std::to_string(board.WebPort()) + "/"; }

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

// Where the screenshot goes: the build folder, for a person to look at.
std::string ShotPath() { return BuildDir() + "/web-caller.png"; }

// A board after its first start with its web page on, where a browser can
// be had.
class WebCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = BrowserCaller::Missing();
    if (!missing.empty()) GTEST_SKIP() << "the browser test cannot run here: " << missing;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(StartFreshBoard(board));
  }
  BoardDir dir;
  Board board{dir, ConsoleMode::Plain, WebArgs()};
  TempDir profile;  // the browser's
};

TEST_F(WebCaller, RegistersPlaysAndHangsUpWhileTelnetHearsBusy) {
  BrowserCaller web(Url(board), profile.Path());
  ASSERT_TRUE(web.Ready());
  ASSERT_TRUE(web.WaitStatus("Connected at 2400 bit/s", 30));
  EXPECT_EQ(web.Messages(), (std::vector<std::string>{"ring", "connect 2400"}));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Caller's terminal web page: character set UTF-8")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Connection established at 2400 baud.")));

  Pilot john = JohnSmith();
  ASSERT_TRUE(LogOnAs(web, john, true));
  ASSERT_TRUE(Register(web, john));
  std::string users = dir.Read("USERS.QFD");
  ASSERT_EQ(users.size(), 4 * kUser);
  EXPECT_EQ(TextField(users, 3 * kUser + 0), "JOHN");
  EXPECT_EQ(TextField(users, 3 * kUser + 256), "SMITH");
  EXPECT_EQ(TextField(users, 3 * kUser + 512), "FALCON");

  // One line: a telnet caller meanwhile is turned away.
  {
    Caller telnet(board.Port());
    EXPECT_TRUE(telnet.WaitFor("The line is busy. Please call again later."));
    EXPECT_TRUE(telnet.WaitClosed());
  }

  // A slip at the menu, mended with Backspace as on a PC.
  ASSERT_TRUE(web.Type("X"));
  web.Key("\b");
  ASSERT_TRUE(web.WaitFor("\b \b"));
  ASSERT_TRUE(PlayOneRound(web, john));
  // The menu in colour, its box drawn in the PC's box characters.
  std::string screen = Joined(web.ScreenRows());
  for (const char* glyph : {"╒", "╕", "╘", "╛", "═", "│"})
    EXPECT_NE(screen.find(glyph), std::string::npos) << glyph << " not on the screen:\n" << screen;
  std::set<int> colours;
  for (const char* glyph : {"═", "│"}) {
    for (const auto& [fg, drawn] : web.Cells(glyph)) {
      ASSERT_GE(fg, 0) << glyph << " in the default colour";
      ASSERT_LT(fg, 16);
      EXPECT_EQ(drawn, kPalette[fg]) << glyph << " of colour " << fg;
      colours.insert(fg);
    }
  }
  EXPECT_FALSE(colours.empty());
  ASSERT_TRUE(web.Screenshot(ShotPath()));

  // Every file of the page comes from the board, with its type; nothing
  // else is served, and the page asked no other host for anything.
  std::vector<std::string> files =
      web.Files({"/", "/term.js", "/page.css", "/xterm.js", "/xterm.css", "/font.woff2", "/README.md"});
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0].rfind("200 ", 0), 0u) << files[0];
  EXPECT_NE(files[0].find("text/html"), std::string::npos) << files[0];
  EXPECT_NE(files[3].find("text/javascript"), std::string::npos) << files[3];
  EXPECT_NE(files[5].find("font/woff2"), std::string::npos) << files[5];
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(files[i].rfind("200 ", 0), 0u) << files[i];
  EXPECT_EQ(files[6].rfind("404 ", 0), 0u) << files[6];
  EXPECT_EQ(web.ForeignRequests(), 0);

  // The page's button hangs up: carrier drops and the board is ready again.
  web.Click("#hangup");
  ASSERT_TRUE(web.WaitStatus("Hung up."));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  // The line is free for the next caller, whichever way he comes.
  Caller next(board.Port());
  EXPECT_TRUE(next.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  // The caller log tells how he came.
  std::string log = dir.Read("qfbbs.log");
  EXPECT_NE(log.find(" incoming call: web from 127.0.0.1 port "), std::string::npos) << log;
}

TEST_F(WebCaller, HearsTheLineIsBusyWhileATelnetCallIsUp) {
  Caller telnet(board.Port());
  ASSERT_TRUE(telnet.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  BrowserCaller web(Url(board), profile.Path());
  ASSERT_TRUE(web.Ready());
  ASSERT_TRUE(web.WaitStatus("Line busy. Please call again later."));
  EXPECT_TRUE(web.WaitFor("The line is busy. Please call again later."));
  // The telnet call goes on.
  ASSERT_TRUE(telnet.Line("N"));
  EXPECT_TRUE(telnet.WaitFor("Would you like to review the Galactic Newspaper?[Y/N]: "));
}

// Letters typed on the page in UTF-8, at the name prompts and in the editor:
// none reaches the board as a colour code.
TEST_F(WebCaller, TypedAccentsAreStoredAsTheirLetters) {
  BrowserCaller web(Url(board), profile.Path());
  ASSERT_TRUE(web.Ready());
  TypedLetters typed = Latin1Letters();
  ASSERT_TRUE(RegisterAndPost(web, typed));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ExpectStoredLetters(dir, typed);
}

// The page at a phone's, a laptop's and a desktop's window: the 80 x 25
// terminal wholly inside the window at the largest whole-pixel font that
// fits (one more and it would not), centred, with no scroll bar over it and
// no scrolling page; the bar under it scales with it. Measured as the page
// opens on the phone and the laptop, and once the laptop's window is made
// the desktop's. On the phone a tap on the terminal gives it the keys, and
// what is typed goes into the call.
void ExpectFit(BrowserCaller& web, int width, int height, bool phone, double& font) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::map<std::string, double> fit = web.Fit();
  ASSERT_FALSE(fit.empty()) << size;
  EXPECT_EQ(fit["cols"], 80) << size;
  EXPECT_EQ(fit["rows"], 25) << size;
  EXPECT_EQ(fit["viewWidth"], width) << size;
  EXPECT_EQ(fit["viewHeight"], height) << size;
  EXPECT_EQ(fit["screenInside"], 1) << size;
  EXPECT_EQ(fit["rowBoxes"], 25) << size;
  EXPECT_EQ(fit["rowsInside"], 25) << size;
  EXPECT_EQ(fit["barInside"], 1) << size;
  EXPECT_EQ(fit["pageInside"], 1) << size;
  EXPECT_EQ(fit["nextFits"], 0) << size << ": a font of " << fit["font"] + 1 << " px fits too";
  EXPECT_LE(fit["offCentreX"], 1) << size;
  EXPECT_LE(fit["offCentreY"], 1) << size;
  EXPECT_EQ(fit["scrollbars"], 0) << size;
  EXPECT_EQ(fit["pageScrolls"], 0) << size;
  EXPECT_EQ(fit["lines"], 25) << size << ": lines kept above the screen";
  EXPECT_GE(fit["barFont"], std::max(12.0, fit["font"])) << size;
  // Portrait: fitted to the width, the 80 columns take nearly all of it.
  if (phone) {
    EXPECT_GE(fit["screenWidth"], 0.85 * width) << size;
  }
  font = fit["font"];
  std::printf("window %s: font %g px, terminal %g x %g px\n", size.c_str(), font, fit["screenWidth"],
              fit["screenHeight"]);
  EXPECT_TRUE(web.Screenshot(BuildDir() + "/web-fit-" + size + ".png")) << size;
}

TEST_F(WebCaller, TheTerminalFitsTheWindow) {
  double phoneFont = 0, laptopFont = 0, desktopFont = 0;
  {
    BrowserCaller phone(Url(board), profile.Path(), "390x844xphone");
    ASSERT_TRUE(phone.Ready());
    ASSERT_TRUE(phone.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
    ExpectFit(phone, 390, 844, true, phoneFont);
    EXPECT_NE(phone.Tap("#terminal").find("xterm-helper-textarea"), std::string::npos);
    phone.Send("N\r");
    ASSERT_TRUE(phone.WaitFor("Would you like to review the Galactic Newspaper?[Y/N]: "));
    // The keyboard takes the lower part of the screen: the terminal stays
    // whole in what is left.
    ASSERT_TRUE(phone.SetViewport(390, 500));
    double keyboardFont = 0;
    ExpectFit(phone, 390, 500, true, keyboardFont);
    EXPECT_EQ(keyboardFont, phoneFont);
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  BrowserCaller web(Url(board), profile.Path(), "1280x800");
  ASSERT_TRUE(web.Ready());
  ASSERT_TRUE(web.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  ExpectFit(web, 1280, 800, false, laptopFont);
  ASSERT_TRUE(web.SetViewport(1920, 1080));
  ExpectFit(web, 1920, 1080, false, desktopFont);
  EXPECT_LT(phoneFont, laptopFont);
  EXPECT_LT(laptopFont, desktopFont);
  // The board's icon is served.
  std::vector<std::string> files = web.Files({"/favicon.ico"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("200 ", 0), 0u) << files[0];
  EXPECT_NE(files[0].find("image/x-icon"), std::string::npos) << files[0];
}

// The title is the board's name from its configuration, whatever it holds:
// the PC's letters in UTF-8, markup as text.
TEST_F(WebCaller, ThePageIsTitledWithTheBoardsName) {
  std::string config = dir.Read("CONFIG.QFD");
  ASSERT_EQ(config.size(), 776u);
  const std::string name = "Z\x81rich </title><b>Q&A</b> \xcd";
  config[0] = char(name.size());
  config.replace(1, name.size(), name);
  dir.Write("CONFIG.QFD", config);
  BrowserCaller web(Url(board), profile.Path());
  ASSERT_TRUE(web.Ready());
  EXPECT_EQ(web.Title(), "Zürich </title><b>Q&A</b> ═");
}

}  // namespace
