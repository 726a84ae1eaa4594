// A whole session of the menu program run in a temporary catalogue, and the menu as it must be
// drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/catalogue_fixture.h"
#include "menu/startup.h"
#include "terminal/scripted_console.h"

namespace kelvora::testing {

// Runs a whole session in `dir`; the first queued key is the one that ends the title screen.
Outcome runSession(const CatalogueDir& dir, ScriptedConsole& console);

// A program over a fresh catalogue: both files written and open, the current category set and
// its list built, as the command loop finds them.
struct OpenCatalogue {
  OpenCatalogue(const std::string& categories, const std::string& links,
                double category = MAIN_CATEGORY);
  // Runs the command loop over the queued keys: how the run ended, or nothing when they ran out.
  std::optional<RunEnd> runLoop();

  CatalogueDir dir;
  ScriptedConsole console;
  Program program;
};

// The menu as it must be drawn, with the text cursor's empty line last. `windowRows` are the five
// rows between the borders; none means the category is empty.
Screen menuScreen(const std::string& heading, const std::vector<std::string>& windowRows = {});
// A window row for a link, its name at the full 30 characters.
std::string entryRow(std::string_view name, bool marked = false);
std::string fillerRow();
// "Name" padded to 30, then " (Category", the number, ")".
std::string categoryHeading(std::string_view name, std::string_view number);

const Key TITLE_KEY = " ";

}  // namespace kelvora::testing
