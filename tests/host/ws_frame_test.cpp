// WebSocket frames against RFC 6455's own examples, the length forms at
// their edges, frames split across reads, and the frames a client may not
// send.
#include "host/ws_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loopback_client.h"

namespace {

using ws::ReadStatus;

// The values come as int, since a list of char would not take constants above 0x7F without a cast.
// Each is cut to one byte here.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += char(x);
  return s;
}

TEST(WsFrame, ReadsAndWritesTheRfcExamples) {
  // Section 5.7: a masked "Hello" from a client, an unmasked one and a
  // ping from a server, and the 256-byte and 64 KiB length forms.
  ws::Frame f;
  uint16_t code = 0;
  // 0x81 is FIN with the text opcode, 0x85 the mask bit with length 5, and four mask bytes follow.
  // The payload is XORed with them in turn: 0x7f ^ 0x37 = 0x48, an H, and the fifth byte uses the
  // first mask byte again, 0x58 ^ 0x37 = 0x6f, an o.
  std::string masked = Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
  ASSERT_EQ(ws::ReadFrame(masked, 65536, f, code), ReadStatus::Frame);
  EXPECT_EQ(f.opcode, ws::kText);
  EXPECT_EQ(f.payload, "Hello");
  // The size covers the whole frame, 2 + 4 + 5 = 11 bytes, and is what a reader has to drop from
  // its buffer.
  EXPECT_EQ(f.size, masked.size());

  std::string out;
  ws::AppendFrame(out, ws::kText, "Hello");
  EXPECT_EQ(out, Bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
  // The writers append to what is there, so the buffer is emptied before each example.
  out.clear();
  ws::AppendFrame(out, ws::kPing, "Hello");
  EXPECT_EQ(out, Bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
  out.clear();
  // Lengths from 126 on follow a marker, high byte first: 0x7E with two bytes for 256, and 0x7F
  // with eight for 65536.
  ws::AppendFrameHeader(out, ws::kBinary, 256);
  EXPECT_EQ(out, Bytes({0x82, 0x7E, 0x01, 0x00}));
  out.clear();
  ws::AppendFrameHeader(out, ws::kBinary, 65536);
  EXPECT_EQ(out, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(WsFrame, LengthFormsAtTheirEdges) {
  struct Case {
    size_t length;
    size_t header;  // the client's, mask included
  };
  // A client's header is 2 bytes, the longer length if any, and 4 of mask: 2 + 4 = 6, 2 + 2 + 4 =
  // 8, 2 + 8 + 4 = 14. The lengths are the last and first of each form. 65536 is also exactly the
  // limit given to ReadFrame, so it has to be taken.
  const std::vector<Case> cases = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}};
  for (const Case& c : cases) {
    std::string payload(c.length, '\0');
    // Neighbouring bytes differ, so a mask applied out of step or a shifted payload shows up,
    // which a payload of equal bytes could hide.
    for (size_t i = 0; i < c.length; ++i) payload[i] = char(i * 31 + 7);
    std::string frame = wsclient::MaskedFrame(ws::kBinary, payload);
    // This checks the test's own client first; a wrong header form there would make the rest
    // meaningless.
    ASSERT_EQ(frame.size(), c.header + c.length) << c.length;
    ws::Frame f;
    uint16_t code = 0;
    ASSERT_EQ(ws::ReadFrame(frame, 65536, f, code), ReadStatus::Frame) << c.length;
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 64 KiB of payload.
    EXPECT_TRUE(f.payload == payload) << c.length;
    // The server's header for the same length reads back the same way.
    std::string out;
    ws::AppendFrame(out, ws::kBinary, payload);
    std::vector<wsclient::ServerFrame> back = wsclient::TakeFrames(out);
    ASSERT_EQ(back.size(), 1u) << c.length;
    EXPECT_TRUE(back[0].payload == payload) << c.length;
    EXPECT_TRUE(out.empty());
  }
  // One byte over the limit is refused from its header alone.
  std::string tooBig = wsclient::MaskedFrame(ws::kBinary, std::string(65537, 'x'));
  ws::Frame f;
  uint16_t code = 0;
  // The first 10 bytes are the two of the header and the eight of the length, with neither mask
  // nor payload. Answering Error already here means that the reader need not gather a payload it
  // will refuse.
  EXPECT_EQ(ws::ReadFrame(std::string_view(tooBig).substr(0, 10), 65536, f, code), ReadStatus::Error);
  EXPECT_EQ(code, ws::kCloseTooBig);
}

TEST(WsFrame, AFrameSplitAcrossReadsIsIncompleteUntilItsLastByte) {
  // The three lengths use the three length forms, and the limit of 1 << 20 leaves room for the
  // longest.
  for (size_t length : {5u, 300u, 70000u}) {
    std::string frame = wsclient::MaskedFrame(ws::kBinary, std::string(length, 'q'));
    frame += wsclient::MaskedFrame(ws::kPing, "p");  // the next frame right behind it
    // The ping behind it takes 2 + 4 + 1 = 7 bytes, so this is the size of the first frame.
    size_t first = frame.size() - 7;
    ws::Frame f;
    uint16_t code = 0;
    // Single steps up to 20 cut at every place in the longest header, which has 14 bytes. After
    // that steps of 997 sample the payload, as trying all 70000 cuts would gain little.
    for (size_t cut = 0; cut < first; cut += cut < 20 ? 1 : 997)
      ASSERT_EQ(ws::ReadFrame(std::string_view(frame).substr(0, cut), 1 << 20, f, code), ReadStatus::Incomplete)
          << length << " cut at " << cut;
    ASSERT_EQ(ws::ReadFrame(frame, 1 << 20, f, code), ReadStatus::Frame);
    EXPECT_EQ(f.size, first);
    EXPECT_EQ(f.payload, std::string(length, 'q'));
    // The second read starts at the size the first one gave, which shows that the ping was neither
    // eaten nor mixed into the first payload.
    ASSERT_EQ(ws::ReadFrame(std::string_view(frame).substr(first), 1 << 20, f, code), ReadStatus::Frame);
    EXPECT_EQ(f.opcode, ws::kPing);
  }
}

TEST(WsFrame, CloseAndControlFrames) {
  ws::Frame f;
  uint16_t code = 0;
  // The payload of a close is a code with its high byte first, 0x03E8 = 1000, and then a reason as
  // text.
  std::string close = wsclient::MaskedFrame(ws::kClose, Bytes({0x03, 0xE8}) + "bye");
  ASSERT_EQ(ws::ReadFrame(close, 65536, f, code), ReadStatus::Frame);
  uint16_t given = 0;
  ASSERT_TRUE(ws::CloseCode(f.payload, given));
  EXPECT_EQ(given, 1000);
  // A close without a payload is allowed and gives 1005, which means that no code was sent. That
  // number may not itself appear in a frame, as the refusals below show.
  EXPECT_TRUE(ws::CloseCode("", given));
  EXPECT_EQ(given, 1005);

  std::string out;
  ws::AppendClose(out, ws::kCloseProtocolError);
  EXPECT_EQ(out, Bytes({0x88, 0x02, 0x03, 0xEA}));

  // 125 bytes is the most a control frame may carry; the table of refusals has 126.
  std::string ping = wsclient::MaskedFrame(ws::kPing, std::string(125, 'p'));
  ASSERT_EQ(ws::ReadFrame(ping, 65536, f, code), ReadStatus::Frame);
  EXPECT_EQ(f.payload.size(), 125u);
}

TEST(WsFrame, RefusesWhatAClientMayNotSend) {
  const uint8_t mask[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::string frame;
    uint16_t code;
  };
  // To take the mask away, its bit is cleared, 0x83 & 0x7F = 0x03, and the four mask bytes behind
  // the header are removed. The frame is still complete, so only the missing mask can be the
  // reason.
  std::string unmasked = wsclient::MaskedFrame(ws::kBinary, "abc", mask);
  unmasked[1] = char(unmasked[1] & 0x7F);
  unmasked.erase(2, 4);
  std::string reserved = wsclient::MaskedFrame(ws::kBinary, "abc", mask);
  reserved[0] = char(reserved[0] | 0x40);
  // A length of 5 fits in the header's seven bits, so writing it in the 16-bit form is refused.
  std::string longForm = Bytes({0x82, 0xFE, 0x00, 0x05, 1, 2, 3, 4}) + "abcde";
  // This length is also far over the limit, yet the expected code is the protocol error: the top
  // bit has to be checked before the size.
  std::string hugeForm = Bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4});
  // The last argument of MaskedFrame, when false, leaves FIN off, which a control frame may not
  // do. A close of one byte holds half a code, and 0x03ED is 1005.
  const std::vector<Case> cases = {
      {"unmasked", unmasked, ws::kCloseProtocolError},
      {"reserved bit", reserved, ws::kCloseProtocolError},
      {"unknown opcode", wsclient::MaskedFrame(0x3, "ab", mask), ws::kCloseProtocolError},
      {"fragmented ping", wsclient::MaskedFrame(ws::kPing, "ab", mask, false), ws::kCloseProtocolError},
      {"ping over 125", wsclient::MaskedFrame(ws::kPing, std::string(126, 'p'), mask), ws::kCloseProtocolError},
      {"16-bit length under 126", longForm, ws::kCloseProtocolError},
      {"64-bit length with its top bit", hugeForm, ws::kCloseProtocolError},
      {"close of one byte", wsclient::MaskedFrame(ws::kClose, "x", mask), ws::kCloseProtocolError},
      {"close with code 1005", wsclient::MaskedFrame(ws::kClose, Bytes({0x03, 0xED}), mask),
       ws::kCloseProtocolError},
  };
  for (const Case& c : cases) {
    ws::Frame f;
    uint16_t code = 0;
    EXPECT_EQ(ws::ReadFrame(c.frame, 65536, f, code), ReadStatus::Error) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

// A message in fragments, with control frames between them, is read in
// order; a continuation without its message, a message inside another, or
// fragments over the limit together are refused.
TEST(WsFrame, MessagesInFragments) {
  // refusedAt is the index of the first frame not taken. For a row that is taken whole it equals
  // the number of frames, and its code is not looked at.
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, bool>> frames;  // opcode, FIN
    size_t refusedAt;                              // frames.size(): all taken
    uint16_t code;
  };
  // Each frame carries 5 bytes against a limit of 15. Three fragments make exactly 15 and pass; in
  // the last row the fourth would make 20, so it is refused at index 3 although each fragment is
  // small.
  const std::vector<Case> cases = {
      {"whole", {{ws::kBinary, true}, {ws::kText, true}}, 2, 0},
      {"three fragments", {{ws::kText, false}, {ws::kContinuation, false}, {ws::kContinuation, true}}, 3, 0},
      {"then another", {{ws::kBinary, false}, {ws::kContinuation, true}, {ws::kBinary, true}}, 3, 0},
      {"continuation first", {{ws::kContinuation, true}}, 0, ws::kCloseProtocolError},
      {"message inside a message", {{ws::kBinary, false}, {ws::kText, true}}, 1, ws::kCloseProtocolError},
      {"continuation after the end", {{ws::kBinary, true}, {ws::kContinuation, true}}, 1, ws::kCloseProtocolError},
      {"over the limit together",
       {{ws::kBinary, false}, {ws::kContinuation, false}, {ws::kContinuation, false}, {ws::kContinuation, true}},
       3,
       ws::kCloseTooBig},
  };
  for (const Case& c : cases) {
    // The object remembers an open message and its length from one Take() to the next, so each row
    // needs its own.
    ws::Messages messages(15);
    size_t at = 0;
    uint16_t code = 0;
    // The index is declared outside the loop because it is still needed after the break.
    for (; at < c.frames.size(); ++at) {
      ws::Frame f;
      f.opcode = c.frames[at].first;
      f.fin = c.frames[at].second;
      f.payload = "12345";
      if (!messages.Take(f, code)) break;
    }
    EXPECT_EQ(at, c.refusedAt) << c.what;
    if (at < c.frames.size()) {
      EXPECT_EQ(code, c.code) << c.what;
    }
  }
  // The reader gives each fragment with its FIN.
  const uint8_t mask[4] = {1, 2, 3, 4};
  ws::Frame f;
  uint16_t code = 0;
  ASSERT_EQ(ws::ReadFrame(wsclient::MaskedFrame(ws::kText, "ab", mask, false), 65536, f, code), ReadStatus::Frame);
  EXPECT_FALSE(f.fin);
  // ReadFrame judges each frame alone and takes a continuation without asking what came before;
  // the order is checked by Messages.
  ASSERT_EQ(ws::ReadFrame(wsclient::MaskedFrame(ws::kContinuation, "cd", mask), 65536, f, code), ReadStatus::Frame);
  EXPECT_TRUE(f.fin);
  EXPECT_EQ(f.opcode, ws::kContinuation);
  EXPECT_EQ(f.payload, "cd");
}

}  // namespace
