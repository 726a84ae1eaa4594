// The catalogue directory and its two files, for the commands that change them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/record_file.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/write_intent.h"

namespace kelvora {

// A descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  int get() const { return fd_; }

 private:
  int fd_;
};

OwnedFd openDirectory(const std::string& path);

// The directory's canonical path; fails when it is not a directory that can be entered.
std::string catalogueDirectoryPath(const std::string& given);

// Each of `paths` (as given, relative to the working directory) as a path relative to the
// catalogue directory, "" for the directory itself. Fails for one that does not exist or lies
// outside, since the launch names files relative to the catalogue directory.
std::vector<std::string> relativeRoots(const std::string& catalogueDirectory,
                                       const std::vector<std::string>& paths);

// How long a command waits for another to release the lock: by default not at all.
struct LockWait {
  int tries = 1;
  std::chrono::milliseconds pause{0};  // between two tries
};

// Both files open for writing, created empty when missing, with grec.dat locked against every
// other kelvora-catalogue that changes it (a lock the kernel releases when the holder dies), and
// a write that a killed run left cut short undone (write_intent.h). The program itself takes no
// lock.
class CatalogueFiles {
 public:
  explicit CatalogueFiles(const std::string& catalogueDirectory, const LockWait& wait = {});

  // What the mending of a write cut short did, to be told; empty when there was none.
  const std::string& mended() const { return mended_; }

  CatalogueSnapshot snapshot() const;
  // Flushes what was written to the disk, so that a later record never arrives before it.
  void syncBoth();
  // Makes `writes` in order, each marked one followed by a flush of both files, with what they
  // do noted on the disk beside the files while they run (write_intent.h); when one fails, both
  // files are put back to their length and bytes from before and the failure goes on, so that
  // nothing was written. When the run is killed, the next one puts them back.
  void writeOrRollBack(const std::vector<PlannedWrite>& writes);

  RecordFile categories{CATEGORY_FILE, CategoryRecord::SIZE};
  RecordFile links{LINK_FILE, LinkRecord::SIZE};

 private:
  void mend();
  void write(const PlannedWrite& write);

  OwnedFd directory_;
  std::string mended_;
};

// For a command that only reads (check): what the constructor mends, done when a run cut short
// left its note and no other command holds the lock (a running one will remove its own). Returns
// what was done, or empty.
std::string mendCutShortWrite(const std::string& catalogueDirectory);

}  // namespace kelvora
