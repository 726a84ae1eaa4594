/*
 * Reads whole files within a bound and replaces files so that a reader sees the old bytes or the
 * new. The opening readers hand their descriptor to readFileBytesFrom, which closes it on every
 * path and throws a Failure on trouble. The writers return an errno instead. replaceFile opens the
 * folder and leaves the work to replaceFileAt, whose temporary names isUnfinishedName must go on
 * recognising.
 */
#include "tool/catalogue/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "format/failure.h"

namespace kelvora {

namespace {

constexpr std::size_t CHUNK = 65536;
// Both the making and the recognising of temporary names use this alphabet and the count below:
// changing either leaves older unfinished files unrecognised.
constexpr std::string_view NAME_LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t UNFINISHED_LETTERS = 6;
constexpr int UNFINISHED_TRIES = 100;

// NAME.kelvora-XXXXXX with letters no other run picks at the same moment.
std::string unfinishedName(const std::string& name, int attempt) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The process number sits above the nanoseconds, and the attempt is multiplied so that a retry
  // gets other letters even if the clock has not moved. Uniqueness does not rest on this: O_EXCL
  // in replaceFileAt settles a clash.
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(::getpid()) << 32) ^
                       (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15u);
  std::string text = name + std::string(UNFINISHED_MARK);
  for (std::size_t i = 0; i < UNFINISHED_LETTERS; ++i) {
    text += NAME_LETTERS[seed % NAME_LETTERS.size()];
    seed /= NAME_LETTERS.size();
  }
  return text;
}

}  // namespace

Bytes readFileBytesFrom(int fd, const std::string& shown, std::uint64_t most) {
  Bytes bytes;
  struct stat status;
  // An errno kept here skips the steps below and is thrown after the descriptor is closed.
  int error = ::fstat(fd, &status) == 0 ? 0 : errno;
  // A FIFO or a device would never end, or never start.
  if (error == 0 && !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw Failure("cannot read " + shown + ": not a regular file");
  }
  if (error == 0 && static_cast<std::uint64_t>(status.st_size) > most) {
    ::close(fd);
    throw Failure("cannot read " + shown + ": " + std::to_string(status.st_size) +
                  " bytes, more than any world");
  }
  // Read straight into room of the file's size; a file that grows meanwhile is read on.
  if (error == 0 && status.st_size > 0) bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t size = 0;
  while (error == 0) {
    // Tested again while reading, because the file may have grown since fstat.
    if (size > most) {
      ::close(fd);
      throw Failure("cannot read " + shown + ": more bytes than any world");
    }
    // A full buffer must grow first, since a read of zero bytes would look like the end of the
    // file. A file of 100 bytes starts with room for 101, so the read that finds its end needs no
    // growth.
    if (size == bytes.size()) bytes.resize(std::max<std::size_t>(2 * size, CHUNK));
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (error != 0) throw Failure("cannot read " + shown + ": " + errnoText(error));
  bytes.resize(size);
  return bytes;
}

bool isUnfinishedName(std::string_view name, std::string_view of) {
  // For "TOWN.ZZT.kelvora-aB3dE9" made for "TOWN.ZZT" the mark must stand at 8. With `of` empty
  // the last mark in the name is taken. The starts_with test comes before substr, which would
  // throw if `of` were longer than the name.
  const std::size_t mark = of.empty() ? name.rfind(UNFINISHED_MARK) : of.size();
  if (mark == std::string_view::npos || !name.starts_with(of) ||
      name.substr(mark, UNFINISHED_MARK.size()) != UNFINISHED_MARK) {
    return false;
  }
  // Only the endings this program gives its own files: a file of the user's that merely looks
  // alike, beside a world in their collection, is theirs.
  const std::string_view ending = name.substr(mark + UNFINISHED_MARK.size());
  return ending == UNFINISHED_LINK ||
         (ending.size() == UNFINISHED_LETTERS &&
          ending.find_first_not_of(NAME_LETTERS) == std::string_view::npos);
}

std::optional<Bytes> readFileBytes(const std::string& path, const std::string& shown) {
  // Symbolic links are followed here, unlike in readFileBytesAt.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return readFileBytesFrom(fd, shown, UINT64_MAX);
}

std::optional<Bytes> readFileBytesAt(int directory, const std::string& name,
                                     const std::string& shown, std::uint64_t most) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return readFileBytesFrom(fd, shown, most);
}

int writeWhole(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    // A write may take fewer bytes than asked, and the loop goes on from there.
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int replaceFileAt(int directory, const std::string& name, const Bytes& bytes, unsigned mode,
                  bool flush) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < UNFINISHED_TRIES; ++attempt) {
    temporary = unfinishedName(name, attempt);
    // O_EXCL never opens a file that is already there. The mode stays private to the owner until
    // the bytes are written.
    fd = ::openat(directory, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; other errors would come back the same.
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = writeWhole(fd, bytes);
  // fchmod is not subject to the umask, so the file gets exactly `mode`.
  if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  // Before the rename, or a power cut could leave the name on a file whose bytes never reached the
  // disk.
  if (error == 0 && flush && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(directory, temporary.c_str(), 0);
  return error;
}

int replaceFile(const std::string& path, const Bytes& bytes, unsigned mode) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return errno;
  int error = replaceFileAt(directory, name, bytes, mode, true);
  // Makes the rename itself last. An error from here comes after the rename, so `name` already
  // holds the new bytes.
  if (error == 0 && ::fsync(directory) != 0) error = errno;
  ::close(directory);
  return error;
}

}  // namespace kelvora
