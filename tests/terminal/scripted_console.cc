/*
 * Implements the test console on a key queue and a list of screens, where text goes to the last
 * line of the last screen.
 */
#include "terminal/scripted_console.h"

#include "format/failure.h"

namespace kelvora::testing {

ScriptedConsole& ScriptedConsole::press(const Key& key) {
  keys_.push_back(key);
  return *this;
}

ScriptedConsole& ScriptedConsole::type(std::string_view text) {
  for (const char c : text) keys_.push_back(Key(1, c));
  return *this;
}

ScriptedConsole& ScriptedConsole::answer(std::string_view text) {
  type(text);
  return press(Key(1, KEY_ENTER));
}

// The list is never left empty, which the writing methods rely on when they call back().
void ScriptedConsole::clearScreen() {
  if (keepScreens_ || screens_.empty()) {
    screens_.push_back(Screen{""});
  } else {
    screens_.back() = Screen{""};
  }
}

void ScriptedConsole::writeText(std::string_view text) {
  screens_.back().back().append(text);
}

void ScriptedConsole::endLine() {
  screens_.back().emplace_back();
}

void ScriptedConsole::eraseBack() {
  std::string& line = screens_.back().back();
  if (!line.empty()) line.pop_back();
}

// The screen and time are recorded as the key is taken, before the program can react to it. With
// keepScreens off only times are recorded.
Key ScriptedConsole::pollKey() {
  if (keys_.empty()) return {};
  Key key = keys_.front();
  keys_.pop_front();
  if (keepScreens_) screenAtKey_.push_back(screen());
  timeAtKey_.push_back(now_);
  return key;
}

// Leaves the key queued for pollKey.
void ScriptedConsole::awaitKey() {
  if (keys_.empty()) throw InputClosed();
}

void ScriptedConsole::sleepSeconds(double seconds) {
  if (seconds > 0) now_ += seconds;
}

}  // namespace kelvora::testing
