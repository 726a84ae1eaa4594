#include "tool/catalogue/write_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

constexpr char HEX[] = "0123456789abcdef";
// The note is a few lines; anything longer was not written by this program.
constexpr std::size_t MOST_INTENT_BYTES = 4096;

[[noreturn]] void failWith(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

void flushDirectory(int directoryFd) {
  if (::fsync(directoryFd) != 0) failWith("cannot write the catalogue directory", errno);
}

// "categ.dat 60" and the tail in hex after a blank, when there is one.
std::string line(const char* name, const FileEnd& end) {
  std::string text = std::string(name) + ' ' + std::to_string(end.length);
  if (!end.tail.empty()) text += ' ';
  for (const char c : end.tail) {
    const auto byte = static_cast<unsigned char>(c);
    text += HEX[byte >> 4];
    text += HEX[byte & 0xF];
  }
  return text + '\n';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line as `line` writes it, taken off the front of `text`.
std::optional<FileEnd> parsedLine(std::string_view& text, std::string_view name, int recordSize) {
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(0, newline);
  text.remove_prefix(newline + 1);
  if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != ' ') {
    return std::nullopt;
  }
  rest.remove_prefix(name.size() + 1);
  FileEnd end;
  const auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), end.length);
  if (error != std::errc() || end.length < 0) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(after - rest.data()));
  const auto tailBytes = static_cast<std::size_t>(end.length % recordSize);
  if (tailBytes == 0 && rest.empty()) return end;
  if (rest.size() != 1 + 2 * tailBytes || rest[0] != ' ') return std::nullopt;
  for (std::size_t i = 1; i < rest.size(); i += 2) {
    const int high = hexDigit(rest[i]);
    const int low = hexDigit(rest[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    end.tail += static_cast<char>(high * 16 + low);
  }
  return end;
}

}  // namespace

FileEnd fileEnd(int fd, const char* name, int recordSize) {
  struct stat status;
  // Without the length to go back to, a rollback could only cut the file to nothing.
  if (::fstat(fd, &status) != 0) failWith(std::string("cannot measure ") + name, errno);
  FileEnd end;
  end.length = status.st_size;
  end.tail.resize(static_cast<std::size_t>(status.st_size % recordSize));
  const off_t start = status.st_size - static_cast<off_t>(end.tail.size());
  if (!end.tail.empty() && ::pread(fd, end.tail.data(), end.tail.size(), start) !=
                               static_cast<ssize_t>(end.tail.size())) {
    failWith(std::string("cannot read the end of ") + name, errno);
  }
  return end;
}

// The partial record goes back before the file is cut to its old length, not after: where a
// write there is refused too (a file size limit below it), its bytes then stay rather than being
// cut off.
int restoreEnd(int fd, const FileEnd& end) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  const off_t start = end.length - static_cast<off_t>(end.tail.size());
  // Shorter than it was before the write began: something else cut it, and growing it back
  // would only add a hole.
  if (status.st_size < start) return 0;
  int error = 0;
  // Written only when the write went over it: where the file size limit lies below it, or the
  // disk is full, a write of the same bytes would fail for nothing.
  std::string now(end.tail.size(), '\0');
  const bool same =
      ::pread(fd, now.data(), now.size(), start) == static_cast<ssize_t>(now.size()) &&
      now == end.tail;
  if (!same && ::pwrite(fd, end.tail.data(), end.tail.size(), start) !=
                   static_cast<ssize_t>(end.tail.size())) {
    error = errno;
  }
  const bool longer = status.st_size > end.length;
  if (longer && ::ftruncate(fd, end.length) != 0 && error == 0) error = errno;
  if ((longer || !same) && ::fdatasync(fd) != 0 && error == 0) error = errno;
  return error;
}

void writeIntent(int directoryFd, const WriteIntent& intent) {
  const std::string text = line(CATEGORY_FILE, intent.categories) + line(LINK_FILE, intent.links);
  const int fd = ::openat(directoryFd, INTENT_FILE,
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) failWith(std::string("cannot write ") + INTENT_FILE, errno);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size() && error == 0) {
    const ssize_t put =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<std::size_t>(put);
    }
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // Half a note names nothing to mend; none is better than one that fails every next run.
    ::unlinkat(directoryFd, INTENT_FILE, 0);
    failWith(std::string("cannot write ") + INTENT_FILE, error);
  }
  flushDirectory(directoryFd);
}

void removeIntent(int directoryFd) {
  if (::unlinkat(directoryFd, INTENT_FILE, 0) == 0) ::fsync(directoryFd);
}

std::optional<FoundIntent> readIntent(int directoryFd) {
  const int fd = ::openat(directoryFd, INTENT_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failWith(std::string("cannot read ") + INTENT_FILE, errno);
  }
  std::string text(MOST_INTENT_BYTES + 1, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got =
        ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      failWith(std::string("cannot read ") + INTENT_FILE, error);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(done);
  FoundIntent found;
  std::string_view rest = text;
  const auto categories = parsedLine(rest, CATEGORY_FILE, CategoryRecord::SIZE);
  const auto links = parsedLine(rest, LINK_FILE, LinkRecord::SIZE);
  if (categories && links && rest.empty()) {
    found.whole = true;
    found.intent = {*categories, *links};
  }
  return found;
}

}  // namespace kelvora
