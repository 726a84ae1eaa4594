/*
 * Scans the link file twice through the shared linkBuffer, settling linkCount on the first pass
 * and copying the matching records into the list's slots on the second. Callers set
 * currentCategory first, and must not expect linkBuffer to keep its contents.
 */
#include "menu/category_list.h"

#include "format/failure.h"
#include "menu/browse_state.h"

namespace kelvora {

namespace {

bool listed(const Program& program) {
  return program.state.currentCategory == static_cast<double>(program.linkBuffer.category);
}

}  // namespace

void buildCategoryList(Program& program) {
  BrowseState& state = program.state;
  state.linkCount = 0;

  const double countingPass = program.linkFile.recordCount();
  for (std::int32_t r = 1; r <= countingPass; ++r) {
    readRecord(program.linkFile, r, program.linkBuffer);
    if (listed(program) && state.linkCount < LIST_CAPACITY) state.linkCount += 1;
  }

  int k = 0;
  const double fillingPass = program.linkFile.recordCount();
  for (std::int32_t r = 1; r <= fillingPass; ++r) {
    readRecord(program.linkFile, r, program.linkBuffer);
    // Stopping at linkCount, itself capped at LIST_CAPACITY, keeps k inside the arrays.
    if (!listed(program) || k >= state.linkCount) continue;
    // Tested only for a record about to be listed, and before r is narrowed to 16 bits.
    if (r > LAST_LISTABLE_RECORD) {
      throw Failure("cannot list grec.dat record " + std::to_string(r) +
                    ": a list holds records up to " + std::to_string(LAST_LISTABLE_RECORD));
    }
    ++k;
    const auto slot = static_cast<std::size_t>(k);
    program.list.names[slot] = program.linkBuffer.name;
    program.list.addresses[slot] = program.linkBuffer.address;
    program.list.recordNumbers[slot] = roundToWhole16(r);
  }
}

}  // namespace kelvora
