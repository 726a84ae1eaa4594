// The text screen, keyboard and clock that the program runs on.
//
// Text and keys are code page 437 bytes; only an implementation converts them for a real device.
// A key is one character, or two for an extended key: character 0, then the PC scan code.
//
// Implementations provide the primitives; everything a caller builds on them (readKey,
// waitForKey, promptForField and the number forms) is written once, here.
#pragma once

#include <string>
#include <string_view>

namespace kelvora {

using Key = std::string;

inline const Key KEY_UP{'\0', 72};
inline const Key KEY_LEFT{'\0', 75};
inline const Key KEY_RIGHT{'\0', 77};
inline const Key KEY_DOWN{'\0', 80};
// Any escape sequence the decoder does not know: a key that matches no command.
inline const Key KEY_UNKNOWN{'\0', '\0'};
constexpr char KEY_ENTER = 13;
constexpr char KEY_BACKSPACE = 8;

constexpr int TEXT_COLOUR_GREEN = 2;
// Prompts and their echoed responses are laid out for a screen this wide.
constexpr int SCREEN_COLUMNS = 80;

class Console {
 public:
  virtual ~Console() = default;

  virtual void clearScreen() = 0;
  virtual void setTextColour(int colour) = 0;
  virtual void writeText(std::string_view text) = 0;
  virtual void endLine() = 0;
  // Removes the character just before the text cursor on the current line.
  virtual void eraseBack() = 0;
  // The oldest waiting key, or empty text at once when none waits.
  virtual Key pollKey() = 0;
  // Blocks, using no CPU, until pollKey may have a key. Throws InputClosed when none can come.
  virtual void awaitKey() = 0;
  // Seconds from a clock that only moves forward; only differences of readings mean anything.
  virtual double clockSeconds() = 0;
  virtual void sleepSeconds(double seconds) = 0;

  void writeLine(std::string_view text);
  void writeNumberLine(double value);
  Key readKey();
  void waitForKey();
  // Writes the prompt and a blank, then echoes what is typed until Enter (Backspace works), and
  // returns it cut or filled with blanks to exactly `width` characters. Typing stops being
  // accepted at the width, so what the user sees is what is stored.
  std::string promptForField(std::string_view prompt, int width);
};

// A blank for a value of 0 or more, else a minus sign; then a whole number as all its digits,
// however large, or a fraction with at most 7 significant digits and no trailing zeros ("3.1",
// "0.7"). Infinity is "inf" after the sign, not a number " nan".
std::string numberText(double value);
std::string repeatChar(int count, unsigned char code);

}  // namespace kelvora
