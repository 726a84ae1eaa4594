// kelvora: takes no arguments and works in the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

#include "menu/startup.h"
#include "terminal/terminal_console.h"

namespace {

// A catalogue file opened while standard input or output is closed would get its descriptor,
// and keys would be read from it or the screen written into it.
void occupyStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDWR);
  }
}

// The wrapper sets KELVORA_AFTER_GAME to 1 when it starts the catalogue again after a launch:
// keys typed while the game played in a window of its own were meant for the game, and would
// skip the title and move the cursor here.
kelvora::TypedAhead typedAheadKeys() {
  const char* afterGame = std::getenv("KELVORA_AFTER_GAME");
  if (afterGame != nullptr && std::string_view(afterGame) == "1") {
    return kelvora::TypedAhead::Discard;
  }
  return kelvora::TypedAhead::Keep;
}

}  // namespace

int main() {
  occupyStandardDescriptors();
  kelvora::Outcome outcome;
  try {
    kelvora::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO, typedAheadKeys());
    outcome = kelvora::runProgram(console, AT_FDCWD);
  } catch (const std::exception& error) {
    outcome = {1, std::string("kelvora: ") + error.what()};
  }
  // Only now is the terminal back as it was, so the report reaches a sane screen.
  if (!outcome.report.empty()) std::cerr << outcome.report << '\n';
  return outcome.status;
}
