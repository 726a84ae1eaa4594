#include "tool/catalogue/write_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <map>
#include <string_view>

#include "format/failure.h"
#include "format/listing.h"
#include "format/records.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr std::string_view REWRITTEN = "rewritten";
constexpr std::string_view APPENDED = "appended";
constexpr std::size_t FINGERPRINT_DIGITS = 16;
// A few lines, the records gone over (at most every record a list shows) twice in hex with a
// number per run, and a fingerprint for each record a list shows, for each file; anything longer
// was not written by this program.
constexpr std::size_t MOST_INTENT_BYTES =
    4096 + static_cast<std::size_t>(LAST_LISTABLE_RECORD) *
               (4 * LinkRecord::SIZE + 16 + 2 * (FINGERPRINT_DIGITS + 1));

[[noreturn]] void failWith(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

void flushDirectory(int directoryFd) {
  if (::fsync(directoryFd) != 0) failWith("cannot write the catalogue directory", errno);
}

// FNV-1a: a record the menu program wrote where the write was to append one differs from it in
// its name or address, and so in this too.
std::uint64_t fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Up to `size` bytes of `fd` from `offset`: fewer where the file ends.
std::string readAt(int fd, off_t offset, std::size_t size, const char* name) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failWith(std::string("cannot read ") + name, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

off_t lengthOf(int fd, const char* name) {
  struct stat status;
  if (::fstat(fd, &status) != 0) failWith(std::string("cannot measure ") + name, errno);
  return status.st_size;
}

off_t wholeEnd(const FileEnd& end) {
  return end.length - static_cast<off_t>(end.tail.size());
}

void appendHex(std::string& text, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += HEX[byte >> 4];
    text += HEX[byte & 0xF];
  }
}

// "categ.dat 60" and the tail in hex after a blank; "rewritten 2" and a line for each run (its
// first record, its bytes before and after in hex); "appended 3" and the fingerprints.
std::string noteLines(const char* name, const FileNote& note) {
  std::string text = std::string(name) + ' ' + std::to_string(note.end.length);
  if (!note.end.tail.empty()) text += ' ';
  appendHex(text, note.end.tail);
  text += '\n' + std::string(REWRITTEN) + ' ' + std::to_string(note.rewritten.size()) + '\n';
  for (const RecordRun& run : note.rewritten) {
    text += std::to_string(run.first) + ' ';
    appendHex(text, run.before);
    text += ' ';
    appendHex(text, run.after);
    text += '\n';
  }
  text += std::string(APPENDED) + ' ' + std::to_string(note.appended.size());
  for (const std::uint64_t print : note.appended) {
    text += ' ';
    for (std::size_t digit = FINGERPRINT_DIGITS; digit-- > 0;)
      text += HEX[(print >> (4 * digit)) & 0xF];
  }
  return text + '\n';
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

// `word` and a blank off the front of `text`.
bool takeWord(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word) || text.size() <= word.size() || text[word.size()] != ' ') {
    return false;
  }
  text.remove_prefix(word.size() + 1);
  return true;
}

// Pairs of hex digits up to the next blank or the end, as bytes.
bool takeHex(std::string_view& text, std::string& bytes) {
  const std::string_view digits = text.substr(0, text.find(' '));
  if (digits.size() % 2 != 0) return false;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hexDigit(digits[i]);
    const int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  text.remove_prefix(digits.size());
  return true;
}

std::optional<FileEnd> parsedEnd(std::string_view line, std::string_view name, int recordSize) {
  if (!takeWord(line, name)) return std::nullopt;
  FileEnd end;
  if (!takeNumber(line, end.length) || end.length < 0) return std::nullopt;
  const auto tailBytes = static_cast<std::size_t>(end.length % recordSize);
  if (tailBytes == 0 && line.empty()) return end;
  if (line.size() != 1 + 2 * tailBytes || line[0] != ' ') return std::nullopt;
  line.remove_prefix(1);
  if (!takeHex(line, end.tail)) return std::nullopt;
  return end;
}

std::optional<RecordRun> parsedRun(std::string_view line, int recordSize) {
  RecordRun run;
  if (!takeNumber(line, run.first) || run.first < 1 || !line.starts_with(' ')) {
    return std::nullopt;
  }
  line.remove_prefix(1);
  if (!takeHex(line, run.before) || !line.starts_with(' ')) return std::nullopt;
  line.remove_prefix(1);
  const auto size = static_cast<std::size_t>(recordSize);
  const auto records = run.before.size() / size;
  // Its last record's number must be one too.
  if (!takeHex(line, run.after) || !line.empty() || run.before.empty() ||
      run.before.size() % size != 0 || run.after.size() != run.before.size() ||
      records > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - run.first)) {
    return std::nullopt;
  }
  return run;
}

std::optional<std::vector<std::uint64_t>> parsedPrints(std::string_view line) {
  std::size_t count = 0;
  if (!takeWord(line, APPENDED) || !takeNumber(line, count) ||
      count > static_cast<std::size_t>(LAST_LISTABLE_RECORD) ||
      line.size() != count * (FINGERPRINT_DIGITS + 1)) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> prints(count);
  for (std::uint64_t& print : prints) {
    if (line[0] != ' ') return std::nullopt;
    line.remove_prefix(1);
    for (std::size_t digit = 0; digit < FINGERPRINT_DIGITS; ++digit) {
      const int value = hexDigit(line[digit]);
      if (value < 0) return std::nullopt;
      print = print * 16 + static_cast<std::uint64_t>(value);
    }
    line.remove_prefix(FINGERPRINT_DIGITS);
  }
  return prints;
}

// The lines `noteLines` writes for the file `name`, taken off the front of `text`.
std::optional<FileNote> parsedNote(std::string_view& text, std::string_view name, int recordSize) {
  FileNote note;
  const auto end = parsedEnd(takeLine(text), name, recordSize);
  if (!end) return std::nullopt;
  note.end = *end;
  std::string_view line = takeLine(text);
  std::size_t runs = 0;
  if (!takeWord(line, REWRITTEN) || !takeNumber(line, runs) || !line.empty()) return std::nullopt;
  for (std::size_t i = 0; i < runs; ++i) {
    auto run = parsedRun(takeLine(text), recordSize);
    if (!run) return std::nullopt;
    note.rewritten.push_back(std::move(*run));
  }
  auto prints = parsedPrints(takeLine(text));
  if (!prints) return std::nullopt;
  note.appended = std::move(*prints);
  return note;
}

}  // namespace

FileEnd fileEnd(int fd, const char* name, int recordSize) {
  // Without the length to go back to, a rollback could only cut the file to nothing.
  const off_t length = lengthOf(fd, name);
  FileEnd end;
  end.length = length;
  const auto tail = static_cast<std::size_t>(length % recordSize);
  end.tail = readAt(fd, length - static_cast<off_t>(tail), tail, name);
  if (end.tail.size() != tail) failWith(std::string("cannot read the end of ") + name, EIO);
  return end;
}

FileNote noteOf(int fd, const char* name, int recordSize, bool links,
                const std::vector<PlannedWrite>& writes) {
  FileNote note;
  note.end = fileEnd(fd, name, recordSize);
  const off_t start = wholeEnd(note.end);
  const auto size = static_cast<off_t>(recordSize);
  // Each record gone over: its bytes before, then after every write in turn.
  std::map<std::int32_t, std::pair<std::string, std::string>> records;
  std::string added;  // from `start` on
  for (const PlannedWrite& write : writes) {
    if (write.links != links) continue;
    const off_t first = (static_cast<off_t>(write.record) - 1) * size + write.within;
    const off_t end = first + static_cast<off_t>(write.bytes.size());
    const off_t below = std::min(end, start);
    // The records it goes over, read in one piece the first time any of them is met.
    const off_t from = first - first % size;
    const off_t to = first < below ? ((below - 1) / size + 1) * size : from;
    std::string old;
    for (off_t at = from; at < to; at += size) {
      auto [found, isNew] = records.try_emplace(static_cast<std::int32_t>(at / size + 1));
      if (isNew) {
        if (old.empty()) {
          old = readAt(fd, from, static_cast<std::size_t>(to - from), name);
          // Records to be written over that cannot be read could not be put back.
          if (old.size() != static_cast<std::size_t>(to - from)) {
            failWith(std::string("cannot read ") + name, EIO);
          }
        }
        found->second.first =
            old.substr(static_cast<std::size_t>(at - from), static_cast<std::size_t>(size));
        found->second.second = found->second.first;
      }
      const off_t low = std::max(first, at);
      const off_t high = std::min(below, at + size);
      found->second.second.replace(
          static_cast<std::size_t>(low - at), static_cast<std::size_t>(high - low), write.bytes,
          static_cast<std::size_t>(low - first), static_cast<std::size_t>(high - low));
    }
    if (end > start) {
      const off_t low = std::max(first, start);
      if (added.size() < static_cast<std::size_t>(end - start)) {
        added.resize(static_cast<std::size_t>(end - start), '\0');
      }
      added.replace(static_cast<std::size_t>(low - start), static_cast<std::size_t>(end - low),
                    write.bytes, static_cast<std::size_t>(low - first),
                    static_cast<std::size_t>(end - low));
    }
  }
  for (const auto& [record, bytes] : records) {
    if (note.rewritten.empty() ||
        note.rewritten.back().first +
                static_cast<std::int32_t>(note.rewritten.back().before.size() /
                                          static_cast<std::size_t>(size)) !=
            record) {
      note.rewritten.push_back({record, {}, {}});
    }
    note.rewritten.back().before += bytes.first;
    note.rewritten.back().after += bytes.second;
  }
  for (std::size_t at = 0; at < added.size(); at += static_cast<std::size_t>(size)) {
    note.appended.push_back(
        fingerprint(std::string_view(added).substr(at, static_cast<std::size_t>(size))));
  }
  return note;
}

NoteMatch matchNote(int fd, const char* name, int recordSize, const FileNote& note) {
  NoteMatch match;
  const off_t length = lengthOf(fd, name);
  const off_t start = wholeEnd(note.end);
  const auto size = static_cast<std::size_t>(recordSize);
  if (length < start) {
    match.changed = match.shorter = true;
    return match;
  }
  bool allBefore = true;
  bool allAfter = true;
  for (const RecordRun& run : note.rewritten) {
    const std::string now =
        readAt(fd, (static_cast<off_t>(run.first) - 1) * recordSize, run.before.size(), name);
    if (now.size() != run.before.size()) {
      match.changed = true;
      return match;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != run.before[i] && now[i] != run.after[i]) match.changed = true;
      allBefore = allBefore && now[i] == run.before[i];
      allAfter = allAfter && now[i] == run.after[i];
    }
  }
  // Past all the write could have left, the rest is the menu program's: not read at all.
  const auto most = std::max<std::size_t>(note.end.tail.size(), note.appended.size() * size);
  if (static_cast<std::size_t>(length - start) > most) {
    match.changed = true;
    return match;
  }
  const std::string added = readAt(fd, start, static_cast<std::size_t>(length - start), name);
  const bool endAsBefore = length == note.end.length && added == note.end.tail;
  if (note.appended.empty()) {
    // A record past the noted end is the menu program's.
    if (!endAsBefore) match.changed = true;
  } else if (added.size() > note.appended.size() * size) {
    match.changed = true;
  } else {
    // A partial record at the end is the old one, or one the write was cut short in.
    for (std::size_t at = 0; at + size <= added.size(); at += size) {
      if (fingerprint(std::string_view(added).substr(at, size)) != note.appended[at / size]) {
        match.changed = true;
      }
    }
  }
  match.untouched = !match.changed && allBefore && endAsBefore;
  match.finished = !match.changed && allAfter &&
                   (note.appended.empty() || added.size() == note.appended.size() * size);
  return match;
}

// The partial record goes back before the file is cut to its old length, not after: where a
// write there is refused too (a file size limit below it), its bytes then stay rather than being
// cut off.
int restoreFile(int fd, int recordSize, const FileNote& note, std::vector<std::int32_t>* restored) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  int error = 0;
  bool written = false;
  const auto size = static_cast<std::size_t>(recordSize);
  for (const RecordRun& run : note.rewritten) {
    for (std::size_t at = 0; at < run.before.size(); at += size) {
      const off_t offset =
          (static_cast<off_t>(run.first) - 1) * recordSize + static_cast<off_t>(at);
      // A record the file no longer holds whole is left: writing it would grow the file.
      if (offset + static_cast<off_t>(size) > status.st_size) continue;
      const std::string_view before = std::string_view(run.before).substr(at, size);
      std::string now(size, '\0');
      if (::pread(fd, now.data(), size, offset) == static_cast<ssize_t>(size) && now == before) {
        continue;
      }
      if (::pwrite(fd, before.data(), size, offset) != static_cast<ssize_t>(size)) {
        if (error == 0) error = errno != 0 ? errno : EIO;
        continue;
      }
      written = true;
      if (restored != nullptr) {
        restored->push_back(run.first + static_cast<std::int32_t>(at / size));
      }
    }
  }
  const off_t start = wholeEnd(note.end);
  // Shorter than it was before the write began: something else cut it, and growing it back
  // would only add a hole.
  if (status.st_size >= start) {
    // Written only when the write went over it: where the file size limit lies below it, or
    // the disk is full, a write of the same bytes would fail for nothing.
    std::string now(note.end.tail.size(), '\0');
    const bool same =
        ::pread(fd, now.data(), now.size(), start) == static_cast<ssize_t>(now.size()) &&
        now == note.end.tail;
    if (!same && ::pwrite(fd, note.end.tail.data(), note.end.tail.size(), start) !=
                     static_cast<ssize_t>(note.end.tail.size())) {
      if (error == 0) error = errno;
    }
    const bool longer = status.st_size > note.end.length;
    if (longer && ::ftruncate(fd, note.end.length) != 0 && error == 0) error = errno;
    written = written || longer || !same;
  }
  if (written && ::fdatasync(fd) != 0 && error == 0) error = errno;
  return error;
}

void writeIntent(int directoryFd, const WriteIntent& intent) {
  const std::string text =
      noteLines(CATEGORY_FILE, intent.categories) + noteLines(LINK_FILE, intent.links);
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

bool removeIntent(int directoryFd) {
  if (::unlinkat(directoryFd, INTENT_FILE, 0) == 0) {
    ::fsync(directoryFd);
    return true;
  }
  return errno == ENOENT;
}

std::optional<FoundIntent> readIntent(int directoryFd) {
  const int fd = ::openat(directoryFd, INTENT_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  FoundIntent found;
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno != ELOOP) failWith(std::string("cannot read ") + INTENT_FILE, errno);
    found.noFile = true;
    return found;
  }
  struct stat status;
  // Not a file this program writes: a FIFO would hang the read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    found.noFile = true;
    return found;
  }
  // One byte more than the note holds tells a longer one, and a file that grows meanwhile.
  std::string text;
  try {
    text = readAt(
        fd, 0,
        std::min<std::size_t>(static_cast<std::size_t>(status.st_size) + 1, MOST_INTENT_BYTES + 1),
        INTENT_FILE);
  } catch (const Failure&) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  std::string_view rest = text;
  auto categories = parsedNote(rest, CATEGORY_FILE, CategoryRecord::SIZE);
  auto links = parsedNote(rest, LINK_FILE, LinkRecord::SIZE);
  if (categories && links && rest.empty()) {
    found.whole = true;
    found.intent = {std::move(*categories), std::move(*links)};
    return found;
  }
  rest = text;
  found.older = parsedEnd(takeLine(rest), CATEGORY_FILE, CategoryRecord::SIZE) &&
                parsedEnd(takeLine(rest), LINK_FILE, LinkRecord::SIZE);
  return found;
}

}  // namespace kelvora
