// A console for tests: keys queued in, everything written kept as code page 437 screen lines, and
// a clock that moves only when the program sleeps. When the queued keys run out the keyboard
// counts as closed, so a session always ends.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/console.h"

namespace kelvora::testing {

using Screen = std::vector<std::string>;

class ScriptedConsole : public Console {
 public:
  ScriptedConsole& press(const Key& key);
  // Each byte of `text` as one key.
  ScriptedConsole& type(std::string_view text);
  // `text`, then Enter.
  ScriptedConsole& answer(std::string_view text);

  void clearScreen() override;
  void setTextColour(int colour) override { colour_ = colour; }
  void writeText(std::string_view text) override;
  void endLine() override;
  void eraseBack() override;
  Key pollKey() override;
  void awaitKey() override;
  double clockSeconds() override { return now_; }
  void sleepSeconds(double seconds) override;

  // Screens in the order drawn; each clearScreen starts a new one. A screen's last line is the
  // one the text cursor stands on.
  const std::vector<Screen>& screens() const { return screens_; }
  const Screen& screen() const { return screens_.back(); }
  // The screen as it stood when each key was taken.
  const std::vector<Screen>& screenAtKey() const { return screenAtKey_; }
  // When each key was taken, by the clock.
  const std::vector<double>& timeAtKey() const { return timeAtKey_; }
  std::size_t keysLeft() const { return keys_.size(); }
  int colour() const { return colour_; }
  double now() const { return now_; }
  // Keep no per-key copies of the screen (for long fuzzed sessions).
  void keepScreens(bool keep) { keepScreens_ = keep; }

 private:
  std::deque<Key> keys_;
  std::vector<Screen> screens_{Screen{""}};
  std::vector<Screen> screenAtKey_;
  std::vector<double> timeAtKey_;
  int colour_ = -1;
  double now_ = 1000;
  bool keepScreens_ = true;
};

}  // namespace kelvora::testing
