/*
 * Reads a file whole, and replaces one through a temporary file renamed over it only once fully
 * written, so a failure before then leaves the old contents in place.
 */
#include "tool/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "format/failure.h"

namespace kelvora {

// Empty only when the open fails; a later read error throws, naming the file as `shown`.
std::optional<Bytes> readFileBytes(const std::string& path, const std::string& shown) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes bytes;
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw Failure("cannot read " + shown + ": " + errnoText(error));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

int writeWhole(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    // A write may fall short: 60 of 100 bytes taken leaves 40 to write from offset 60.
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int replaceFile(const std::string& path, const Bytes& bytes, unsigned mode) {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  // Beside the target, since rename() cannot cross file systems; for "/x" the directory is empty,
  // which still puts the name in the root.
  std::string temporary = directory + "/.kelvora-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = writeWhole(fd, bytes);
  if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  // Ahead of the rename, lest a power cut leave the new name with incomplete data.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace kelvora
