/*
 * Turns raw bytes into text for a terminal by stepping through them one UTF-8 sequence at a time
 * and writing what does not decode, or is a control character, as hex escapes. Cutting to a
 * length, testing for unchanged text and printing a tree line's address rest on that one pass. A
 * tree line's name goes through the code page 437 conversion instead.
 */
#include "tool/catalogue/shown_text.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "format/cp437.h"
#include "format/records.h"

namespace kelvora {

namespace {

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that starts `text`, or 0 when none does. Overlong forms and
// surrogates are not UTF-8.
std::size_t sequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  // The range allowed for the second byte, narrower after four first bytes: E0 80 would be an
  // overlong form, ED A0 a surrogate, F0 80 overlong again and F4 90 past U+10FFFF. `text` must
  // hold at least one byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) return 0;
  }
  return length;
}

bool isControl(std::string_view sequence) {
  const auto first = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return first < 0x20 || first == 0x7F;
  // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls.
  return first == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string shownPath(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string shown;
  const auto escape = [&](unsigned char byte) {
    shown += "\\x";
    shown += HEX[byte >> 4];
    shown += HEX[byte & 0xF];
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = sequenceLength(bytes.substr(i));
    // A byte that starts no sequence is taken alone, so the loop always advances and can pick up a
    // valid sequence right after it.
    const std::string_view sequence = bytes.substr(i, std::max<std::size_t>(length, 1));
    if (length == 0 || isControl(sequence)) {
      for (const char c : sequence) escape(static_cast<unsigned char>(c));
    } else {
      shown += sequence;
    }
    i += sequence.size();
  }
  return shown;
}

std::string shownCut(std::string_view bytes, std::size_t most) {
  constexpr std::string_view ELLIPSIS = "...";
  // Escaping only lengthens, so the bytes past what could show need no escaping at all.
  const std::string shown = shownPath(bytes.substr(0, std::min(bytes.size(), most * 4 + 1)));
  std::size_t characters = 0;
  std::size_t end = 0;
  std::size_t cut = 0;
  while (end < shown.size()) {
    // Where the text ends if dots must follow: with `most` at 160 this is after 157 characters,
    // used only once a 161st turns up. An escaped byte counts as four characters.
    if (characters == most - std::min(most, ELLIPSIS.size())) cut = end;
    ++characters;
    end += std::max<std::size_t>(1, sequenceLength(std::string_view(shown).substr(end)));
    if (characters > most) return shown.substr(0, cut) + std::string(ELLIPSIS);
  }
  return shown;
}

bool shownExactly(std::string_view bytes) {
  return shownPath(bytes) == bytes;
}

void printTreeLine(std::ostream& out, std::size_t depth, std::string_view name,
                   std::string_view address, std::string_view note) {
  out << std::string(2 * depth, ' ') << cp437ToUtf8(withoutTrailingBlanks(name)) << "  "
      << shownPath(withoutTrailingBlanks(address));
  if (!note.empty()) out << "  (" << note << ')';
  out << '\n';
}

}  // namespace kelvora
