// Code page 437 and Unicode, both ways. Every one of the 256 bytes has a printable glyph,
// control bytes included (0x01 is ☺, 0x7F is ⌂), so no stored byte ever reaches a terminal as a
// control character; byte 0 is drawn as a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

char32_t cp437ToCodePoint(unsigned char byte);
// The UTF-8 form of a byte's glyph.
std::string_view cp437Glyph(unsigned char byte);
std::string cp437ToUtf8(std::string_view text);
// The byte whose glyph is `codePoint`, if code page 437 has one.
std::optional<unsigned char> codePointToCp437(char32_t codePoint);
// UTF-8 text as code page 437 bytes; a character the code page lacks, a control character and
// a byte that is not UTF-8 each become '?'.
std::string utf8ToCp437(std::string_view text);

}  // namespace kelvora
