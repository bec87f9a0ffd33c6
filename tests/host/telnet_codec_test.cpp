// The telnet codec: negotiation, CR rules, IAC escaping, split sequences.
#include "host/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Drives a TelnetCodec with bytes as a telnet client would send them and compares what it passes
// on as data with what it answers. Decode appends the caller's keys to one string, while Start,
// Encode and the codec's own replies all write to the output string given to the constructor. Most
// tests are tables: a case lists its reads, and one codec takes them in order, so state left by a
// split sequence must carry over to the next read. Tests of the dialogue call Start first and
// clear the output, leaving the replies alone to compare.
constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';

// Builds the string from a counted list, so option code 0 and other zero bytes stay in it. A plain
// literal converted to std::string would end at the first zero.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;  // as the bytes arrive, read by read
  std::string data;                // what reaches the port
  std::string replies;             // what the codec answers
};

// Start alone must write all seven three-byte requests, in this order. Negotiation isn't done yet,
// because no answer has been decoded.
TEST(TelnetCodec, OpeningOffersEchoSuppressGoAheadAndBinaryAndAsksWhoCalls) {
  std::string out;
  TelnetCodec codec(out);
  codec.Start();
  EXPECT_EQ(out, S({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 24, IAC, WILL, 42}));
  EXPECT_FALSE(codec.NegotiationDone());
}

// Start is not called here, so even option 24, which the opening asks about, is refused when the
// client brings it up. A command between CR and LF breaks the pair: CR, IAC F7h, LF gives CR,
// backspace, LF, with the LF kept. Two F6h commands in one read get one "[Yes]", and a third in
// the next read gets another.
TEST(TelnetCodec, DecodesAsTheTable) {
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
      {"break, interrupt and abort output are dropped", {S({'a', IAC, '\xf3', IAC, '\xf4', 'b', IAC, '\xf5'})}, "ab", ""},
      {"erase character is backspace", {S({'a', IAC, '\xf7', 'b'})}, "a\bb", ""},
      {"erase character after CR", {S({'\r', IAC, '\xf7', '\n'})}, "\r\b\n", ""},
      {"are you there is answered once a read", {S({IAC, '\xf6', IAC, '\xf6'}), S({'a', IAC, '\xf6'})}, "a",
       "\r\n[Yes]\r\n\r\n[Yes]\r\n"},
      {"8-bit bytes pass", {"\x80\xb3\xcd\xfe"}, "\x80\xb3\xcd\xfe", ""},
  };
  for (const DecodeCase& c : cases) {
    std::string out, data;
    // A fresh codec for each case, so a CR or IAC left pending by one case can't change the next.
    TelnetCodec codec(out);
    // All reads of a case go through the same codec and add to the same data: "a\r" and then NUL,
    // 'b' must come out as "a\rb", which works only if the CR is remembered between calls.
    for (const std::string& r : c.reads) {
      codec.Decode(reinterpret_cast<const uint8_t*>(r.data()), r.size(), data);
    }
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(out, c.replies) << c.name;
  }
}

// However long a subnegotiation runs, none of it comes through as typed
// keys, in one read or in many; what follows its IAC SE does.
TEST(TelnetCodec, ASubnegotiationOfAnyLengthIsDroppedWhole) {
  const std::string body(100000, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    // The bytes outside the subnegotiation. With no IAC SE at the end, "typed" still belongs to
    // it, so just the "a" sent before it is left.
    std::string data;
  } cases[] = {
      {"100,000 bytes", S({'a', IAC, SB, 24}) + body + S({IAC, SE, 'b'}), "ab"},
      {"IAC IAC inside does not end it", S({'a', IAC, SB, 24}) + body + S({IAC, IAC}) + body + S({IAC, SE, 'b'}), "ab"},
      {"no SE: the rest is its", S({'a', IAC, SB, 24}) + body + "typed", "a"},
      {"one just short of the cut", S({'a', IAC, SB, 31}) + std::string(4000, 'y') + S({IAC, SE, 'b'}), "ab"},
      {"two long ones in a row", S({IAC, SB, 24}) + body + S({IAC, SE, 'c', IAC, SB, 42}) + body + S({IAC, SE, 'd'}),
       "cd"},
  };
  for (const Case& c : cases) {
    // Reads of one byte split every IAC pair, 4096 puts the read edges inside the long bodies, and
    // the full size hands over everything in one call. The result must be the same for all three.
    for (size_t chunk : {size_t(1), size_t(4096), c.bytes.size()}) {
      std::string out, data;
      TelnetCodec codec(out);
      for (size_t at = 0; at < c.bytes.size(); at += chunk) {
        // The last read may be shorter than the chunk.
        size_t n = std::min(chunk, c.bytes.size() - at);
        codec.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data() + at), n, data);
      }
      EXPECT_EQ(data, c.data) << c.name << ", reads of " << chunk;
      EXPECT_EQ(out, "") << c.name << ", reads of " << chunk;
    }
  }
}

// Eight bytes with three IACs become eleven. CR, NUL and LF go out as they are: the encoder adds
// no NUL after a CR, unlike the pairs the decoder folds.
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
  // Drops the opening, so the comparison below sees just what the client's answers bring about.
  out.clear();
  // The first five answers agree to options 1, 3 and 0 and get no reply. Options 31 and 5 were not
  // in the opening, so they are refused with DONT and WONT.
  const std::string reply = S({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 24,
                               IAC, WILL, 31, IAC, DO, 5});
  codec.Decode(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), data);
  // WILL TTYPE is taken up with the first question.
  EXPECT_EQ(out, S({IAC, SB, 24, 1, IAC, SE, IAC, DONT, 31, IAC, WONT, 5}));
  EXPECT_EQ(data, "");
}

// A client's answers to the opening, read by read, and what it is taken for.
struct Dialogue {
  const char* name;
  std::vector<std::string> reads;
  // The types the codec keeps, in the order they came, without the repeat that ends the list.
  std::vector<std::string> types;
  TelnetCodec::AgreedCharset charset;
  // True once both questions are settled, the terminal type and the character set. After a good
  // type that is neither a repeat nor decisive, the codec asks again and is still waiting, so this
  // stays false.
  bool done;
  std::string replies;  // after the opening
};

// The 0 after option 24 marks an answer, as against the 1 in kSend, which asks. The name goes in
// without doubling IAC, so it must not contain FFh.
std::string TypeIs(const std::string& name) { return S({IAC, SB, 24, 0}) + name + S({IAC, SE}); }
// Kind 1 is a REQUEST, 2 accepts a character set and 3 rejects the lot. In a REQUEST the first
// character of the text is the separator between the names, so " KOI8-R UTF-8" is split at spaces.
std::string CharsetSb(char kind, const std::string& text) { return S({IAC, SB, 42, kind}) + text + S({IAC, SE}); }
const std::string kSend = S({IAC, SB, 24, 1, IAC, SE});
// The codec's own REQUEST, due when the client agrees to option 42 with DO.
const std::string kRequest = S({IAC, SB, 42, 1}) + ";UTF-8;IBM437;CP437" + S({IAC, SE});
const std::string kRefuseAll = S({IAC, WONT, 24, IAC, DONT, 42});

// Stands in for the rule that says which type is good enough to stop asking. With "foo" and then
// "ansi" the codec sends two questions; without this rule "ansi" would bring a third.
bool SettlesIt(std::string_view type) { return type == "ansi" || type == "xterm"; }

// A repeated type ends the list whatever its case: "foo", "bar", "FOO" takes three questions and
// keeps two types. A client's REQUEST is answered once: after the rejection, a second one offering
// UTF-8 gets no reply and leaves the charset at None.
TEST(TelnetCodec, AsksForTerminalTypesAndTheCharacterSet) {
  using C = TelnetCodec::AgreedCharset;
  // The longest name that is taken. One more character makes it 65, which is ignored without a new
  // question.
  const std::string longName(64, 'x');
  const std::vector<Dialogue> cases = {
      {"refuses both", {kRefuseAll}, {}, C::None, true, ""},
      {"one type, repeated when asked again",
       {S({IAC, WILL, 24, IAC, DONT, 42}), TypeIs("vt52"), TypeIs("vt52")},
       {"vt52"}, C::None, true, kSend + kSend},
      {"cycles until the list starts over",
       {S({IAC, WILL, 24, IAC, DONT, 42}), TypeIs("foo"), TypeIs("bar"), TypeIs("FOO")},
       {"foo", "bar"}, C::None, true, kSend + kSend + kSend},
      {"a settling type ends the questions",
       {S({IAC, WILL, 24, IAC, DONT, 42}), TypeIs("foo"), TypeIs("ansi")},
       {"foo", "ansi"}, C::None, true, kSend + kSend},
      {"CHARSET accepted as UTF-8", {S({IAC, WONT, 24, IAC, DO, 42}), CharsetSb(2, "utf-8")}, {}, C::Utf8, true,
       kRequest},
      {"CHARSET accepted as the PC's", {S({IAC, WONT, 24, IAC, DO, 42}), CharsetSb(2, "IBM437")}, {}, C::Pc, true,
       kRequest},
      {"CHARSET rejected", {S({IAC, WONT, 24, IAC, DO, 42}), CharsetSb(3, "")}, {}, C::None, true, kRequest},
      {"the client's own REQUEST with UTF-8 in it",
       {S({IAC, WONT, 24, IAC, DONT, 42, IAC, WILL, 42}), CharsetSb(1, " KOI8-R UTF-8 ISO-8859-1")},
       {}, C::Utf8, true, S({IAC, DO, 42}) + CharsetSb(2, "UTF-8")},
      {"the client's REQUEST with nothing we speak",
       {S({IAC, WONT, 24, IAC, DONT, 42, IAC, WILL, 42}), CharsetSb(1, ";KOI8-R"), CharsetSb(1, ";UTF-8")},
       {}, C::None, true, S({IAC, DO, 42}) + CharsetSb(3, "")},
      {"the client's REQUEST while ours is out is not answered",
       {S({IAC, WONT, 24, IAC, DO, 42}), CharsetSb(1, ";UTF-8"), CharsetSb(2, "UTF-8")},
       {}, C::Utf8, true, kRequest},
      // Bad answers: ignored, never data, never a reply.
      {"a type of 64 bytes is taken, 65 ignored",
       {S({IAC, WILL, 24, IAC, DONT, 42}), TypeIs(longName + "y"), TypeIs(longName)},
       {longName}, C::None, false, kSend + kSend},
      {"a type with control bytes ends the questions",
       {S({IAC, WILL, 24, IAC, DONT, 42}), TypeIs("xt\x1b[2Jerm")}, {}, C::None, true, kSend},
      {"types nobody asked for are ignored, however many",
       {S({IAC, WONT, 24, IAC, DONT, 42}), TypeIs("xterm") + TypeIs("ansi") + TypeIs("a") + TypeIs("b")},
       {}, C::None, true, ""},
      {"answers to a REQUEST never sent are ignored",
       {S({IAC, WONT, 24, IAC, DONT, 42}), CharsetSb(2, "UTF-8")}, {}, C::None, true, ""},
      {"no answer at all", {S({'h', 'i'})}, {}, C::None, false, ""},
  };
  for (const Dialogue& c : cases) {
    std::string out, data;
    TelnetCodec codec(out);
    codec.SetDecisiveType(SettlesIt);
    codec.Start();
    out.clear();
    for (const std::string& r : c.reads) codec.Decode(reinterpret_cast<const uint8_t*>(r.data()), r.size(), data);
    EXPECT_EQ(codec.TerminalTypes(), c.types) << c.name;
    EXPECT_EQ(codec.Charset(), c.charset) << c.name;
    EXPECT_EQ(codec.NegotiationDone(), c.done) << c.name;
    EXPECT_EQ(out, c.replies) << c.name;
    // The name is made a std::string because comparing two char pointers would compare addresses.
    // In that one case the client types "hi"; the others send negotiation alone, so no byte may
    // reach data.
    EXPECT_EQ(data, std::string(c.name) == "no answer at all" ? "hi" : "") << c.name;
  }
}

TEST(TelnetCodec, AskedNoMoreThanEightTypes) {
  std::string out, data;
  TelnetCodec codec(out);
  codec.Start();
  // DONT 42 settles the character set at once, so NegotiationDone below depends on the types
  // alone.
  std::string r = S({IAC, WILL, 24, IAC, DONT, 42});
  // Each name is different, so no repeat can end the questions and it takes the limit of eight to
  // do so. The other 4992 answers arrive in the same read and must be dropped, neither kept as
  // types nor passed on as keys.
  for (int i = 0; i < 5000; ++i) r += TypeIs("t" + std::to_string(i));
  codec.Decode(reinterpret_cast<const uint8_t*>(r.data()), r.size(), data);
  EXPECT_EQ(codec.TerminalTypes().size(), 8u);
  EXPECT_TRUE(codec.NegotiationDone());
  EXPECT_EQ(data, "");
}

}  // namespace
