// The note a write leaves beside categ.dat and grec.dat while it changes them: for each file its
// length before, the bytes of a trailing partial record (which an append writes over), the
// records below its end that the write goes over with their bytes before and after, and a
// fingerprint of each record it appends. It is on the disk before the first record is written
// and removed once the last one is, so a run killed in between leaves it behind, and the next
// run that takes the lock compares the files with it: what holds only bytes the write had or
// was to give is put back as it was; anything else (a record the menu program, which takes no
// lock, wrote since, or a file shorter than noted) means the note no longer describes the files,
// and they are left as they are.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

constexpr const char* INTENT_FILE = "kelvora.intent";

// Where a file of records ends, and the bytes of its trailing partial record.
struct FileEnd {
  off_t length = 0;
  std::string tail;
};
FileEnd fileEnd(int fd, const char* name, int recordSize);

// Consecutive records below a file's end that a write goes over: their bytes before and after.
struct RecordRun {
  std::int32_t first = 0;
  std::string before;  // whole records
  std::string after;   // as many bytes
};

// What a write does to one file.
struct FileNote {
  FileEnd end;
  std::vector<RecordRun> rewritten;     // ascending
  std::vector<std::uint64_t> appended;  // one per record from the end's last whole record on
};

struct WriteIntent {
  FileNote categories;
  FileNote links;
};

// One write of a plan: whole records from `record` on, or bytes within that one record.
struct PlannedWrite {
  bool links = true;  // grec.dat, else categ.dat
  std::int32_t record = 0;
  int within = 0;  // bytes into the record
  std::string bytes;
  bool flushAfter = false;  // both files reach the disk before the next write
};

// What `writes` would do to the file `fd` (`links` telling which), read as it is now.
FileNote noteOf(int fd, const char* name, int recordSize, bool links,
                const std::vector<PlannedWrite>& writes);

// How a file compares with its note.
struct NoteMatch {
  bool changed = false;  // holds something the write neither found nor was to write
  bool shorter = false;  // shorter than the note's last whole record (changed too)
  bool untouched = false;
  bool finished = false;
};
NoteMatch matchNote(int fd, const char* name, int recordSize, const FileNote& note);

// Puts back the records a write went over, and the file's end, where they differ from the note:
// the partial record before the file is cut, never making the file longer than it is. The
// records put back are added to `restored`. Returns the errno of the first step that failed, or
// 0.
int restoreFile(int fd, int recordSize, const FileNote& note,
                std::vector<std::int32_t>* restored = nullptr);

// Written and flushed, with the directory, before any record is written.
void writeIntent(int directoryFd, const WriteIntent& intent);
// Removed, and the directory flushed, once the write is on the disk or taken back. Best effort:
// a note left behind that matches what the files hold says the write finished. False when
// something is still there under the name.
bool removeIntent(int directoryFd);
// What a run cut short left: nothing when there is no intent file; `whole` false when it was
// killed while writing the note itself, and so before any record was written.
struct FoundIntent {
  bool whole = false;
  // Left by an older kelvora-catalogue, whose note names the files' ends alone: not whole.
  bool older = false;
  // A FIFO, a symbolic link or a folder under the name, which this program never writes: not
  // whole, and no sign of a run cut short.
  bool noFile = false;
  WriteIntent intent;
};
std::optional<FoundIntent> readIntent(int directoryFd);

}  // namespace kelvora
