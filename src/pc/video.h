// The display adapter: which one is fitted, its video mode, the BIOS video
// service (interrupt 10h: 00h set mode, 01h set cursor shape, 02h set cursor
// position, 03h read cursor, 0Fh read mode, 12h alternate select, 1Ch video
// state) and the CGA status register at 3DAh, whose retrace bits move with
// the clock as a real CGA's do (horizontal retrace 15.7 kHz, vertical 60 Hz).
#pragma once

#include <cstdint>

enum class Adapter : uint8_t { Monochrome, Cga, Ega, Mcga, Vga };

// Install interrupt 10h and the 3DAh port (platform start). The default is
// a VGA in mode 3 (80 x 25 colour text).
void VideoReset(Adapter adapter = Adapter::Vga, uint8_t mode = 3);
Adapter VideoAdapter();
uint8_t VideoModeNow();
// Segment of the text screen for the current mode: B000h in mode 7, else B800h.
// Inline: the console asks for every character it writes.
namespace video_internal {
extern uint8_t videoMode;  // the video mode now
}
inline uint16_t VideoTextSegment() { return video_internal::videoMode == 7 ? 0xB000 : 0xB800; }
// Tests: what an EGA answers to the BH query (0 colour, 1 monochrome monitor).
void VideoSetEgaMonochromeMonitor(bool mono);
// Tests: make the BIOS report this cursor shape on function 03h.
void VideoSetReportedCursorShape(uint16_t shape);
