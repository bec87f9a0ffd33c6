// The cursor unit: the shape saved at start is back at every end.
#include "screen/cursor.h"

#include <gtest/gtest.h>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/exitproc.h"

namespace {

// Each test starts from an empty exit chain and a reset console. TearDown empties the chain again,
// so nothing a test linked into ExitProc can run in a later one.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    VideoReset();
    ConInit();
    // Halt now throws PcHalted instead of ending the process, which lets a test look at the cursor
    // after the exit chain has run.
    SetHaltThrows(true);
    ExitProc = nullptr;
  }
  void TearDown() override {
    ExitProc = nullptr;
    VideoReset();
  }
};

TEST_F(CursorTest, ShapeAtStartIsBackAfterHalt) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    uint16_t reported, restored;
  } cases[] = {
      {Adapter::Vga, 3, 0x0607, 0x0607},
      {Adapter::Monochrome, 7, 0x0607, 0x0C0D},  // colour default in mode 7
      {Adapter::Monochrome, 7, 0x0B0C, 0x0B0C},
      {Adapter::Vga, 3, 0x2000, 0x2000},          // hidden stays hidden
      {Adapter::Ega, 7, 0x0607, 0x0C0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    VideoReset(c.adapter, c.mode);
    VideoSetReportedCursorShape(c.reported);
    ExitProc = nullptr;
    SaveCursor();
    EXPECT_EQ(SavedCursor, c.restored);
    // 0x0007 differs from every restored value in the table, so the check after Halt passes only
    // if the exit chain really put the saved shape back.
    ConSetCursorShape(0x0007);
    try {
      Halt(2);
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, 2);
    }
    EXPECT_EQ(ConCursorShape(), c.restored);
  }
}

int earlierCalls = 0;
uint16_t shapeSeenByEarlier = 0;
void EarlierExitProc() {
  ++earlierCalls;
  shapeSeenByEarlier = ConCursorShape();
}

// SaveCursor links itself ahead of EarlierExitProc. Halt therefore first turns the hidden 0x2000
// back into 0x0607 and then calls EarlierExitProc, which notes the shape it finds.
TEST_F(CursorTest, ExitChainGoesOn) {
  earlierCalls = 0;
  ExitProc = EarlierExitProc;
  SaveCursor();
  SaveCursor();  // a second start does not link the unit twice
  SetCursor(2);
  EXPECT_THROW(Halt(3), PcHalted);
  EXPECT_EQ(earlierCalls, 1);
  EXPECT_EQ(shapeSeenByEarlier, 0x0607);  // the cursor came back first
  EXPECT_EQ(ExitProc, nullptr);
}

// Kind 0 is the underline and 1 the block, both depending on the mode; 2 hides the cursor and 3
// brings back the saved shape.
TEST_F(CursorTest, SetCursorKinds) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    uint16_t underline, block;
  } cases[] = {
      {Adapter::Vga, 3, 0x0607, 0x0007},
      {Adapter::Monochrome, 7, 0x0C0D, 0x000D},
  };
  for (const Case& c : cases) {
    VideoReset(c.adapter, c.mode);
    EXPECT_EQ(IsMonochrome(), c.mode == 7);
    // 0x0105 is neither an underline nor a block in either row, so kind 3 can only get it from
    // SavedCursor.
    VideoSetReportedCursorShape(0x0105);
    SaveCursor();
    SetCursor(1);
    EXPECT_EQ(ConCursorShape(), c.block);
    SetCursor(0);
    EXPECT_EQ(ConCursorShape(), c.underline);
    SetCursor(2);
    EXPECT_EQ(ConCursorShape(), 0x2000);
    SetCursor(4);
    EXPECT_EQ(ConCursorShape(), 0x2000);
    SetCursor(3);
    EXPECT_EQ(ConCursorShape(), 0x0105);
    uint16_t shape = 0;
    GetCursorShape(shape);
    EXPECT_EQ(shape, 0x0105);
    SetCursorShape(0x0E0F);
    EXPECT_EQ(ConCursorShape(), 0x0E0F);
  }
}

}  // namespace
