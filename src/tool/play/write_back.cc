#include "tool/play/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/locked_files.h"

namespace kelvora {

namespace {

constexpr std::size_t COPIED_PIECE = 65536;
// A file replaced again and again while waiting for its lock is given up on after this many.
constexpr int LOCK_TRIES = 100;

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file at a path, open and locked against every other write-back of it. A write-back
// renames a new file over the path, so a lock taken on the old one after that is taken again
// on the new one.
class LockedFile {
 public:
  // Waits for the lock when `wait`, else held() tells whether it was free.
  LockedFile(const std::string& path, const std::string& shown, bool wait) : path_(path) {
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
      fd_ = OwnedFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (fd_.get() < 0) fail(shown, errno);
      if (::flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (!wait && errno == EWOULDBLOCK) return;
        fail(shown, errno);
      }
      struct stat named;
      if (::fstat(fd_.get(), &status_) != 0) fail(shown, errno);
      if (::stat(path.c_str(), &named) == 0 && sameFile(named, status_)) {
        held_ = true;
        return;
      }
    }
    throw Failure("cannot lock " + shown + ": it is replaced again and again");
  }

  bool held() const { return held_; }
  int fd() const { return fd_.get(); }
  const struct stat& status() const { return status_; }
  // Whether the path still names the locked file: another program may have put one there.
  bool stillNamed() const {
    struct stat named;
    return ::stat(path_.c_str(), &named) == 0 && sameFile(named, status_);
  }

 private:
  [[noreturn]] static void fail(const std::string& shown, int error) {
    throw Failure("cannot open " + shown + ": " + errnoText(error));
  }

  std::string path_;
  OwnedFd fd_;
  struct stat status_ {};
  bool held_ = false;
};

// Whether the user may write the file by its mode: the owner's write bit for the owner (root
// too, whom the kernel would let write anyway), none of the write bits meaning no one.
bool mayWrite(const struct stat& status, int fd) {
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  if (status.st_uid == ::geteuid()) return (status.st_mode & S_IWUSR) != 0;
  std::array<char, 64> self{};
  std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd);
  return ::faccessat(AT_FDCWD, self.data(), W_OK, AT_EACCESS) == 0;
}

// Closes the archive without writing, unless it was handed to zip_close.
class OpenArchive {
 public:
  OpenArchive(const std::string& path, const std::string& shown)
      : zip_(openArchive(path, shown, 0)) {}
  ~OpenArchive() {
    if (zip_ != nullptr) zip_discard(zip_);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  zip_t* get() const { return zip_; }
  // Writes the changes; on failure the archive stays open, to be discarded.
  bool close() {
    if (zip_close(zip_) != 0) return false;
    zip_ = nullptr;
    return true;
  }

 private:
  zip_t* zip_ = nullptr;
};

// A copy of the archive beside it that libzip may change: libzip renames its new archive over
// the file it opened without flushing it first, which a power cut could leave empty. Only the
// copy is exposed to that; it is flushed before it is renamed over the archive. Removed unless
// taken, and named as an unfinished file of the archive's (libzip's own beside it too), so that
// what a kill leaves is found.
class ArchiveCopy {
 public:
  ArchiveCopy(const LockedFile& archive, const std::string& path, const std::string& shown)
      : archive_(archive),
        target_(path),
        shown_(shown),
        path_(path + std::string(UNFINISHED_MARK) + "XXXXXX") {
    // A constructor that throws runs no destructor: what it made, it removes itself.
    const int to = ::mkostemp(path_.data(), O_CLOEXEC);
    const int error = to < 0 ? errno : copy(archive.fd(), to);
    if (error != 0) {
      if (to >= 0) ::unlink(path_.c_str());
      path_.clear();
      fail(error);
    }
  }
  ~ArchiveCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ArchiveCopy(const ArchiveCopy&) = delete;
  ArchiveCopy& operator=(const ArchiveCopy&) = delete;
  const std::string& path() const { return path_; }

  // Flushes the copy libzip has written, renames it over the archive and flushes the directory
  // that now names it.
  void replaceArchive() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    int error = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error == 0 && !archive_.stillNamed()) {
      throw Failure(shown_ + " was replaced while it was written back: it is not replaced");
    }
    if (error == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) fail(error);
    path_.clear();
    const int parent = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) fail(errno);
    error = ::fsync(parent) == 0 ? 0 : errno;
    ::close(parent);
    // The new archive is in place; only its name may not yet be on the disk.
    if (error != 0) fail(error);
  }

 private:
  // Copies `from` (from its start) to `to`, with the archive's permissions, flushed; `to` is
  // closed.
  static int copy(int from, int to) {
    struct stat status;
    int error = ::fstat(from, &status) == 0 ? 0 : errno;
    if (error == 0 && ::fchmod(to, status.st_mode & 07777) != 0) error = errno;
    std::array<unsigned char, COPIED_PIECE> piece;
    off_t offset = 0;
    while (error == 0) {
      const ssize_t got = ::pread(from, piece.data(), piece.size(), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;
      for (ssize_t done = 0; error == 0 && done < got;) {
        const ssize_t wrote =
            ::pwrite(to, piece.data() + done, static_cast<std::size_t>(got - done), offset + done);
        if (wrote < 0 && errno != EINTR) error = errno;
        if (wrote > 0) done += wrote;
      }
      offset += got;
    }
    if (error == 0 && ::fdatasync(to) != 0) error = errno;
    if (::close(to) != 0 && error == 0) error = errno;
    return error;
  }

  [[noreturn]] void fail(int error) const {
    throw Failure("cannot write " + shown_ + ": " + errnoText(error));
  }

  const LockedFile& archive_;
  std::string target_;
  std::string shown_;
  std::string path_;
};

void writeBackEntry(const LockedFile& archive, const WorldOrigin& origin, const Bytes& world) {
  ArchiveCopy copy(archive, origin.file, origin.shown);
  OpenArchive zip(copy.path(), origin.shown);
  const EntryChoice choice = findEntry(zip.get(), origin.entry);
  if (!choice.found || choice.name != origin.entry) {
    throw Failure(origin.shown + " no longer holds " + origin.entry);
  }
  zip_source_t* source = zip_source_buffer(zip.get(), world.data(), world.size(), 0);
  if (source == nullptr || zip_file_replace(zip.get(), choice.index, source, 0) != 0) {
    if (source != nullptr) zip_source_free(source);
    throw Failure("cannot replace " + origin.entry + " in " + origin.shown + ": " +
                  zip_strerror(zip.get()));
  }
  if (!zip.close()) {
    throw Failure("cannot write " + origin.shown + ": " + zip_strerror(zip.get()));
  }
  copy.replaceArchive();
}

void writeBackFile(const LockedFile& file, const WorldOrigin& origin, const Bytes& world) {
  const OwnedFd folder(::open(folderOf(origin.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = folder.get() < 0 ? errno : 0;
  if (error == 0 && !file.stillNamed()) {
    throw Failure(origin.shown + " was replaced while it was written back: it is not replaced");
  }
  if (error == 0) {
    error = replaceFileAt(folder.get(), nameOf(origin.file), world, file.status().st_mode & 07777,
                          true);
  }
  if (error == 0 && ::fsync(folder.get()) != 0) error = errno;
  if (error != 0) throw Failure("cannot write " + origin.shown + ": " + errnoText(error));
}

}  // namespace

void writeBackWorld(const WorldOrigin& origin, const Bytes& original, const Bytes& world) {
  const LockedFile file(origin.file, origin.shown, true);
  if (identityOf(file.status()) != origin.identity) {
    // Written since (another world of the archive went back, or the file was only touched):
    // what counts is whether the world read is still what it holds.
    const Bytes now = origin.entry.empty()
                          ? readFileBytesFrom(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0), origin.shown,
                                              MAX_WORLD_SIZE)
                          : readArchiveEntry(file.fd(), origin.shown, origin.entry);
    if (now != original) {
      throw Failure(origin.shown +
                    " changed while the game ran (another play, or a new version of it): it is "
                    "not replaced");
    }
  }
  if (!mayWrite(file.status(), file.fd())) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.status().st_mode & 07777));
    throw Failure(origin.shown + " is read-only (mode " + mode + "): it is not replaced");
  }
  if (origin.entry.empty()) {
    writeBackFile(file, origin, world);
  } else {
    writeBackEntry(file, origin, world);
  }
}

std::vector<std::string> removeUnfinishedBeside(const std::string& file) {
  std::vector<std::string> removed;
  const LockedFile locked(file, file, false);
  if (!locked.held()) return removed;
  const std::string name = nameOf(file);
  DIR* dir = ::opendir(folderOf(file).c_str());
  if (dir == nullptr) return removed;
  const int folder = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (isUnfinishedName(entry->d_name, name) && ::unlinkat(folder, entry->d_name, 0) == 0) {
      removed.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace kelvora
