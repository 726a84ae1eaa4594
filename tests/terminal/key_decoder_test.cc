/*
 * Checks how decodeKey turns the front of a byte stream into one key. The result tells the key,
 * how many bytes it used and whether it was complete; the second argument says that no more bytes
 * will come, which forces a decision on a partial key. A caller removes the used bytes and decodes
 * again, so a wrong count would turn the rest of a sequence into separate keys, some of which are
 * commands.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvora {
namespace {

// Braces make a string of two characters here, a zero and the scan code, whereas Key(1, c) with
// parentheses makes one character.
Key extended(int scanCode) {
  return Key{'\0', static_cast<char>(scanCode)};
}

// Decodes a whole byte stream the way the terminal does, with no more bytes to come.
std::vector<Key> decodeAll(std::string_view bytes) {
  // The bytes are first decoded as if more could follow, and only an incomplete result is forced.
  // The loop ends because each key uses at least one byte.
  std::vector<Key> keys;
  while (!bytes.empty()) {
    DecodedKey decoded = decodeKey(bytes, false);
    if (!decoded.complete) decoded = decodeKey(bytes, true);
    keys.push_back(decoded.key);
    bytes.remove_prefix(decoded.used);
  }
  return keys;
}

TEST(KeyDecoder, KnownSequencesBecomeScanCodes) {
  struct Case {
    std::string_view bytes;
    int scanCode;
  };
  // Every arrow, in both forms, since the arrows are commands; a few of each other form.
  const Case cases[] = {
      {"\x1b[A", 72},   {"\x1b[B", 80},    {"\x1b[C", 77}, {"\x1b[D", 75},  {"\x1bOA", 72},
      {"\x1bOB", 80},   {"\x1bOC", 77},    {"\x1bOD", 75}, {"\x1b[H", 71},  {"\x1bOF", 79},
      {"\x1b[1~", 71},  {"\x1b[3~", 83},   {"\x1bOP", 59}, {"\x1b[[A", 59}, {"\x1b[[E", 63},
      {"\x1b[15~", 63}, {"\x1b[24~", 134},
  };
  for (const Case& c : cases) {
    const DecodedKey decoded = decodeKey(c.bytes, false);
    EXPECT_TRUE(decoded.complete) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.key, extended(c.scanCode)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.used, c.bytes.size()) << testing::PrintToString(c.bytes);
  }
}

// Enter and Backspace each arrive as either of two bytes and come out as one code, 13 or 8. UTF-8
// characters become their single code page 437 byte, or a question mark where there is none. The
// zero byte needs an explicit length, since a plain literal would give an empty view.
TEST(KeyDecoder, OrdinaryBytes) {
  struct Case {
    std::string_view bytes;
    Key key;
  };
  const Case cases[] = {
      {"q", "q"},
      {"M", "M"},
      {"5", "5"},
      {"\r", Key(1, 13)},
      {"\n", Key(1, 13)},
      {"\x7f", Key(1, 8)},
      {"\b", Key(1, 8)},
      {std::string_view("\0", 1), Key(1, '\0')},  // Ctrl-Space is a key, not an extended prefix
      {"\x01", Key(1, 1)},
      {"\xc3\xa9", "\x82"},      // é
      {"\xe2\x96\x93", "\xb2"},  // ▓
      {"\xe2\x82\xac", "?"},     // € is not in the code page
      {"\xe2\x99\xaa", "?"},     // ♪ shares its byte with Enter, so typing it must not end a line
      {"\xff", "?"},             // not UTF-8 at all
  };
  for (const Case& c : cases) {
    const DecodedKey decoded = decodeKey(c.bytes, false);
    EXPECT_TRUE(decoded.complete) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.used, c.bytes.size()) << testing::PrintToString(c.bytes);
  }
}

// Each input is the start of a longer valid key, such as \x1b[[ before the A of F1, or two of the
// three bytes of ▓.
TEST(KeyDecoder, IncompleteKeysWaitForTheRest) {
  for (const std::string_view bytes :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[15", "\x1b[[", "\xc3", "\xe2\x96"}) {
    EXPECT_FALSE(decodeKey(bytes, false).complete) << testing::PrintToString(bytes);
  }
}

// The whole buffer is passed again after each new byte, because an incomplete result uses nothing
// up.
TEST(KeyDecoder, ASequenceSplitAcrossReadsIsJoined) {
  std::string arrived = "\x1b";
  EXPECT_FALSE(decodeKey(arrived, false).complete);
  arrived += "[";
  EXPECT_FALSE(decodeKey(arrived, false).complete);
  arrived += "B";
  const DecodedKey decoded = decodeKey(arrived, false);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.key, KEY_DOWN);
}

// A lone Escape is the Escape key, but one with a sequence begun behind it is unknown. All the
// bytes count as used, so nothing is left to be read as typing.
TEST(KeyDecoder, WhenNothingMoreComesAPartialKeyIsResolved) {
  struct Case {
    std::string_view bytes;
    Key key;
  };
  const Case cases[] = {
      {"\x1b", Key(1, 27)},
      {"\x1b[", KEY_UNKNOWN},
      {"\x1b[15", KEY_UNKNOWN},
      {"\xc3", "?"},
  };
  for (const Case& c : cases) {
    const DecodedKey decoded = decodeKey(c.bytes, true);
    EXPECT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.used, c.bytes.size());
  }
}

TEST(KeyDecoder, UnknownSequencesAreOneKeyThatMatchesNothing) {
  struct Case {
    std::string_view bytes;
    std::vector<Key> keys;
  };
  // In the last two cases a control byte cuts a sequence short and is not swallowed by it: the
  // second Escape starts the up arrow, and the carriage return is still Enter.
  const Case cases[] = {
      {"\x1b[1;5A", {KEY_UNKNOWN}},          // Ctrl-Up
      {"\x1b[Z", {KEY_UNKNOWN}},             // Shift-Tab
      {"\x1b[200~q", {KEY_UNKNOWN, "q"}},    // a paste start marker, then the text
      {"\x1bq", {KEY_UNKNOWN}},              // Alt-q is not q
      {"\x1b\x1b[A", {Key(1, 27), KEY_UP}},  // Escape, then the up arrow
      {"\x1b[\rq", {KEY_UNKNOWN, Key(1, 13), "q"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, TypedAheadKeysComeOutInOrder) {
  const std::vector<Key> expected{"3", "a", extended(80), Key(1, 13), extended(77), "q"};
  EXPECT_EQ(decodeAll("3a\x1b[B\r\x1bOCq"), expected);
}

// A carriage return takes a directly following line feed with it, while two carriage returns are
// two Enters: the input holds four line ends and gives four.
TEST(KeyDecoder, LineEndsOfPipedInputAreOneEnterEach) {
  const Key enter(1, 13);
  EXPECT_EQ(decodeAll("a\r\nb\nc\r\r"),
            (std::vector<Key>{"a", enter, "b", enter, "c", enter, enter}));
}

// Length does not end a sequence: 100 digits after the two opening bytes stay incomplete until a
// final byte comes, and when forced all 102 bytes are used.
TEST(KeyDecoder, ALongSequenceIsOneKeyHoweverItArrives) {
  const std::string parameters(100, '1');
  EXPECT_EQ(decodeAll("\x1b[" + parameters + "m3"), (std::vector<Key>{KEY_UNKNOWN, "3"}));
  EXPECT_FALSE(decodeKey("\x1b[" + parameters, false).complete);
  const DecodedKey cut = decodeKey("\x1b[" + parameters, true);
  EXPECT_EQ(cut.key, KEY_UNKNOWN);
  EXPECT_EQ(cut.used, parameters.size() + 2) << "no digit is left over to run as a command";
}

}  // namespace
}  // namespace kelvora
