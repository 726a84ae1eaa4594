#include "tool/catalogue/locked_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "format/failure.h"

namespace kelvora {

namespace {

[[noreturn]] void failWith(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) failWith("cannot find " + path, errno);
  return resolved;
}

struct Saved {
  off_t length = 0;
  std::string tail;  // the bytes of a trailing partial record, which an append writes over
};

Saved save(int fd, int recordSize) {
  struct stat status;
  // Without the length to go back to, a rollback could only cut the file to nothing.
  if (::fstat(fd, &status) != 0) failWith("cannot measure the catalogue", errno);
  Saved saved;
  saved.length = status.st_size;
  saved.tail.resize(static_cast<std::size_t>(status.st_size % recordSize));
  const off_t start = status.st_size - static_cast<off_t>(saved.tail.size());
  if (!saved.tail.empty() && ::pread(fd, saved.tail.data(), saved.tail.size(), start) !=
                                 static_cast<ssize_t>(saved.tail.size())) {
    failWith("cannot read the end of the catalogue", errno);
  }
  return saved;
}

// Best effort: the failure that led here is the one to report. The partial record goes back
// before the file is cut to its old length, not after: where a write there is refused too (a
// file size limit below it), its bytes then stay rather than being cut off.
void restore(int fd, const Saved& saved) {
  const off_t start = saved.length - static_cast<off_t>(saved.tail.size());
  if (!saved.tail.empty() && ::pwrite(fd, saved.tail.data(), saved.tail.size(), start) < 0) {
    // Refused: the bytes are still there unless the import wrote over them.
  }
  if (::ftruncate(fd, saved.length) != 0) return;
  ::fdatasync(fd);
}

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnedFd openDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWith("cannot open the catalogue directory " + path, errno);
  return OwnedFd(fd);
}

std::string catalogueDirectoryPath(const std::string& given) {
  const std::string path = canonical(given);
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) failWith("cannot use " + given, errno);
  if (!S_ISDIR(status.st_mode)) failWith("cannot use " + given, ENOTDIR);
  return path;
}

std::vector<std::string> relativeRoots(const std::string& catalogueDirectory,
                                       const std::vector<std::string>& paths) {
  if (paths.empty()) return {""};
  std::vector<std::string> roots;
  for (const std::string& path : paths) {
    const std::string full = canonical(path);
    if (full == catalogueDirectory) {
      roots.emplace_back();
    } else if (full.starts_with(catalogueDirectory + "/") ||
               (catalogueDirectory == "/" && full.size() > 1)) {
      roots.push_back(full.substr(catalogueDirectory == "/" ? 1 : catalogueDirectory.size() + 1));
    } else {
      throw Failure(path + " is outside the catalogue directory " + catalogueDirectory +
                    " (the launch names worlds relative to it)");
    }
  }
  return roots;
}

CatalogueFiles::CatalogueFiles(const std::string& catalogueDirectory)
    : directory_(openDirectory(catalogueDirectory)) {
  categories.open(directory_.get());
  links.open(directory_.get());
  if (::flock(links.descriptor(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      throw Failure(std::string("another kelvora-catalogue is changing this catalogue (") +
                    LINK_FILE + " is locked); try again when it has finished");
    }
    failWith(std::string("cannot lock ") + LINK_FILE, error);
  }
}

CatalogueSnapshot CatalogueFiles::snapshot() const {
  return readCatalogue(categories.descriptor(), links.descriptor());
}

void CatalogueFiles::syncBoth() {
  for (const auto& [fd, name] : {std::pair{categories.descriptor(), CATEGORY_FILE},
                                 std::pair{links.descriptor(), LINK_FILE}}) {
    if (::fdatasync(fd) != 0) failWith(std::string("cannot write ") + name, errno);
  }
}

void CatalogueFiles::writeOrRollBack(const std::function<void()>& write) {
  const Saved categoriesBefore = save(categories.descriptor(), CategoryRecord::SIZE);
  const Saved linksBefore = save(links.descriptor(), LinkRecord::SIZE);
  try {
    write();
  } catch (const Failure&) {
    restore(links.descriptor(), linksBefore);
    restore(categories.descriptor(), categoriesBefore);
    throw;
  }
}

}  // namespace kelvora
