/*
 * Builds blocking key input, line editing and number formatting on the primitives that a console
 * implementation supplies. Every wait for the keyboard goes through readKey, so an InputClosed
 * thrown by awaitKey passes out of the prompts too.
 */
#include "terminal/console.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>

namespace kelvora {

void Console::writeLine(std::string_view text) {
  writeText(text);
  endLine();
}

void Console::writeNumberLine(double value) {
  writeText(numberText(value));
  writeLine(" ");
}

// Polls before waiting, so a key typed ahead returns at once. The loop is needed because awaitKey
// promises only that a key may be there.
Key Console::readKey() {
  for (;;) {
    Key key = pollKey();
    if (!key.empty()) return key;
    awaitKey();
  }
}

void Console::waitForKey() {
  readKey();
}

namespace {

// An extended key has two characters and fails the size test. The unsigned code lets characters
// above 127 through, where a signed char could be negative.
bool isTypedCharacter(const Key& key) {
  if (key.size() != 1) return false;
  const auto code = static_cast<unsigned char>(key[0]);
  return code >= 0x20 && code != 0x7F;
}

}  // namespace

std::string Console::promptForField(std::string_view prompt, int width) {
  writeText(prompt);
  writeText(" ");
  // A response that would run past the screen's edge starts on a line of its own, so Backspace
  // never has to cross a line break.
  if (static_cast<int>(prompt.size()) + 1 + width > SCREEN_COLUMNS) endLine();
  std::string typed;
  for (;;) {
    const Key key = readKey();
    if (key.size() == 1 && key[0] == KEY_ENTER) break;
    if (key.size() == 1 && key[0] == KEY_BACKSPACE) {
      if (!typed.empty()) {
        typed.pop_back();
        eraseBack();
      }
    } else if (isTypedCharacter(key) && static_cast<int>(typed.size()) < width) {
      typed += key;
      writeText(key);
    }
  }
  endLine();
  // Only ever pads, since typing stops at the width.
  typed.resize(static_cast<std::size_t>(width), ' ');
  return typed;
}

std::string numberText(double value) {
  // The second test gives negative zero a blank instead of a minus sign.
  const std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  const double magnitude = std::fabs(value);
  if (std::isnan(magnitude)) return " nan";
  if (std::isinf(magnitude)) return sign + "inf";
  // Room for the 309 digits of the largest double, written out whole.
  char digits[DBL_MAX_10_EXP + 8];
  if (magnitude == std::floor(magnitude)) {
    const auto done =
        std::to_chars(digits, std::end(digits), magnitude, std::chars_format::fixed, 0);
    return sign + std::string(digits, done.ptr);
  }
  // Seven significant digits, correctly rounded, as d.dddddde[+-]x; then written out in plain
  // decimal however large or small the value.
  const auto done =
      std::to_chars(digits, std::end(digits), magnitude, std::chars_format::scientific, 6);
  const std::string_view text(digits, static_cast<std::size_t>(done.ptr - digits));
  const std::size_t e = text.find('e');
  const std::string mantissa = std::string(text.substr(0, 1)) + std::string(text.substr(2, e - 2));
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  std::string plain;
  // 0.05 arrives as 5.000000e-02: one zero goes between "0." and 5000000, and trimming leaves
  // 0.05.
  if (exponent < 0) {
    plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  } else if (exponent < 6) {
    // 12.5 has exponent 1, so the point goes after two digits: 12.50000, trimmed to 12.5.
    const auto point = static_cast<std::size_t>(exponent) + 1;
    plain = mantissa.substr(0, point) + "." + mantissa.substr(point);
  } else {
    // All seven digits lie before the point here: 12345678.5 becomes 1234568 and one zero,
    // 12345680.
    plain = mantissa + std::string(static_cast<std::size_t>(exponent - 6), '0');
  }
  // Without a point the trailing zeros are part of the number and must stay.
  if (plain.find('.') != std::string::npos) {
    plain.erase(plain.find_last_not_of('0') + 1);
    // Rounding can leave no fraction: 2.00000001 comes down to "2." and then "2".
    if (plain.back() == '.') plain.pop_back();
  }
  return sign + plain;
}

// A negative count gives empty text; cast directly, it would become an enormous size.
std::string repeatChar(int count, unsigned char code) {
  return std::string(static_cast<std::size_t>(count > 0 ? count : 0), static_cast<char>(code));
}

}  // namespace kelvora
