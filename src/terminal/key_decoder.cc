#include "terminal/key_decoder.h"

#include <array>

#include "format/cp437.h"

namespace kelvora {

namespace {

constexpr char ESC = 0x1B;

struct Sequence {
  std::string_view bytes;  // what follows ESC
  unsigned char scanCode;
};

// clang-format off
constexpr std::array<Sequence, 41> SEQUENCES{{
    {"[A", 72}, {"[B", 80}, {"[C", 77}, {"[D", 75},
    {"OA", 72}, {"OB", 80}, {"OC", 77}, {"OD", 75},
    {"[H", 71}, {"[F", 79}, {"OH", 71}, {"OF", 79},
    {"[1~", 71}, {"[7~", 71}, {"[4~", 79}, {"[8~", 79},
    {"[2~", 82}, {"[3~", 83}, {"[5~", 73}, {"[6~", 81},
    {"OP", 59}, {"OQ", 60}, {"OR", 61}, {"OS", 62},
    {"[[A", 59}, {"[[B", 60}, {"[[C", 61}, {"[[D", 62}, {"[[E", 63},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62},
    {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
    {"[23~", 133}, {"[24~", 134},
}};
// clang-format on

DecodedKey complete(Key key, std::size_t used) {
  return {true, std::move(key), used};
}
DecodedKey partial() {
  return {};
}

// Length of the escape sequence at the front of `bytes` (which starts with ESC), or 0 when the
// bytes so far are only its beginning.
std::size_t sequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  const char introducer = bytes[1];
  if (introducer == 'O') return bytes.size() >= 3 ? 3 : 0;
  if (introducer != '[') return 2;  // ESC and one character: Alt with that character
  // The Linux console sends F1 to F5 as ESC [ [ and one letter.
  if (bytes.size() >= 3 && bytes[2] == '[') return bytes.size() >= 4 ? 4 : 0;
  // A control sequence: parameter and intermediate bytes, then one final byte 0x40 to 0x7E.
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    if (c < 0x20 || c > 0x3F) return i;  // not part of any sequence: it ends before this byte
  }
  return 0;
}

DecodedKey decodeEscape(std::string_view bytes, bool timedOut) {
  // No sequence goes on with a control or non-ASCII byte: the Escape stood alone (ESC ESC is a
  // lone Escape, then whatever the second one starts).
  if (bytes.size() >= 2) {
    const auto next = static_cast<unsigned char>(bytes[1]);
    if (next < 0x20 || next > 0x7E) return complete(Key(1, ESC), 1);
  }
  std::size_t length = sequenceLength(bytes);
  if (length == 0) {
    // However long an unfinished sequence gets, it stays one key: cut short, its remaining
    // parameter bytes would arrive as digits, and digits are commands.
    if (!timedOut) return partial();
    if (bytes.size() == 1) return complete(Key(1, ESC), 1);
    length = bytes.size();
  }
  const std::string_view body = bytes.substr(1, length - 1);
  for (const Sequence& sequence : SEQUENCES) {
    if (sequence.bytes == body)
      return complete(Key{'\0', static_cast<char>(sequence.scanCode)}, length);
  }
  return complete(KEY_UNKNOWN, length);
}

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Key typedCharacter(char32_t codePoint) {
  const auto byte = codePointToCp437(codePoint);
  // A glyph that stands for a control byte (♪ is 13) must not pass for Enter or Backspace.
  if (!byte || *byte < 0x20 || *byte == 0x7F) return Key(1, '?');
  return Key(1, static_cast<char>(*byte));
}

DecodedKey decodeUtf8(std::string_view bytes, bool timedOut) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8Length(lead);
  if (length == 0) return complete(Key(1, '?'), 1);
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return timedOut ? complete(Key(1, '?'), i) : partial();
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return complete(Key(1, '?'), i);
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return complete(typedCharacter(codePoint), length);
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool timedOut) {
  if (bytes.empty()) return partial();
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == ESC) return decodeEscape(bytes, timedOut);
  // Piped input may end its lines in CR LF: one Enter, not two.
  if (bytes.starts_with("\r\n")) return complete(Key(1, KEY_ENTER), 2);
  if (first == '\r' || first == '\n') return complete(Key(1, KEY_ENTER), 1);
  if (first == 0x7F || first == 0x08) return complete(Key(1, KEY_BACKSPACE), 1);
  if (first >= 0x80) return decodeUtf8(bytes, timedOut);
  // Every other byte, NUL (Ctrl-Space) included, is a key of its own.
  return complete(Key(1, static_cast<char>(first)), 1);
}

}  // namespace kelvora
