// Direct video writes: display detection, cell offsets, writes with and
// without the CGA retrace wait.
#include "screen/video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/video.h"
#include "support/script_console.h"

namespace {

// The virtual clock and the video reset give each test the same blank screen; con reads rows and
// attributes back from it.
class ScreenVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    VideoReset();
    ConInit();
  }
  void TearDown() override { VideoReset(); }
  ScriptConsole con;
};

// The segment follows the mode and not the adapter: mode 7 gives B000 and mode 3 gives B800, so
// the VGA and the EGA appear with both.
TEST_F(ScreenVideoTest, DetectDisplayPerAdapter) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    int monoMonitor;  // -1: as the mode implies; else what the EGA reports
    uint8_t kind;
    uint16_t segment;
  } cases[] = {
      {Adapter::Vga, 3, -1, 4, 0xB800},        {Adapter::Vga, 7, -1, 4, 0xB000},
      {Adapter::Mcga, 3, -1, 3, 0xB800},       {Adapter::Ega, 3, -1, 2, 0xB800},
      {Adapter::Ega, 7, -1, 2, 0xB000},        {Adapter::Cga, 3, -1, 1, 0xB800},
      {Adapter::Monochrome, 7, -1, 0, 0xB000},
      // An EGA whose monitor answer disagrees with the mode is not taken.
      {Adapter::Ega, 3, 1, 1, 0xB800},         {Adapter::Ega, 7, 0, 0, 0xB000},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure text: the adapter's number times 100, plus
    // the mode.
    SCOPED_TRACE(int(c.adapter) * 100 + c.mode);
    VideoReset(c.adapter, c.mode);
    if (c.monoMonitor >= 0) VideoSetEgaMonochromeMonitor(c.monoMonitor == 1);
    InitVideo();
    EXPECT_EQ(VideoMode, c.mode);
    EXPECT_EQ(VideoSegment, c.segment);
    EXPECT_EQ(DisplayKind, c.kind);
    // Only kind 1 needs the retrace wait. That includes the EGA in mode 3 with a monochrome
    // monitor, which is taken for kind 1.
    EXPECT_EQ(WaitRetrace, c.kind == 1);
    EXPECT_EQ(DetectDisplay(), c.kind);
    EXPECT_EQ(GetVideoMode(), c.mode);
  }
}

// A BIOS that answers none of the probes, noting DisplayKind at each call.
std::vector<std::string> probes;
// Takes the place of interrupt 10h. Only the mode query, AH = 0F, gets an answer (mode 3); the
// other calls return with their registers unchanged, which the detection must read as "not
// present".
void SilentBios(Registers& r) {
  char note[32];
  std::snprintf(note, sizeof note, "%04X/%02X:%d", r.ax, r.bl(), DisplayKind);
  probes.push_back(note);
  if (r.ah() == 0x0F) r.set_al(3);
}

// DisplayKind starts at 9, a value no adapter has, so the first note proves that the mode is asked
// before any kind is set. After that 4, 3 and 2 are each set before their probe. All three fail,
// and mode 3 leaves kind 1.
TEST_F(ScreenVideoTest, ProbesInOrderEachSettingDisplayKindFirst) {
  probes.clear();
  DisplayKind = 9;
  SetSoftInt(0x10, SilentBios);
  EXPECT_EQ(DetectDisplay(), 1);
  EXPECT_EQ(probes, (std::vector<std::string>{"0F00/00:9", "1C00/00:4", "1200/32:3", "1200/10:2"}));
}

// Rows and columns count from 1 and a cell takes two bytes: (25, 80) is (24 * 80 + 79) * 2 = 3998.
TEST_F(ScreenVideoTest, ScreenOffsets) {
  EXPECT_EQ(ScreenOffset(1, 1), 0);
  EXPECT_EQ(ScreenOffset(1, 80), 158);
  EXPECT_EQ(ScreenOffset(2, 1), 160);
  EXPECT_EQ(ScreenOffset(25, 1), 3840);
  EXPECT_EQ(ScreenOffset(25, 80), 3998);
}

TEST_F(ScreenVideoTest, WriteGoesOnPastRowEndAndLeavesCursor) {
  InitVideo();
  ConSetCursorPos(10, 5);
  std::string text;
  // 85 letters are five more than a row holds, so the last five land in columns 1 to 5 of row 2,
  // and column 6 must keep its blank and attribute 0x07.
  for (int i = 0; i < 85; ++i) text += char('A' + i % 26);
  ScreenWrite(PString(text), 1, 1, 0x1F);
  EXPECT_EQ(con.Row(1), text.substr(0, 80));
  EXPECT_EQ(con.Row(2).substr(0, 6), text.substr(80) + " ");
  EXPECT_EQ(con.Attr(1, 1), 0x1F);
  EXPECT_EQ(con.Attr(2, 5), 0x1F);
  EXPECT_EQ(con.Attr(2, 6), 0x07);
  int row, col;
  ConCursorPos(row, col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 5);

  // An empty string must not touch video memory at all, which the write counter shows even where
  // the cells would look the same.
  uint64_t writes = VideoWriteCount();
  ScreenWrite(PString(), 3, 1, 0x1F);
  EXPECT_EQ(VideoWriteCount(), writes);
}

TEST_F(ScreenVideoTest, MonochromeWritesToItsSegment) {
  VideoReset(Adapter::Monochrome, 7);
  InitVideo();
  ScreenWrite("M", 25, 80, 0x70);
  // A cell is a word with the attribute in the high byte: 0x70 and 'M' (0x4D). The colour segment
  // keeps its blank, 0x0720.
  EXPECT_EQ(MemW(0xB000, 3998), 0x704D);
  EXPECT_EQ(MemW(0xB800, 3998), 0x0720);
}

// The CGA status register played from a list, noting at each read whether
// the cell was already written and whether interrupts were on.
class ScriptedStatus : public IoDevice {
 public:
  std::vector<uint8_t> values;
  size_t next = 0;
  int readsWhileWritten = 0, readsWithInterrupts = 0;
  uint8_t In(uint16_t) override {
    if (VideoMemory(0xB800)[0] == 'Q') ++readsWhileWritten;
    if (InterruptsEnabled()) ++readsWithInterrupts;
    // Past the end of the list the register reports vertical retrace, so a wait that reads on
    // comes to an end instead of looping forever.
    return next < values.size() ? values[next++] : 0x09;
  }
  void Out(uint16_t, uint8_t) override {}
};

// Bit 0 of the status means the display is blanked, bit 3 vertical retrace. A blank already under
// way may be nearly over, so the second row reads 01 01 until 00, then 00 until a fresh 01, and
// only then writes. Retrace is long enough to write at once.
TEST_F(ScreenVideoTest, CgaWriteWaitsForSafeMoment) {
  struct Case {
    const char* name;
    std::vector<uint8_t> status;
  } cases[] = {
      {"vertical retrace: at once", {0x09}},
      {"mid blank: its end, then the next start", {0x01, 0x01, 0x00, 0x00, 0x01}},
      {"displaying: the next blank", {0x00, 0x00, 0x00, 0x01}},
      {"vertical retrace shows up while blanked", {0x01, 0x01, 0x09}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoReset(Adapter::Cga, 3);
    InitVideo();
    ASSERT_TRUE(WaitRetrace);
    ScriptedStatus status;
    status.values = c.status;
    MapPorts(0x3DA, 1, &status);
    // Interrupts are on beforehand, so a count of zero reads with interrupts shows that
    // ScreenWrite itself turned them off, and the later check that it turned them on again.
    EnableInterrupts();
    ScreenWrite("Q", 1, 1, 0x1F);
    // The device is a local of this loop pass, so it has to leave the port map before it goes out
    // of scope.
    MapPorts(0x3DA, 1, nullptr);
    EXPECT_EQ(status.next, c.status.size());
    EXPECT_EQ(status.readsWhileWritten, 0);
    EXPECT_EQ(status.readsWithInterrupts, 0);
    EXPECT_TRUE(InterruptsEnabled());
    EXPECT_EQ(MemW(0xB800, 0), 0x1F51);
  }
}

// Here the machine's own status register drives the wait for a whole row, so the loop must also
// end on real retrace timing.
TEST_F(ScreenVideoTest, CgaWriteOnTheRealStatusRegister) {
  VideoReset(Adapter::Cga, 3);
  InitVideo();
  ScreenWrite(PString(std::string(80, '=')), 25, 1, 0x1F);
  EXPECT_EQ(con.Row(25), std::string(80, '='));
}

TEST_F(ScreenVideoTest, OtherAdaptersDoNotTouchStatusRegister) {
  for (Adapter a : {Adapter::Vga, Adapter::Mcga, Adapter::Ega, Adapter::Monochrome}) {
    VideoReset(a, a == Adapter::Monochrome ? 7 : 3);
    InitVideo();
    ScriptedStatus status;
    MapPorts(0x3DA, 1, &status);
    ScreenWrite("abc", 1, 1, 0x1F);
    MapPorts(0x3DA, 1, nullptr);
    // next moves on with each read of the list, so 0 means the port was not read.
    EXPECT_EQ(status.next, 0u) << int(a);
  }
}

}  // namespace
