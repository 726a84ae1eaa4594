/*
 * Paints the menu from top to bottom as successive lines of text, so the order of the calls is the
 * layout. The heading comes from the category file, while the rows come from the list and
 * linkCount as the last build left them; drawing never rebuilds them. The cursor is only read
 * here, and it may lie past the end of the list.
 */
#include "menu/menu_screen.h"

#include <string>

#include "menu/browse_state.h"

namespace kelvora {

namespace {

// Code page 437 bytes; ch() turns each into the one-character text that the console takes.
constexpr unsigned char TOP_LEFT = 201;
constexpr unsigned char TOP_RIGHT = 187;
constexpr unsigned char BOTTOM_LEFT = 200;
constexpr unsigned char BOTTOM_RIGHT = 188;
constexpr unsigned char HORIZONTAL = 205;
constexpr unsigned char VERTICAL = 186;
constexpr unsigned char CURSOR_MARK = 175;
constexpr unsigned char FILLER = 178;
// Has to equal NAME_WIDTH plus 2, for the mark column and the closing blank, or the right side
// will not line up with the corners.
constexpr int BOX_INNER_WIDTH = 32;
constexpr int WINDOW_REACH = 2;  // rows above and below the cursor's

constexpr const char* OPTION_LINES[] = {
    "1. Rename Category", "2. Rename Link",    "3. New Link", "4. Delete Link",
    "5. New Category",    "6. Change Address", "Q. Exit",
};
constexpr const char* HELP_LINES[] = {
    "M to return to Main Menu",
    "Use arrow keys to move up and down",
    "Right arrow key to go into a category, Left for back one",
};

std::string ch(unsigned char code) {
  return std::string(1, static_cast<char>(code));
}

void drawHeading(Program& program) {
  Console& console = program.console;
  const double category = program.state.currentCategory;
  if (category == MAIN_CATEGORY) {
    console.writeLine("Main Category");
    return;
  }
  readRecord(program.categoryFile, roundToWhole(category), program.categoryBuffer);
  console.writeText(fieldText(program.categoryBuffer.name));
  console.writeText(" (Category");
  // numberText puts a blank before a value of 0 or more, so category 3 reads "(Category 3)"
  // without a blank of its own in the text before it.
  console.writeText(numberText(category));
  console.writeLine(")");
}

void drawBorder(Console& console, unsigned char left, unsigned char right) {
  console.writeText(ch(left));
  console.writeText(repeatChar(BOX_INNER_WIDTH, HORIZONTAL));
  console.writeLine(ch(right));
}

void drawBox(Program& program) {
  Console& console = program.console;
  const BrowseState& state = program.state;
  drawBorder(console, TOP_LEFT, TOP_RIGHT);
  const double last = state.cursor + WINDOW_REACH;
  // With the cursor on 1 the positions run from -1 to 3, so the first two rows are filler and the
  // marked row stays in the middle.
  for (double position = state.cursor - WINDOW_REACH; position <= last; position += 1) {
    console.writeText(ch(VERTICAL));
    // This test also keeps stale slots off the screen. With 3 links and the cursor on 4, rows 2
    // and 3 show links and the rest are filler, with no mark drawn.
    if (position < 1 || position > state.linkCount) {
      console.writeText(" ");
      console.writeText(repeatChar(NAME_WIDTH, FILLER));
      console.writeText(" ");
    } else {
      console.writeText(position == state.cursor ? ch(CURSOR_MARK) : " ");
      const auto slot = static_cast<std::size_t>(roundToWhole16(position));
      console.writeText(fieldText(program.list.names[slot]));
      console.writeText(" ");
    }
    console.writeLine(ch(VERTICAL));
  }
  drawBorder(console, BOTTOM_LEFT, BOTTOM_RIGHT);
}

// Five lines against the box's seven, so the commands below move up by two rows.
void drawEmptyNotice(Console& console) {
  console.writeLine("");
  console.writeLine("");
  console.writeLine("Category Empty");
  console.writeLine("");
  console.writeLine("");
}

}  // namespace

void drawMenuScreen(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  drawHeading(program);
  if (program.state.linkCount > 0) {
    drawBox(program);
  } else {
    drawEmptyNotice(console);
  }
  console.writeLine("");
  for (const char* line : OPTION_LINES) console.writeLine(line);
  console.writeLine("");
  for (const char* line : HELP_LINES) console.writeLine(line);
  console.writeLine("");
}

}  // namespace kelvora
