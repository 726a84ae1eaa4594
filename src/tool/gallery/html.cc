/*
 * Rewrites text into the forms a page needs: character references for markup, UTF-8 for code page
 * 437 bytes, percent-encoding for URLs. Each function walks its input byte by byte into a new
 * string. textFromCp437 does not escape, so its result still has to pass htmlEscaped before it
 * enters a page.
 */
#include "tool/gallery/html.h"

#include <array>

#include "format/cp437.h"

namespace kelvora {

std::string htmlEscaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string textFromCp437(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size());
  for (const char c : cp437) {
    // A CR is dropped wherever it stands, so CR LF leaves one LF.
    if (c == '\n' || c == '\t') {
      utf8 += c;
    } else if (c != '\r') {
      utf8 += cp437Glyph(static_cast<unsigned char>(c));
    }
  }
  return utf8;
}

std::string urlEncoded(std::string_view name) {
  static constexpr std::array<char, 16> HEX = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  for (const char c : name) {
    // A plain char may be negative, which would spoil the index into HEX; byte 0xE9 gives 14 and
    // 9, so %E9.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace kelvora
