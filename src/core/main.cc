// kelvora: takes no arguments and works in the current directory.
#include <exception>
#include <iostream>

#include "console/terminal_console.h"
#include "core/startup.h"

int main() {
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
