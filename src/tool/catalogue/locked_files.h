// The catalogue directory and its two files, for the commands that change them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/record_file.h"
#include "tool/catalogue/snapshot.h"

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

// Both files open for writing, created empty when missing, with grec.dat locked against every
// other kelvora-catalogue that changes it. The program itself takes no lock.
class CatalogueFiles {
 public:
  explicit CatalogueFiles(const std::string& catalogueDirectory);

  CatalogueSnapshot snapshot() const;
  // Flushes what was written to the disk, so that a later record never arrives before it.
  void syncBoth();
  // Runs `write`; when it fails, both files are put back to their length and bytes from before
  // and the failure goes on, so that nothing was written.
  void writeOrRollBack(const std::function<void()>& write);

  RecordFile categories{CATEGORY_FILE, CategoryRecord::SIZE};
  RecordFile links{LINK_FILE, LinkRecord::SIZE};

 private:
  OwnedFd directory_;
};

}  // namespace kelvora
