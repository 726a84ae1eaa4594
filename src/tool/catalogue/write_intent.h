// The note a write leaves beside categ.dat and grec.dat while it appends to them: both files'
// lengths before it, and the bytes of a trailing partial record, which an append writes over.
// It is on the disk before the first record is written and removed once the last one is, so a
// run killed in between leaves it behind, and the next run that takes the lock puts both files
// back as they were (unless a record past them is reachable: then the write had finished, or
// the menu program, which takes no lock, has added to the catalogue since).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kelvora {

constexpr const char* INTENT_FILE = "kelvora.intent";

// Where a file of records ends, and the bytes of its trailing partial record.
struct FileEnd {
  off_t length = 0;
  std::string tail;
};
FileEnd fileEnd(int fd, const char* name, int recordSize);
// Puts the tail back and cuts the file to its length; never makes it longer than it is. Returns
// the errno of the first step that failed, or 0.
int restoreEnd(int fd, const FileEnd& end);

struct WriteIntent {
  FileEnd categories;
  FileEnd links;
};

// Written and flushed, with the directory, before any record is written.
void writeIntent(int directoryFd, const WriteIntent& intent);
// Removed, and the directory flushed, once the write is on the disk or taken back. Best effort:
// a note left behind only names records that are reached or already gone, and the next run that
// finds it cuts nothing and removes it.
void removeIntent(int directoryFd);
// What a run cut short left: nothing when there is no intent file; `whole` false when it was
// killed while writing the note itself, and so before any record was written.
struct FoundIntent {
  bool whole = false;
  WriteIntent intent;
};
std::optional<FoundIntent> readIntent(int directoryFd);

}  // namespace kelvora
