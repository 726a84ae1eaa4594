// Start-up, the recovery path, and the end of a run.
#pragma once

#include <optional>
#include <string>

#include "format/failure.h"
#include "menu/browse_state.h"

namespace kelvora {

struct Outcome {
  int status = 0;      // 0 after a quit or a launch, 1 when the run could not go on
  std::string report;  // the one line for standard error, when the run could not go on
};

// A whole run in `directoryFd`: empties rzp.bat, shows the title, opens both catalogue files,
// waits for a key, then browses until the user quits or launches. Every failure after rzp.bat has
// been emptied goes to the recovery path; one that the recovery path itself meets (a catalogue
// file that cannot be opened, say), one while emptying rzp.bat, and a closed keyboard end the run
// with a report instead, so no failure can send it round the recovery path for ever.
Outcome runProgram(Console& console, int directoryFd);

// Shows "Error" and "Program will return to main menu" where the screen stands, pauses two
// seconds, waits for a key, and rebuilds the main category's list.
void recoverToMainCategory(Program& program);

// Closes both catalogue files, grec.dat even when closing categ.dat fails. The failure of the
// first that failed, or none: a caller may have something to undo before it is thrown.
[[nodiscard]] std::optional<Failure> closeCatalogue(Program& program);

constexpr double RECOVERY_PAUSE_SECONDS = 2.0;

}  // namespace kelvora
