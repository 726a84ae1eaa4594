// The six editing commands, keys 1 to 6. Each writes its change to the files at once, and those
// that write a link rebuild the list right after the write. A prompt appears where the menu left
// the text cursor. Rename Link, Delete Link and Change Address act on the link under the cursor
// and do nothing at all when the cursor is not on a listed link.
#pragma once

namespace kelvora {

struct Program;

void renameCategory(Program& program);
void renameLink(Program& program);
// Fills the lowest-numbered free record, else the record after the last whole one.
void newLink(Program& program);
// Marks the record free; its name and address stay in the file.
void deleteLink(Program& program);
void newCategory(Program& program);
void changeAddress(Program& program);

}  // namespace kelvora
