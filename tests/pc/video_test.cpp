// The display adapters' BIOS answers, mode set and the CGA status register.
#include "pc/video.h"

#include <gtest/gtest.h>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  Intr(0x10, r);
  return r;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { PcUseVirtualClock(0); }
  void TearDown() override { VideoReset(); }
};

TEST_F(VideoTest, ProbeAnswersOfEachAdapter) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    uint8_t al1C;      // AL after 1C00h
    uint8_t al1232;    // AL after 1200h / BL=32h
    uint16_t bx1210;   // BX after 1200h / BX=FF10h
    uint16_t cx1210;   // CX after it (FFFFh: unchanged)
  } cases[] = {
      {Adapter::Vga, 3, 0x1C, 0x12, 0x0003, 0x0009},
      {Adapter::Vga, 7, 0x1C, 0x12, 0x0103, 0x000B},
      {Adapter::Mcga, 3, 0x00, 0x12, 0xFF10, 0xFFFF},
      {Adapter::Ega, 3, 0x00, 0x00, 0x0003, 0x0009},
      {Adapter::Ega, 7, 0x00, 0x00, 0x0103, 0x000B},
      {Adapter::Cga, 3, 0x00, 0x00, 0xFF10, 0xFFFF},
      {Adapter::Monochrome, 7, 0x00, 0x00, 0xFF10, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.adapter) * 100 + c.mode);
    VideoReset(c.adapter, c.mode);
    EXPECT_EQ(Int10(0x0F00).al(), c.mode);
    EXPECT_EQ(Int10(0x1C00, 0, 0xFFFF).al(), c.al1C);
    EXPECT_EQ(Int10(0x1200, 0x0032).al(), c.al1232);
    Registers r = Int10(0x1200, 0xFF10, 0xFFFF);
    EXPECT_EQ(r.bx, c.bx1210);
    EXPECT_EQ(r.cx, c.cx1210);
  }
}

TEST_F(VideoTest, ModeSevenOnlyOnMonochromeDisplays) {
  VideoReset(Adapter::Cga, 7);
  EXPECT_EQ(VideoModeNow(), 3);
  EXPECT_EQ(VideoTextSegment(), 0xB800);
  VideoReset(Adapter::Monochrome, 3);
  EXPECT_EQ(VideoModeNow(), 7);
  EXPECT_EQ(VideoTextSegment(), 0xB000);
  // An EGA on a colour monitor refuses mode 7 through the BIOS.
  VideoReset(Adapter::Ega, 3);
  Int10(0x0007);
  EXPECT_EQ(VideoModeNow(), 3);
  VideoReset(Adapter::Vga, 7);
  EXPECT_EQ(VideoTextSegment(), 0xB000);
}

TEST_F(VideoTest, ModeSetClearsScreenAndHomesCursor) {
  VideoReset(Adapter::Vga, 3);
  SetMemW(0xB800, 0, 0x1F41);
  ConSetCursorPos(5, 6);
  Int10(0x0003);
  EXPECT_EQ(MemW(0xB800, 0), 0x0720);
  EXPECT_EQ(MemW(0xB800, 3998), 0x0720);
  EXPECT_EQ(Int10(0x0300).dx, 0);
  EXPECT_EQ(Int10(0x0300).cx, 0x0607);
  EXPECT_EQ(MemB(0x40, 0x49), 3);
}

TEST_F(VideoTest, CursorShapeAndPosition) {
  VideoReset(Adapter::Vga, 3);
  Int10(0x0100, 0, 0x2000);
  EXPECT_EQ(ConCursorShape(), 0x2000);
  EXPECT_EQ(MemW(0x40, 0x60), 0x2000);
  Registers r;
  r.ax = 0x0200;
  r.dx = 0x0A14;  // row 10, column 20
  Intr(0x10, r);
  int row, col;
  ConCursorPos(row, col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 20);
  r = Int10(0x0300);
  EXPECT_EQ(r.cx, 0x2000);
  EXPECT_EQ(r.dx, 0x0A14);
  VideoSetReportedCursorShape(0x0607);
  EXPECT_EQ(Int10(0x0300).cx, 0x0607);
}

TEST_F(VideoTest, CgaStatusRetraceBitsMove) {
  VideoReset(Adapter::Cga, 3);
  // A loop polling the register sees it go through its states: the machine
  // wakes at each edge.
  int blanked = 0, shown = 0, vertical = 0;
  for (int i = 0; i < 20000; ++i) {
    uint8_t s = PortIn(0x3DA);
    (s & 1 ? blanked : shown)++;
    if (s & 8) {
      ++vertical;
      EXPECT_TRUE(s & 1);  // vertical retrace is blanked too
    }
  }
  EXPECT_GT(blanked, 0);
  EXPECT_GT(shown, 0);
  EXPECT_GT(vertical, 0);
  // Over one frame (1/60 s) the vertical retrace shows up at least once.
  int64_t start = PcNowUs();
  bool sawVertical = false;
  while (PcNowUs() - start < 17000 && !sawVertical) {
    sawVertical = PortIn(0x3DA) & 8;
    Delay(1);
  }
  EXPECT_TRUE(sawVertical);
}

TEST_F(VideoTest, MonochromeAdapterHasNoColourStatusPort) {
  VideoReset(Adapter::Monochrome, 7);
  EXPECT_EQ(PortIn(0x3DA), 0xFF);
}

}  // namespace
