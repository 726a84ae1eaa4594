#include "tool/catalogue/write_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include "format/failure.h"
#include "format/listing.h"
#include "format/records.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr std::string_view REUSED = "reused";
// The note is a few lines, and the records used again, at most every record a list shows, in
// hex with a number per run; anything longer was not written by this program.
constexpr std::size_t MOST_INTENT_BYTES =
    4096 + static_cast<std::size_t>(LAST_LISTABLE_RECORD) * (2 * LinkRecord::SIZE + 8);

[[noreturn]] void failWith(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

void flushDirectory(int directoryFd) {
  if (::fsync(directoryFd) != 0) failWith("cannot write the catalogue directory", errno);
}

void appendHex(std::string& text, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += HEX[byte >> 4];
    text += HEX[byte & 0xF];
  }
}

// "categ.dat 60" and the tail in hex after a blank, when there is one.
std::string line(const char* name, const FileEnd& end) {
  std::string text = std::string(name) + ' ' + std::to_string(end.length);
  if (!end.tail.empty()) text += ' ';
  appendHex(text, end.tail);
  return text + '\n';
}

// "reused 2" and a line for each run: its first record and its bytes in hex. Left out when no
// record is used again, so that the note of an append reads as it always has.
std::string reusedLines(const std::vector<RecordRun>& runs) {
  if (runs.empty()) return {};
  std::string text = std::string(REUSED) + ' ' + std::to_string(runs.size()) + '\n';
  for (const RecordRun& run : runs) {
    text += std::to_string(run.first) + ' ';
    appendHex(text, run.bytes);
    text += '\n';
  }
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The next line of `text`, taken off its front without its newline; a line without one is
// cut short, and reads as nothing a note holds.
std::string_view takeLine(std::string_view& text) {
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) {
    text = {};
    return "\n";
  }
  const std::string_view line = text.substr(0, newline);
  text.remove_prefix(newline + 1);
  return line;
}

template <typename Number>
bool takeNumber(std::string_view& text, Number& number) {
  const auto [after, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(after - text.data()));
  return true;
}

// All of `text`, pairs of hex digits, as bytes.
bool takeHex(std::string_view& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  text = {};
  return true;
}

// One line as `line` writes it, taken off the front of `text`.
std::optional<FileEnd> parsedLine(std::string_view& text, std::string_view name, int recordSize) {
  std::string_view rest = takeLine(text);
  if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != ' ') {
    return std::nullopt;
  }
  rest.remove_prefix(name.size() + 1);
  FileEnd end;
  if (!takeNumber(rest, end.length) || end.length < 0) return std::nullopt;
  const auto tailBytes = static_cast<std::size_t>(end.length % recordSize);
  if (tailBytes == 0 && rest.empty()) return end;
  if (rest.size() != 1 + 2 * tailBytes || rest[0] != ' ') return std::nullopt;
  rest.remove_prefix(1);
  if (!takeHex(rest, end.tail)) return std::nullopt;
  return end;
}

// The lines `reusedLines` writes, taken off the front of `text`: none when it is empty.
std::optional<std::vector<RecordRun>> parsedRuns(std::string_view& text, int recordSize) {
  std::vector<RecordRun> runs;
  if (text.empty()) return runs;
  std::string_view rest = takeLine(text);
  std::size_t count = 0;
  if (!rest.starts_with(REUSED) || rest.size() <= REUSED.size() || rest[REUSED.size()] != ' ') {
    return std::nullopt;
  }
  rest.remove_prefix(REUSED.size() + 1);
  if (!takeNumber(rest, count) || !rest.empty() || count == 0) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    rest = takeLine(text);
    RecordRun run;
    if (!takeNumber(rest, run.first) || run.first < 1 || !rest.starts_with(' ')) {
      return std::nullopt;
    }
    rest.remove_prefix(1);
    const auto records = rest.size() / 2 / static_cast<std::size_t>(recordSize);
    // Its last record's number must be one too.
    if (records > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - run.first) ||
        !takeHex(rest, run.bytes) || run.bytes.empty() ||
        run.bytes.size() % static_cast<std::size_t>(recordSize) != 0) {
      return std::nullopt;
    }
    runs.push_back(std::move(run));
  }
  return runs;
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

std::vector<RecordRun> recordRuns(int fd, const char* name, int recordSize,
                                  const std::vector<std::int32_t>& records) {
  std::vector<RecordRun> runs;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end] == records[end - 1] + 1) ++end;
    RecordRun run;
    run.first = records[i];
    run.bytes.resize((end - i) * static_cast<std::size_t>(recordSize));
    const off_t start = (static_cast<off_t>(run.first) - 1) * recordSize;
    std::size_t done = 0;
    while (done < run.bytes.size()) {
      const ssize_t got = ::pread(fd, run.bytes.data() + done, run.bytes.size() - done,
                                  start + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      // Records to be written over that cannot be read could not be put back.
      if (got < 0) failWith(std::string("cannot read ") + name, errno);
      if (got == 0) failWith(std::string("cannot read ") + name, EIO);
      done += static_cast<std::size_t>(got);
    }
    runs.push_back(std::move(run));
    i = end;
  }
  return runs;
}

int restoreRuns(int fd, int recordSize, const std::vector<RecordRun>& runs) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  int error = 0;
  bool written = false;
  for (const RecordRun& run : runs) {
    const off_t start = (static_cast<off_t>(run.first) - 1) * recordSize;
    const auto size = static_cast<ssize_t>(run.bytes.size());
    if (start + size > status.st_size) continue;
    std::string now(run.bytes.size(), '\0');
    if (::pread(fd, now.data(), now.size(), start) == size && now == run.bytes) continue;
    const ssize_t put = ::pwrite(fd, run.bytes.data(), run.bytes.size(), start);
    if (put != size) {
      if (error == 0) error = put < 0 ? errno : EIO;
      continue;
    }
    written = true;
  }
  if (written && ::fdatasync(fd) != 0 && error == 0) error = errno;
  return error;
}

void writeIntent(int directoryFd, const WriteIntent& intent) {
  const std::string text = line(CATEGORY_FILE, intent.categories) + line(LINK_FILE, intent.links) +
                           reusedLines(intent.reusedLinks);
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
  struct stat status;
  const bool measured = ::fstat(fd, &status) == 0;
  // One byte more than the note holds tells a longer one, and a file that grows meanwhile.
  std::string text(measured ? std::min<std::size_t>(static_cast<std::size_t>(status.st_size) + 1,
                                                    MOST_INTENT_BYTES + 1)
                            : MOST_INTENT_BYTES + 1,
                   '\0');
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
  const auto reused = parsedRuns(rest, LinkRecord::SIZE);
  if (categories && links && reused && rest.empty()) {
    found.whole = true;
    found.intent = {*categories, *links, *reused};
  }
  return found;
}

}  // namespace kelvora
