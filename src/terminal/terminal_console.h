// The console on a POSIX terminal: standard input for keys, standard output for the screen.
//
// When standard input is a terminal it is put in raw mode (no echo, no line editing, Enter as CR)
// with signal keys left working, and put back exactly as it was however the program ends:
// normally, by an exception, or by SIGINT, SIGTERM, SIGHUP or SIGQUIT, which restore the
// terminal and then kill the program with the same signal so its exit status tells why. Ctrl-Z
// hands the terminal back while stopped and takes it again on resume. Keys the terminal holds
// when the console takes it are kept, or discarded when asked (TypedAhead). When standard input
// is not a terminal no mode is changed and its bytes are decoded the same way.
//
// Output is code page 437 converted to UTF-8, gathered and sent in one write before every wait.
//
// One at a time: the terminal's saved settings are the process's, for the signal handlers, so
// constructing a second while one exists throws std::logic_error.
#pragma once

#include <unistd.h>

#include <string>

#include "terminal/console.h"

namespace kelvora {

// What becomes of keys the terminal holds when the console takes it.
enum class TypedAhead {
  Keep,     // they are the first keys read, as a user who types ahead expects
  Discard,  // they were meant for something else, such as a game that has ended
};

class TerminalConsole : public Console {
 public:
  // Keys from `input`, the screen to `output`: standard input and output but in tests.
  explicit TerminalConsole(int input = STDIN_FILENO, int output = STDOUT_FILENO,
                           TypedAhead typedAhead = TypedAhead::Keep);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void clearScreen() override;
  void setTextColour(int colour) override;
  void writeText(std::string_view text) override;
  void endLine() override;
  void eraseBack() override;
  Key pollKey() override;
  void awaitKey() override;
  double clockSeconds() override;
  void sleepSeconds(double seconds) override;

  // Sends what has been written so far.
  void flush();

 private:
  void append(std::string_view bytes);
  void readAvailable();

  int inputFd_;
  int outputFd_;
  std::string output_;
  std::string input_;
  bool inputClosed_ = false;
  bool lineFeedMayFollow_ = false;  // the last key was a CR that ended what had been read
  double partialSince_ = -1;        // when the bytes at the front of input_ began a key, else -1
};

}  // namespace kelvora
