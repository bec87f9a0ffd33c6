// The telnet codec: negotiation, CR rules, IAC escaping, split sequences.
#include "modem/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';

// The length comes from the list, so a zero byte such as option 0 stays in the string, where a
// plain literal would end at it.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;  // as the bytes arrive, read by read
  std::string data;                // what reaches the port
  std::string replies;             // what the codec answers
};

// The offers are compared byte for byte, so their order counts too. Echo goes one way only: WILL 1
// has no matching DO 1.
TEST(TelnetCodec, OpeningOffersEchoSuppressGoAheadAndBinary) {
  std::string out;
  TelnetCodec codec(out);
  codec.Start();
  EXPECT_EQ(out, S({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0}));
}

TEST(TelnetCodec, DecodesAsTheTable) {
  // Rows with a NUL in a read give std::string an explicit length. In the CR CR LF row the first
  // CR stands alone and only the second takes the LF with it, leaving two CRs.
  const std::vector<DecodeCase> cases = {
      {"plain bytes", {"hello"}, "hello", ""},
      {"CR NUL is CR", {std::string("a\r\0b", 4)}, "a\rb", ""},
      {"CR LF is CR", {"a\r\nb"}, "a\rb", ""},
      {"lone CR stays", {"a\rb"}, "a\rb", ""},
      {"LF alone stays", {"a\nb"}, "a\nb", ""},
      {"CR CR LF", {"\r\r\n"}, "\r\r", ""},
      {"CR then NUL in the next read", {"a\r", std::string("\0b", 2)}, "a\rb", ""},
      {"CR then LF in the next read", {"a\r", "\nb"}, "a\rb", ""},
      {"IAC IAC is FFh", {S({'x', IAC, IAC, 'y'})}, "x\xffy", ""},
      {"IAC IAC split", {S({'x', IAC}), S({IAC, 'y'})}, "x\xffy", ""},
      {"unknown option asked of us is refused", {S({IAC, DO, 24})}, "", S({IAC, WONT, 24})},
      {"unknown option offered is refused", {S({IAC, WILL, 31})}, "", S({IAC, DONT, 31})},
      {"negotiation split over three reads", {S({'a', IAC}), S({WILL}), S({31, 'b'})}, "ab", S({IAC, DONT, 31})},
      {"client echo is refused", {S({IAC, WILL, 1})}, "", S({IAC, DONT, 1})},
      {"subnegotiation is not data", {S({'a', IAC, SB, 24, 0, 'V', 'T', IAC, SE, 'b'})}, "ab", ""},
      {"subnegotiation split", {S({'a', IAC, SB, 31, 0}), S({80, 0, 24, IAC}), S({SE, 'b'})}, "ab", ""},
      {"commands are dropped", {S({'a', IAC, '\xf6', 'b', IAC, '\xf3'})}, "ab", ""},
      {"8-bit bytes pass", {"\x80\xb3\xcd\xfe"}, "\x80\xb3\xcd\xfe", ""},
  };
  for (const DecodeCase& c : cases) {
    std::string out, data;
    // One codec takes all reads of a row, so a CR, IAC or open subnegotiation left at the end of
    // one read must carry into the next; a new one per row keeps that state from leaking.
    TelnetCodec codec(out);
    for (const std::string& r : c.reads) {
      // Decode must append to data: "a\r" and then NUL, "b" add up to "a\rb".
      codec.Decode(reinterpret_cast<const uint8_t*>(r.data()), r.size(), data);
    }
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(out, c.replies) << c.name;
  }
}

// Encode writes to the string given at construction, the same one that takes the negotiation
// replies. Eight bytes with three IACs become eleven, and CR, NUL and LF pass unchanged.
TEST(TelnetCodec, EncodeDoublesIacOnly) {
  std::string out;
  TelnetCodec codec(out);
  const std::string data = S({'a', IAC, 'b', IAC, IAC, '\r', '\0', '\n'});
  codec.Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_EQ(out, S({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC, '\r', '\0', '\n'}));
}

TEST(TelnetCodec, NegotiationAfterTheOffersIsQuiet) {
  // A typical client answers our offers with agreement: nothing more is said.
  std::string out, data;
  TelnetCodec codec(out);
  codec.Start();
  // The codec writes on into this same string, so emptying it leaves only what Decode adds.
  out.clear();
  const std::string reply = S({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 24,
                               IAC, WILL, 31, IAC, DO, 5});
  codec.Decode(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), data);
  // Options 1, 3 and 0 were offered, so agreement to them gets no reply, as answering it could go
  // round forever. The others are refused in order of arrival: WILL with DONT, DO with WONT.
  EXPECT_EQ(out, S({IAC, DONT, 24, IAC, DONT, 31, IAC, WONT, 5}));
  EXPECT_EQ(data, "");
}

}  // namespace
