#include "menu/editing.h"

#include "menu/browse_state.h"

namespace kelvora {

namespace {

template <std::size_t WIDTH>
std::array<char, WIDTH> prompt(Program& program, std::string_view text) {
  return fixedField<WIDTH>(program.console.promptForField(text, static_cast<int>(WIDTH)));
}

// The record of the link under the cursor.
std::int32_t linkUnderCursor(const Program& program) {
  return program.list.recordNumbers[static_cast<std::size_t>(roundToWhole16(program.state.cursor))];
}

}  // namespace

void renameCategory(Program& program) {
  if (program.state.currentCategory == MAIN_CATEGORY) return;
  program.categoryBuffer.name = prompt<NAME_WIDTH>(program, "New Name :");
  writeRecord(program.categoryFile, roundToWhole(program.state.currentCategory),
              program.categoryBuffer);
}

void renameLink(Program& program) {
  if (!cursorOnListedLink(program.state)) return;
  const std::int32_t r = linkUnderCursor(program);
  readRecord(program.linkFile, r, program.linkBuffer);
  program.linkBuffer.name = prompt<NAME_WIDTH>(program, "New Link Name :");
  writeRecord(program.linkFile, r, program.linkBuffer);
  buildCategoryList(program);
}

void newLink(Program& program) {
  LinkRecord& link = program.linkBuffer;
  // Before any prompt, so a category too large for the field fails before the user types.
  link.category = roundToWhole16(program.state.currentCategory);
  link.name = prompt<NAME_WIDTH>(program, "Link Name :");
  link.address = prompt<ADDRESS_WIDTH>(program, "Address (use %c then number for a category) :");
  const double records = program.linkFile.recordCount();
  for (std::int32_t r = 1; r <= records; ++r) {
    readRecord(program.linkFile, r, program.probeBuffer);
    if (program.probeBuffer.category == FREE_SLOT) {
      writeRecord(program.linkFile, r, link);
      buildCategoryList(program);
      return;
    }
  }
  // The search has just read the last whole record, so this lands right after it, over any
  // trailing partial record.
  writeNextRecord(program.linkFile, link);
  buildCategoryList(program);
}

void deleteLink(Program& program) {
  if (!cursorOnListedLink(program.state)) return;
  const std::int32_t r = linkUnderCursor(program);
  readRecord(program.linkFile, r, program.linkBuffer);
  program.linkBuffer.category = FREE_SLOT;
  writeRecord(program.linkFile, r, program.linkBuffer);
  buildCategoryList(program);
}

void newCategory(Program& program) {
  Console& console = program.console;
  program.categoryBuffer.name = prompt<NAME_WIDTH>(program, "New Category Name :");
  // A trailing partial record shorter than half a record is written over; a longer one stays.
  const std::int32_t n = roundToWhole(program.categoryFile.recordCount() + 1);
  writeRecord(program.categoryFile, n, program.categoryBuffer);
  console.writeText("Created as category number");
  console.writeNumberLine(program.categoryFile.recordCount());
  console.waitForKey();
}

void changeAddress(Program& program) {
  if (!cursorOnListedLink(program.state)) return;
  const std::int32_t r = linkUnderCursor(program);
  readRecord(program.linkFile, r, program.linkBuffer);
  program.linkBuffer.address =
      prompt<ADDRESS_WIDTH>(program, "New Link Address (use %c then number for a category) :");
  writeRecord(program.linkFile, r, program.linkBuffer);
  buildCategoryList(program);
}

}  // namespace kelvora
