// The menu: a heading that names the current category, a five-row window onto the list centred
// on the cursor (or "Category Empty"), then the command and help lines. 21 lines with the window,
// 19 without; the text cursor is left on the line after them, where prompts appear.
#pragma once

namespace kelvora {

struct Program;

// Reads the current category's record into categoryBuffer at every draw outside the main
// category, so a renamed category shows its new name at once.
void drawMenuScreen(Program& program);

}  // namespace kelvora
