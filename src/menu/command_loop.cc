#include "menu/command_loop.h"

#include <string>

#include "format/address.h"
#include "menu/editing.h"
#include "menu/handoff_script.h"
#include "menu/menu_screen.h"
#include "menu/startup.h"

namespace kelvora {

namespace {

std::optional<RunEnd> runCommand(Program& program, const Key& key) {
  // The keys all differ, so the order of the tests changes nothing.
  if (key == "1") {
    renameCategory(program);
  } else if (key == "2") {
    renameLink(program);
  } else if (key == KEY_LEFT) {
    goBack(program);
  } else if (key == KEY_RIGHT) {
    return followLink(program);
  } else if (key == "3") {
    newLink(program);
  } else if (key == "4") {
    deleteLink(program);
  } else if (key == "5") {
    newCategory(program);
  } else if (key == "6") {
    changeAddress(program);
  } else if (key == "q") {
    return quitProgram(program);
  } else if (key == KEY_DOWN) {
    moveCursorDown(program);
  } else if (key == KEY_UP) {
    moveCursorUp(program);
  } else if (key == "m") {
    goToMainCategory(program);
  }
  return std::nullopt;
}

}  // namespace

RunEnd runCommandLoop(Program& program) {
  for (;;) {
    drawMenuScreen(program);
    const Key key = program.console.readKey();
    if (const auto end = runCommand(program, key)) return *end;
  }
}

void enterCategory(Program& program, double target) {
  BrowseState& state = program.state;
  state.previousCategory = state.currentCategory;
  state.currentCategory = target;
  state.cursor = 1;
  buildCategoryList(program);
}

void goBack(Program& program) {
  BrowseState& state = program.state;
  std::swap(state.currentCategory, state.previousCategory);
  state.cursor = 1;
  buildCategoryList(program);
}

std::optional<RunEnd> followLink(Program& program) {
  const BrowseState& state = program.state;
  // An empty category included: past the end of the list the slot under the cursor belongs to
  // an earlier list, or to none.
  if (!cursorOnListedLink(state)) return std::nullopt;
  const AddressField& address =
      program.list.addresses[static_cast<std::size_t>(roundToWhole16(state.cursor))];
  const std::string_view text = fieldText(address);
  if (!text.starts_with(CATEGORY_LINK)) {
    writeHandoffScript(program, address);
    return RunEnd::Launch;
  }
  const LinkTarget target = linkTarget(text, program.categoryFile.recordCount());
  if (target.kind == LinkKind::Negative || target.kind == LinkKind::PastLast) return std::nullopt;
  enterCategory(program, target.value);
  return std::nullopt;
}

void moveCursorDown(Program& program) {
  BrowseState& state = program.state;
  // Equality only, so a cursor already past the end (an empty category, or a delete of the last
  // link) goes on moving down; nothing acts on it there, and Up brings it back.
  if (state.cursor + 1 != state.linkCount + 1) state.cursor += 1;
}

void moveCursorUp(Program& program) {
  BrowseState& state = program.state;
  if (state.cursor - 1 != 0) state.cursor -= 1;
}

void goToMainCategory(Program& program) {
  enterCategory(program, MAIN_CATEGORY);
}

RunEnd quitProgram(Program& program) {
  if (auto failure = closeCatalogue(program)) throw *failure;
  return RunEnd::Quit;
}

}  // namespace kelvora
