#include "tool/play/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"

namespace kelvora {

namespace {

constexpr unsigned DEFAULT_MODE = 0644;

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

constexpr std::size_t COPIED_PIECE = 65536;

// A copy of the archive beside it that libzip may change: libzip renames its new archive over
// the file it opened without flushing it first, which a power cut could leave empty. Only the
// copy is exposed to that; it is flushed before it is renamed over the archive. Removed unless
// taken.
class ArchiveCopy {
 public:
  ArchiveCopy(const std::string& archive, const std::string& shown)
      : archive_(archive), shown_(shown), path_(archive + ".kelvora-XXXXXX") {
    // A constructor that throws runs no destructor: what it made, it removes itself.
    const int from = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = from < 0 ? -1 : ::mkostemp(path_.data(), O_CLOEXEC);
    int error = to < 0 ? errno : copy(from, to);
    if (from >= 0) ::close(from);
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
    if (error == 0 && ::rename(path_.c_str(), archive_.c_str()) != 0) error = errno;
    if (error != 0) fail(error);
    path_.clear();
    const auto slash = archive_.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : archive_.substr(0, slash);
    const int parent = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) fail(errno);
    error = ::fsync(parent) == 0 ? 0 : errno;
    ::close(parent);
    // The new archive is in place; only its name may not yet be on the disk.
    if (error != 0) fail(error);
  }

 private:
  // Copies `from` to `to`, with the archive's permissions, flushed; `to` is closed.
  static int copy(int from, int to) {
    struct stat status;
    int error = ::fstat(from, &status) == 0 ? 0 : errno;
    if (error == 0 && ::fchmod(to, status.st_mode & 07777) != 0) error = errno;
    std::array<unsigned char, COPIED_PIECE> piece;
    off_t offset = 0;
    while (error == 0) {
      const ssize_t got = ::read(from, piece.data(), piece.size());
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

  std::string archive_;
  std::string shown_;
  std::string path_;
};

}  // namespace

void writeBackEntry(const std::string& archive, const std::string& shown, const std::string& entry,
                    const Bytes& world) {
  ArchiveCopy copy(archive, shown);
  OpenArchive zip(copy.path(), shown);
  const EntryChoice choice = findEntry(zip.get(), entry);
  if (!choice.found || choice.name != entry) {
    throw Failure(shown + " no longer holds " + entry);
  }
  zip_source_t* source = zip_source_buffer(zip.get(), world.data(), world.size(), 0);
  if (source == nullptr || zip_file_replace(zip.get(), choice.index, source, 0) != 0) {
    if (source != nullptr) zip_source_free(source);
    throw Failure("cannot replace " + entry + " in " + shown + ": " + zip_strerror(zip.get()));
  }
  if (!zip.close()) {
    throw Failure("cannot write " + shown + ": " + zip_strerror(zip.get()));
  }
  copy.replaceArchive();
}

void writeBackFile(const std::string& path, const std::string& shown, const Bytes& world) {
  struct stat status;
  const unsigned mode = ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : DEFAULT_MODE;
  if (const int error = replaceFile(path, world, mode)) {
    throw Failure("cannot write " + shown + ": " + errnoText(error));
  }
}

}  // namespace kelvora
