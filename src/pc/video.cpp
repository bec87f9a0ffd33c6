// The display adapter: video mode, the BIOS video service (interrupt 10h)
// and the CGA status register, answering as the real adapters do.
#include "pc/video.h"

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"

uint8_t video_internal::videoMode = 3;

namespace {

constexpr uint16_t kBiosData = 0x40;
constexpr uint16_t kCgaStatusPort = 0x3DA;

// Status register of a colour adapter: bit 0 while the display is blanked
// (horizontal or vertical retrace), bit 3 during the vertical sync. 262 lines
// of 63.7 us make a 60 Hz frame; 200 lines are visible, the last 30% of each
// line is its horizontal blank, and the sync takes 16 lines.
//
// While the main line polls the register, the machine is woken at each
// change of its bits, so a polling loop sees them move even on the virtual
// clock; left alone, the register asks for no wake-ups at all.
class CgaStatus : public IoDevice, public PcDevice {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override {
    (void)port;
    (void)value;
  }
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override {
    fromUs_ = nowUs;
    PcActivity();
  }
  // Nobody has read it yet (a machine built anew starts its clock again).
  void Reset() {
    lastReadUs_ = -1;
    fromUs_ = -1;
    last_ = 0;
  }

 private:
  static constexpr int64_t kLineNs = 63694;
  static constexpr int64_t kFrameNs = 262 * kLineNs;
  static constexpr int64_t kPolledUs = 2000;  // a read this recent means someone polls
  static uint8_t BitsAt(int64_t us);

  int64_t lastReadUs_ = -1;
  int64_t fromUs_ = -1;  // the next wake-up is the first edge after this
  uint8_t last_ = 0;
};

Adapter gAdapter = Adapter::Vga;
bool gMonoMonitor = false;
CgaStatus gStatus;

uint8_t CgaStatus::BitsAt(int64_t us) {
  int64_t pos = (us * 1000) % kFrameNs;
  int64_t line = pos / kLineNs, inLine = pos % kLineNs;
  uint8_t v = 0;
  if (line >= 200 || inLine >= kLineNs * 7 / 10) v |= 0x01;
  if (line >= 224 && line < 240) v |= 0x08;
  return v;
}

uint8_t CgaStatus::In(uint16_t port) {
  (void)port;
  lastReadUs_ = fromUs_ = PcNowUs();
  uint8_t v = BitsAt(lastReadUs_);
  if (v != last_) PcActivity();
  last_ = v;
  return v;
}

int64_t CgaStatus::NextEventUs() const {
  if (lastReadUs_ < 0 || fromUs_ - lastReadUs_ > kPolledUs) return kPcNever;
  // The next edge is at most one horizontal blank (19 us) or the rest of a
  // line away; an edge that changes nothing only costs one more read.
  int64_t inLine = (fromUs_ * 1000) % kFrameNs % kLineNs;
  int64_t edge = inLine < kLineNs * 7 / 10 ? kLineNs * 7 / 10 : kLineNs;
  int64_t us = (edge - inLine + 999) / 1000;
  return fromUs_ + (us > 0 ? us : 1);
}

bool IsColourAdapter() { return gAdapter != Adapter::Monochrome; }

// The 80-column text modes this display can show.
bool ModeAllowed(uint8_t mode) {
  switch (gAdapter) {
    case Adapter::Monochrome:
      return mode == 7;
    case Adapter::Cga:
    case Adapter::Mcga:
      return mode == 2 || mode == 3;
    case Adapter::Ega:
    case Adapter::Vga:
      return gMonoMonitor ? mode == 7 : (mode == 2 || mode == 3);
  }
  return false;
}

// Mode set as the BIOS does it: screen cleared (unless bit 7 of the mode is
// set), cursor home with the mode's default shape, the data area updated.
void SetMode(uint8_t request) {
  bool keep = request & 0x80;
  uint8_t mode = request & 0x7F;
  if (!ModeAllowed(mode)) return;
  video_internal::videoMode = mode;
  uint16_t seg = VideoTextSegment();
  if (!keep)
    for (uint16_t ofs = 0; ofs < 4000; ofs += 2) SetMemW(seg, ofs, 0x0720);
  SetMemB(kBiosData, 0x49, mode);
  SetMemW(kBiosData, 0x4A, 80);
  SetMemW(kBiosData, 0x4C, 4096);
  SetMemW(kBiosData, 0x63, mode == 7 ? 0x3B4 : 0x3D4);
  SetMemB(kBiosData, 0x84, 24);
  uint16_t equipment = MemW(kBiosData, 0x10) & ~0x30;
  SetMemW(kBiosData, 0x10, uint16_t(equipment | (mode == 7 ? 0x30 : 0x20)));
  ConSetCursorShape(mode == 7 ? 0x0B0C : 0x0607);
  ConSetCursorPos(0, 0);
  if (mode == 7) {
    MapPorts(kCgaStatusPort, 1, nullptr);
    PcRemoveDevice(&gStatus);
  } else {
    MapPorts(kCgaStatusPort, 1, &gStatus);
    PcAddDevice(&gStatus);
  }
}

// Display combination code of the active display (function 1Ah).
uint8_t CombinationCode() {
  if (gAdapter == Adapter::Mcga) return 0x0C;
  return gMonoMonitor ? 0x07 : 0x08;
}

void Int10(Registers& r) {
  switch (r.ah()) {
    case 0x00:
      SetMode(r.al());
      break;
    case 0x01:
      ConSetCursorShape(r.cx);
      break;
    case 0x02:
      if (r.bh() == 0) ConSetCursorPos(r.dh(), r.dl());
      break;
    case 0x03: {
      r.cx = ConCursorShape();
      int row = 0, col = 0;
      if (r.bh() == 0) ConCursorPos(row, col);
      r.dx = uint16_t((row << 8) | col);
      break;
    }
    case 0x0F:
      r.set_al(video_internal::videoMode);
      r.set_ah(80);
      r.set_bh(0);
      break;
    case 0x12:
      if (r.bl() == 0x10 && (gAdapter == Adapter::Ega || gAdapter == Adapter::Vga)) {
        r.set_bh(gMonoMonitor ? 1 : 0);
        r.set_bl(3);  // 256 KiB
        r.cx = gMonoMonitor ? 0x000B : 0x0009;  // no feature bits; the switch setting
      } else if (r.bl() == 0x32 && (gAdapter == Adapter::Mcga || gAdapter == Adapter::Vga)) {
        r.set_al(0x12);
      }
      break;
    case 0x1A:
      if (r.al() == 0 && (gAdapter == Adapter::Mcga || gAdapter == Adapter::Vga)) {
        r.set_al(0x1A);
        r.set_bl(CombinationCode());
        r.set_bh(0);
      }
      break;
    case 0x1C:
      if (gAdapter == Adapter::Vga) {
        r.set_al(0x1C);
        r.bx = 13;  // 64-byte blocks for all three states
      }
      break;
    default:
      break;  // unsupported functions leave the registers alone, as the BIOS does
  }
}

}  // namespace

void VideoReset(Adapter adapter, uint8_t mode) {
  gAdapter = adapter;
  gStatus.Reset();
  gMonoMonitor = adapter == Adapter::Monochrome ||
                 ((adapter == Adapter::Ega || adapter == Adapter::Vga) && mode == 7);
  if (!ModeAllowed(mode)) mode = IsColourAdapter() ? 3 : 7;
  SetSoftInt(0x10, Int10);
  SetMode(mode);
}

Adapter VideoAdapter() { return gAdapter; }
uint8_t VideoModeNow() { return video_internal::videoMode; }

void VideoSetEgaMonochromeMonitor(bool mono) {
  if (gAdapter == Adapter::Ega || gAdapter == Adapter::Vga) gMonoMonitor = mono;
}

void VideoSetReportedCursorShape(uint16_t shape) { ConSetCursorShape(shape); }
