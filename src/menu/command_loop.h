// The one interactive loop: draw the menu, read a key, run the first command whose key equals it
// (compared as whole strings, case included), and draw again. It returns only when the user
// quits or launches a world; every failure inside it goes up to the recovery path.
#pragma once

#include <optional>
#include <string_view>

#include "format/address.h"
#include "menu/browse_state.h"

namespace kelvora {

RunEnd runCommandLoop(Program& program);

// Navigation. Each leaves the cursor on 1 and rebuilds the list when it changes category.
void enterCategory(Program& program, double target);
void goBack(Program& program);
// The right arrow: enters the category of a category link ("%c" and a number no larger than the
// number of categories), else hands the link's world to the launch, which ends the run. Does
// nothing when the cursor is not on a listed link.
std::optional<RunEnd> followLink(Program& program);
void moveCursorDown(Program& program);
void moveCursorUp(Program& program);
void goToMainCategory(Program& program);
RunEnd quitProgram(Program& program);

}  // namespace kelvora
