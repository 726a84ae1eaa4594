/*
 * Sets up catalogues and runs the program for the menu tests, and builds the expected screens line
 * by line. runSession() goes through the whole program, while OpenCatalogue starts at the command
 * loop with the files already open.
 */
#include "menu/session_fixture.h"

#include "format/failure.h"
#include "menu/command_loop.h"

namespace kelvora::testing {

Outcome runSession(const CatalogueDir& dir, ScriptedConsole& console) {
  return runProgram(console, dir.fd());
}

OpenCatalogue::OpenCatalogue(const std::string& categories, const std::string& links,
                             double category)
    : program(console, dir.fd()) {
  dir.write("categ.dat", categories);
  dir.write("grec.dat", links);
  program.categoryFile.open(dir.fd());
  program.linkFile.open(dir.fd());
  program.state.currentCategory = category;
  buildCategoryList(program);
}

std::optional<RunEnd> OpenCatalogue::runLoop() {
  // Only the end of the keys is turned into nullopt; a Failure passes through to the test.
  try {
    return runCommandLoop(program);
  } catch (const InputClosed&) {
    return std::nullopt;
  }
}

std::string entryRow(std::string_view name, bool marked) {
  // Border, mark, 30 characters, blank and border make 34, the width of the border lines.
  return "\xBA" + std::string(marked ? "\xAF" : " ") + padded(name, 30) + " \xBA";
}

std::string fillerRow() {
  // The blank after the escape matters: a hex digit there would be read as part of it.
  return "\xBA " + std::string(30, '\xB2') + " \xBA";
}

std::string categoryHeading(std::string_view name, std::string_view number) {
  return padded(name, 30) + " (Category " + std::string(number) + ")";
}

Screen menuScreen(const std::string& heading, const std::vector<std::string>& windowRows) {
  Screen screen{heading};
  // No rows means an empty category: five lines replace the window and its borders.
  if (windowRows.empty()) {
    screen.insert(screen.end(), {"", "", "Category Empty", "", ""});
  } else {
    screen.push_back("\xC9" + std::string(32, '\xCD') + "\xBB");
    screen.insert(screen.end(), windowRows.begin(), windowRows.end());
    screen.push_back("\xC8" + std::string(32, '\xCD') + "\xBC");
  }
  screen.insert(screen.end(), {"", "1. Rename Category", "2. Rename Link", "3. New Link",
                               "4. Delete Link", "5. New Category", "6. Change Address", "Q. Exit",
                               "", "M to return to Main Menu", "Use arrow keys to move up and down",
                               "Right arrow key to go into a category, Left for back one", "", ""});
  return screen;
}

}  // namespace kelvora::testing
