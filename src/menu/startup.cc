#include "menu/startup.h"

#include "format/failure.h"
#include "menu/command_loop.h"
#include "menu/handoff_script.h"

namespace kelvora {

namespace {

constexpr char TITLE[] = "Kelvora 2.0";
constexpr char NOTICE[] = "Press any key to open the catalogue.";
constexpr char REPORT_PREFIX[] = "kelvora: ";

// Start-up from the title screen up to the first list; a failure here goes to the recovery path.
void openCatalogue(Program& program) {
  Console& console = program.console;
  console.setTextColour(TEXT_COLOUR_GREEN);
  console.clearScreen();
  console.writeLine(TITLE);
  console.writeLine(NOTICE);
  console.writeLine("");
  program.categoryFile.open(program.directoryFd);
  program.linkFile.open(program.directoryFd);
  console.waitForKey();
  buildCategoryList(program);
}

// The one place a Failure is recovered from: each one abandons everything back to here.
RunEnd browse(Program& program) {
  bool opened = false;
  for (;;) {
    try {
      if (!opened) {
        opened = true;
        openCatalogue(program);
      }
      return runCommandLoop(program);
    } catch (const Failure& failure) {
      // A failure inside the recovery path is not caught here: it ends the run.
      program.recoveringFrom = failure.what();
      recoverToMainCategory(program);
      program.recoveringFrom.clear();
    }
  }
}

}  // namespace

void recoverToMainCategory(Program& program) {
  Console& console = program.console;
  console.writeLine("Error");
  console.writeLine("Program will return to main menu");
  const double start = console.clockSeconds();
  for (double elapsed = 0; elapsed < RECOVERY_PAUSE_SECONDS;
       elapsed = console.clockSeconds() - start) {
    console.sleepSeconds(RECOVERY_PAUSE_SECONDS - elapsed);
  }
  console.waitForKey();
  BrowseState& state = program.state;
  state.currentCategory = MAIN_CATEGORY;
  state.cursor = 1;
  state.previousCategory = MAIN_CATEGORY;
  buildCategoryList(program);
}

std::optional<Failure> closeCatalogue(Program& program) {
  std::optional<Failure> failure;
  for (RecordFile* file : {&program.categoryFile, &program.linkFile}) {
    const int error = file->release();
    if (error != 0 && !failure)
      failure.emplace("cannot close " + file->name() + ": " + errnoText(error));
  }
  return failure;
}

Outcome runProgram(Console& console, int directoryFd) {
  Program program(console, directoryFd);
  try {
    clearHandoffScript(program);
    browse(program);
    return {};
  } catch (const Failure& failure) {
    const std::string cause =
        program.recoveringFrom.empty() ? failure.what() : program.recoveringFrom;
    return {1, REPORT_PREFIX + cause};
  } catch (const InputClosed& closed) {
    return {1, REPORT_PREFIX + std::string(closed.what())};
  }
}

}  // namespace kelvora
