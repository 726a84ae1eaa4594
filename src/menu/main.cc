// kelvora: takes no arguments and works in the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <iostream>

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

}  // namespace

int main() {
  occupyStandardDescriptors();
  kelvora::Outcome outcome;
  try {
    kelvora::TerminalConsole console;
    outcome = kelvora::runProgram(console, AT_FDCWD);
  } catch (const std::exception& error) {
    outcome = {1, std::string("kelvora: ") + error.what()};
  }
  // Only now is the terminal back as it was, so the report reaches a sane screen.
  if (!outcome.report.empty()) std::cerr << outcome.report << '\n';
  return outcome.status;
}
