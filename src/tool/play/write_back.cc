#include "tool/play/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"

namespace kelvora {

namespace {

constexpr std::size_t COPIED_PIECE = 65536;
// A file replaced again and again while waiting for its lock is given up on after this many.
constexpr int LOCK_TRIES = 100;
constexpr int UNFINISHED_TRIES = 100;
constexpr std::size_t UNFINISHED_LETTERS = 6;
constexpr std::string_view NAME_LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Folders deeper than this below the root are not walked up: no real catalogue is.
constexpr int MOST_FOLDER_DEPTH = 4096;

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

[[noreturn]] void failWriting(const std::string& shown, int error) {
  throw Failure("cannot write " + shown + ": " + errnoText(error));
}

// Whether the folder open as `folder` lies inside the one open as `catalogue` (or is it),
// walking up through "..": what its path led to when it was read no longer counts.
bool insideCatalogue(int folder, int catalogue) {
  struct stat top;
  struct stat at;
  if (::fstat(catalogue, &top) != 0 || ::fstat(folder, &at) != 0) return false;
  OwnedFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  for (int depth = 0; current.get() >= 0 && depth < MOST_FOLDER_DEPTH; ++depth) {
    if (sameFile(at, top)) return true;
    OwnedFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    if (up.get() < 0 || ::fstat(up.get(), &above) != 0 || sameFile(above, at)) return false;
    at = above;
    current = std::move(up);
  }
  return false;
}

// The file `name` in `folder`, open and locked against every other write-back of it. A
// write-back renames a new file over the name, so a lock taken on the old one after that is
// taken again on the new one.
class LockedFile {
 public:
  // Waits for the lock when `wait`, else held() tells whether it was free.
  LockedFile(int folder, const std::string& name, const std::string& shown, bool wait)
      : folder_(folder), name_(name) {
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
      fd_ = OwnedFd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (fd_.get() < 0) fail(shown, errno);
      if (::fstat(fd_.get(), &status_) != 0) fail(shown, errno);
      if (!S_ISREG(status_.st_mode)) throw Failure("cannot use " + shown + ": not a regular file");
      if (::flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (!wait && errno == EWOULDBLOCK) return;
        fail(shown, errno);
      }
      if (::fstat(fd_.get(), &status_) != 0) fail(shown, errno);
      if (stillNamed()) {
        held_ = true;
        return;
      }
    }
    throw Failure("cannot lock " + shown + ": it is replaced again and again");
  }

  bool held() const { return held_; }
  int fd() const { return fd_.get(); }
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  const struct stat& status() const { return status_; }
  // Whether the name still names the locked file: another program may have put one there.
  bool stillNamed() const {
    struct stat named;
    return ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(named, status_);
  }

 private:
  [[noreturn]] static void fail(const std::string& shown, int error) {
    throw Failure("cannot open " + shown + ": " + errnoText(error));
  }

  int folder_;
  std::string name_;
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

std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// The new file that replaces the locked one: made beside it under an unfinished name, with its
// mode, owner and group (the group alone when only that may be kept), removed unless renamed
// over it.
class Replacement {
 public:
  Replacement(const LockedFile& file, const std::string& shown) : file_(file), shown_(shown) {
    std::random_device random;
    for (int attempt = 0; fd_.get() < 0 && attempt < UNFINISHED_TRIES; ++attempt) {
      name_ = file.name() + std::string(UNFINISHED_MARK);
      for (std::size_t i = 0; i < UNFINISHED_LETTERS; ++i) {
        name_ += NAME_LETTERS[random() % NAME_LETTERS.size()];
      }
      fd_ = OwnedFd(::openat(file.folder(), name_.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd_.get() < 0 && errno != EEXIST) failWriting(shown, errno);
    }
    if (fd_.get() < 0) failWriting(shown, EEXIST);
    const struct stat& old = file.status();
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
      const int error = errno;
      const bool groupKept = ::fchown(fd_.get(), static_cast<uid_t>(-1), old.st_gid) == 0;
      struct stat now {};
      ::fstat(fd_.get(), &now);
      notice_ = shown + " now belongs to " + userName(now.st_uid) + ":" + groupName(now.st_gid) +
                ", not " + userName(old.st_uid) + ":" + groupName(old.st_gid) + ": cannot keep " +
                (groupKept ? "its owner" : "its owner and group") + " (" + errnoText(error) + ")";
    }
    // After the owner: a change of owner may clear the set-user and set-group bits.
    if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
      // A constructor that throws runs no destructor: what it made, it removes itself.
      const int error = errno;
      ::unlinkat(file.folder(), name_.c_str(), 0);
      fail(error);
    }
  }
  ~Replacement() {
    if (!name_.empty()) ::unlinkat(file_.folder(), name_.c_str(), 0);
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& notice() const { return notice_; }
  [[noreturn]] void fail(int error) const { failWriting(shown_, error); }

  // Flushes the new file, renames it over the locked one while that is still there, and
  // flushes the folder that now names it.
  void commit() {
    if (::fdatasync(fd_.get()) != 0) fail(errno);
    if (!file_.stillNamed()) {
      throw Failure(shown_ + " was replaced while it was written back: it is not replaced");
    }
    if (::renameat(file_.folder(), name_.c_str(), file_.folder(), file_.name().c_str()) != 0) {
      fail(errno);
    }
    name_.clear();
    // The new file is in place; only its name may not yet be on the disk.
    if (::fsync(file_.folder()) != 0) fail(errno);
  }

 private:
  const LockedFile& file_;
  std::string shown_;
  std::string name_;
  OwnedFd fd_;
  std::string notice_;
};

int writeAt(int fd, const unsigned char* bytes, std::size_t length, off_t offset) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t wrote = ::pwrite(fd, bytes + done, length - done, offset + off_t(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

ssize_t readAt(int fd, unsigned char* bytes, std::size_t length, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, bytes, length, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Little-endian fields of an archive's records.
std::uint64_t field(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

Bytes bytesAt(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  if (offset > size || length > size - offset) return {};
  Bytes bytes(static_cast<std::size_t>(length));
  if (readAt(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != off_t(length)) {
    return {};
  }
  return bytes;
}

// Where an archive's first entry begins (its offsets count from the file's start, as the
// reader takes them): the bytes before it, a self-extractor's program, are the archive's too.
// Nothing when its directory cannot be read.
std::optional<std::uint64_t> firstEntryOffset(int fd, std::uint64_t size) {
  constexpr std::uint64_t END_RECORD = 22;
  constexpr std::uint64_t MOST_COMMENT = 65535;
  constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
  constexpr std::uint32_t END64_LOCATOR = 0x07064b50;
  constexpr std::uint32_t END64_SIGNATURE = 0x06064b50;
  constexpr std::uint32_t ENTRY_SIGNATURE = 0x02014b50;
  constexpr std::uint64_t ENTRY_RECORD = 46;
  constexpr std::uint64_t MARKED32 = 0xFFFFFFFF;
  if (size < END_RECORD) return std::nullopt;
  const std::uint64_t tailStart = size - std::min(size, END_RECORD + MOST_COMMENT);
  const Bytes tail = bytesAt(fd, tailStart, size - tailStart, size);
  if (tail.size() < END_RECORD) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t at = tail.size() - END_RECORD + 1; at-- > 0;) {
    if (field(tail, at, 4) == END_SIGNATURE) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  std::uint64_t directory = field(tail, *end + 16, 4);
  std::uint64_t length = field(tail, *end + 12, 4);
  const std::uint64_t endAt = tailStart + *end;
  if (endAt >= 20) {
    const Bytes locator = bytesAt(fd, endAt - 20, 20, size);
    if (!locator.empty() && field(locator, 0, 4) == END64_LOCATOR) {
      const Bytes end64 = bytesAt(fd, field(locator, 8, 8), 56, size);
      if (end64.empty() || field(end64, 0, 4) != END64_SIGNATURE) return std::nullopt;
      length = field(end64, 40, 8);
      directory = field(end64, 48, 8);
    }
  }
  const Bytes entries = bytesAt(fd, directory, length, size);
  if (entries.size() != length) return std::nullopt;
  std::uint64_t first = directory;
  for (std::size_t at = 0; at + ENTRY_RECORD <= entries.size();) {
    if (field(entries, at, 4) != ENTRY_SIGNATURE) return std::nullopt;
    const std::size_t nameLength = field(entries, at + 28, 2);
    const std::size_t extraLength = field(entries, at + 30, 2);
    const std::size_t commentLength = field(entries, at + 32, 2);
    std::uint64_t offset = field(entries, at + 42, 4);
    const std::size_t extra = at + ENTRY_RECORD + nameLength;
    if (extra + extraLength + commentLength > entries.size()) return std::nullopt;
    if (offset == MARKED32) {
      // The Zip64 field holds, in order, those of the sizes and the offset that are marked.
      std::size_t skipped = (field(entries, at + 24, 4) == MARKED32 ? 8 : 0) +
                            (field(entries, at + 20, 4) == MARKED32 ? 8 : 0);
      bool found = false;
      for (std::size_t x = extra; x + 4 <= extra + extraLength;) {
        const std::size_t xLength = field(entries, x + 2, 2);
        if (field(entries, x, 2) == 1 && skipped + 8 <= xLength &&
            x + 4 + xLength <= extra + extraLength) {
          offset = field(entries, x + 4 + skipped, 8);
          found = true;
          break;
        }
        x += 4 + xLength;
      }
      if (!found) return std::nullopt;
    }
    first = std::min(first, offset);
    at = extra + extraLength + commentLength;
  }
  return first;
}

// The locked archive as libzip reads it and the new one libzip writes, which starts with the
// archive's bytes before its first entry: libzip would write its entries from the file's start,
// and take every offset from where it is told it writes.
struct ArchiveStream {
  ArchiveStream(const LockedFile& file, const std::string& name) : archive(file), shown(name) {}
  const LockedFile& archive;
  const std::string& shown;
  std::uint64_t size = 0;
  std::uint64_t prefix = 0;
  std::uint64_t readOffset = 0;
  Replacement* out = nullptr;
  std::uint64_t writeOffset = 0;
  std::uint64_t writeEnd = 0;
  std::string failure;  // what went wrong, in words, when a step of ours failed
  zip_error_t error{};
};

zip_int64_t failed(ArchiveStream& stream, int zipError, int error) {
  zip_error_set(&stream.error, zipError, error);
  if (stream.failure.empty() && error != 0) {
    stream.failure = std::string(zipError == ZIP_ER_READ ? "cannot read " : "cannot write ") +
                     stream.shown + ": " + errnoText(error);
  }
  return -1;
}

zip_int64_t beginWrite(ArchiveStream& stream, Replacement& out) {
  std::array<unsigned char, COPIED_PIECE> piece;
  for (std::uint64_t at = 0; at < stream.prefix;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stream.prefix - at));
    const ssize_t got = readAt(stream.archive.fd(), piece.data(), wanted, off_t(at));
    if (got <= 0) return failed(stream, ZIP_ER_READ, got < 0 ? errno : EIO);
    if (const int error = writeAt(out.fd(), piece.data(), std::size_t(got), off_t(at))) {
      return failed(stream, ZIP_ER_WRITE, error);
    }
    at += std::uint64_t(got);
  }
  stream.out = &out;
  stream.writeOffset = stream.writeEnd = stream.prefix;
  return 0;
}

zip_int64_t streamStep(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  ArchiveStream& stream = *static_cast<ArchiveStream*>(state);
  auto* bytes = static_cast<unsigned char*>(data);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      stream.readOffset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t left = stream.size - std::min(stream.size, stream.readOffset);
      const ssize_t got =
          readAt(stream.archive.fd(), bytes, std::min(length, left), off_t(stream.readOffset));
      if (got < 0) return failed(stream, ZIP_ER_READ, errno);
      stream.readOffset += std::uint64_t(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = stream.size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&stream.error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(stream.readOffset, stream.size, data,
                                                            length, &stream.error);
      if (to < 0) return -1;
      stream.readOffset = std::uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(stream.readOffset);
    case ZIP_SOURCE_BEGIN_WRITE:
      return stream.out != nullptr ? beginWrite(stream, *stream.out) : -1;
    case ZIP_SOURCE_WRITE: {
      if (const int error = writeAt(stream.out->fd(), bytes, length, off_t(stream.writeOffset))) {
        return failed(stream, ZIP_ER_WRITE, error);
      }
      stream.writeOffset += length;
      stream.writeEnd = std::max(stream.writeEnd, stream.writeOffset);
      return zip_int64_t(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(stream.writeOffset, stream.writeEnd,
                                                            data, length, &stream.error);
      if (to < 0) return -1;
      stream.writeOffset = std::uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return zip_int64_t(stream.writeOffset);
    case ZIP_SOURCE_COMMIT_WRITE:
      try {
        if (::ftruncate(stream.out->fd(), off_t(stream.writeEnd)) != 0) stream.out->fail(errno);
        stream.out->commit();
        return 0;
      } catch (const Failure& failure) {
        stream.failure = failure.what();
        return failed(stream, ZIP_ER_WRITE, 0);
      }
    case ZIP_SOURCE_REMOVE:
      // Asked for only when every entry goes, which a write-back never asks.
      return failed(stream, ZIP_ER_OPNOTSUPP, 0);
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
      return failed(stream, ZIP_ER_OPNOTSUPP, 0);
  }
}

using OpenZip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

std::vector<std::string> writeBackEntry(const LockedFile& archive, const WorldOrigin& origin,
                                        const Bytes& world) {
  ArchiveStream stream(archive, origin.shown);
  stream.size = std::uint64_t(archive.status().st_size);
  const auto prefix = firstEntryOffset(archive.fd(), stream.size);
  if (!prefix) throw Failure("cannot read the directory of " + origin.shown);
  stream.prefix = *prefix;
  zip_error_init(&stream.error);
  Replacement out(archive, origin.shown);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(streamStep, &stream, &error);
  zip_t* opened = source == nullptr ? nullptr : zip_open_from_source(source, 0, &error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Failure("cannot open " + origin.shown + ": " + why);
  }
  zip_error_fini(&error);
  OpenZip zip(opened, zip_discard);
  const EntryChoice choice = findEntry(zip.get(), origin.entry);
  if (!choice.found || choice.name != origin.entry) {
    throw Failure(origin.shown + " no longer holds " + origin.entry);
  }
  zip_source_t* replaced = zip_source_buffer(zip.get(), world.data(), world.size(), 0);
  if (replaced == nullptr || zip_file_replace(zip.get(), choice.index, replaced, 0) != 0) {
    if (replaced != nullptr) zip_source_free(replaced);
    throw Failure("cannot replace " + origin.entry + " in " + origin.shown + ": " +
                  zip_strerror(zip.get()));
  }
  stream.out = &out;
  if (zip_close(zip.get()) != 0) {
    if (!stream.failure.empty()) throw Failure(stream.failure);
    throw Failure("cannot write " + origin.shown + ": " + zip_strerror(zip.get()));
  }
  zip.release();
  zip_error_fini(&stream.error);
  if (out.notice().empty()) return {};
  return {out.notice()};
}

std::vector<std::string> writeBackFile(const LockedFile& file, const WorldOrigin& origin,
                                       const Bytes& world) {
  Replacement out(file, origin.shown);
  if (const int error = writeAt(out.fd(), world.data(), world.size(), 0)) out.fail(error);
  out.commit();
  if (out.notice().empty()) return {};
  return {out.notice()};
}

// Removes the unfinished files made for `name` in `folder`, unless a write-back of it is running.
std::vector<std::string> removeUnfinishedIn(int folder, const std::string& name,
                                            const std::string& shown) {
  std::vector<std::string> removed;
  const LockedFile locked(folder, name, shown, false);
  if (!locked.held()) return removed;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return removed;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (isUnfinishedName(entry->d_name, name) && ::unlinkat(folder, entry->d_name, 0) == 0) {
      removed.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

bool holdFolderOf(WorldOrigin& origin) {
  origin.folder =
      OwnedFd(::open(folderOf(origin.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat named;
  if (origin.folder.get() >= 0 &&
      ::fstatat(origin.folder.get(), nameOf(origin.file).c_str(), &named, AT_SYMLINK_NOFOLLOW) ==
          0 &&
      named.st_dev == origin.identity.device && named.st_ino == origin.identity.inode) {
    return true;
  }
  origin.folder = OwnedFd();
  return false;
}

std::vector<std::string> writeBackWorld(const WorldOrigin& origin, int catalogue,
                                        const Bytes& original, const Bytes& world) {
  if (!insideCatalogue(origin.folder.get(), catalogue)) {
    throw Failure("the folder of " + origin.shown +
                  " is no longer inside the catalogue directory: it is not replaced");
  }
  const LockedFile file(origin.folder.get(), nameOf(origin.file), origin.shown, true);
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
  return origin.entry.empty() ? writeBackFile(file, origin, world)
                              : writeBackEntry(file, origin, world);
}

std::vector<std::string> removeUnfinishedBeside(const WorldOrigin& origin, int catalogue) {
  if (!insideCatalogue(origin.folder.get(), catalogue)) return {};
  return removeUnfinishedIn(origin.folder.get(), nameOf(origin.file), origin.shown);
}

std::vector<std::string> removeUnfinishedBeside(const std::string& file) {
  const OwnedFd folder(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return {};
  return removeUnfinishedIn(folder.get(), nameOf(file), file);
}

}  // namespace kelvora
