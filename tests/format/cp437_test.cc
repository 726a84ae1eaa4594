/*
 * Checks the code page 437 tables from both ends: bytes to UTF-8 glyphs and code points, and code
 * points back to bytes. Spot values come first, then sweeps over the byte range, and last whole
 * strings, which must equal their glyphs joined in order.
 */
#include "format/cp437.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

TEST(Cp437, GlyphsOfNotableBytes) {
  struct Case {
    unsigned char byte;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},      {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {'A', "A"},  {0x7E, "~"}, {0x7F, "⌂"},      {0x82, "é"},
      {0xAF, "»"}, {0xB2, "▓"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"},      {0xC8, "╚"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Glyph(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437, NoByteReachesTheTerminalAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    for (const char c : cp437Glyph(static_cast<unsigned char>(b))) {
      // Where char is signed, a UTF-8 byte such as 0xE2 would be negative and wrongly count as
      // below 0x20.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b;
    }
    // C1 controls (U+0080 to U+009F) are escape sequences on some terminals too.
    const char32_t glyph = cp437ToCodePoint(static_cast<unsigned char>(b));
    // Tested on the code point, since UTF-8 continuation bytes may lie in 0x80 to 0x9F. Byte 0xFF
    // gives U+00A0, just past the range.
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0) << "byte " << b;
  }
}

TEST(Cp437, EveryByteButZeroComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(codePointToCp437(cp437ToCodePoint(byte)), byte) << b;
  }
  // Bytes 0x00 and 0x20 both draw a blank, so the way back can give only one of them.
  EXPECT_EQ(codePointToCp437(U' '), 0x20);
  EXPECT_EQ(codePointToCp437(U'€'), std::nullopt);
  EXPECT_EQ(codePointToCp437(U'ё'), std::nullopt);
}

TEST(Cp437, TextConvertsByteByByte) {
  EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB caf\x82"), "╔═╗ café");
  EXPECT_EQ(cp437ToUtf8(""), "");
  // Every byte, in glyphs of one, two and three bytes side by side.
  std::string every;
  std::string glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    // The first byte added is NUL, so the conversion must go by the string's length.
    every += static_cast<char>(byte);
    glyphs += cp437Glyph(static_cast<unsigned char>(byte));
  }
  EXPECT_EQ(cp437ToUtf8(every), glyphs);
}

}  // namespace
}  // namespace kelvora
