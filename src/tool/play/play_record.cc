#include "tool/play/play_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "format/failure.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/locked_files.h"

namespace kelvora {

namespace {

// A record longer than this is none a play wrote (a line a play is some 40 bytes).
constexpr std::uint64_t MOST_RECORD_READ = 16 << 20;
// A play longer than a lifetime is no play a record can hold: the sum of its lines must not
// overflow.
constexpr std::int64_t MOST_PLAY_SECONDS = 100LL * 366 * 24 * 3600;

constexpr std::string_view BACK = "back";
constexpr std::string_view UNCHANGED = "unchanged";
constexpr std::string_view KEPT = "kept";
constexpr std::size_t ISO_TIME_LENGTH = 20;  // 2026-12-25T18:24:30Z
constexpr std::int64_t SECONDS_PER_MINUTE = 60;
constexpr std::int64_t SECONDS_PER_HOUR = 3600;

std::string_view outcomeWord(WorldOutcome outcome) {
  switch (outcome) {
    case WorldOutcome::Back:
      return BACK;
    case WorldOutcome::Kept:
      return KEPT;
    case WorldOutcome::Unchanged:
      return UNCHANGED;
  }
  return UNCHANGED;
}

// The next blank-separated word of `line`, taken off it.
std::string_view nextWord(std::string_view& line) {
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(std::min(end + 1, line.size()));
  return word;
}

template <typename Number>
bool readNumber(std::string_view word, Number& number) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

bool looksLikeIsoTime(std::string_view word) {
  if (word.size() != ISO_TIME_LENGTH || word.back() != 'Z' || word[10] != 'T') return false;
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    const bool digit = word[i] >= '0' && word[i] <= '9';
    const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    if (!separator && !digit) return false;
  }
  return true;
}

// One play's start and seconds, when `line` is a whole line of the record.
bool readLine(std::string_view line, std::string_view& start, std::int64_t& seconds) {
  start = nextWord(line);
  int status = 0;
  const std::string_view secondsWord = nextWord(line);
  const std::string_view statusWord = nextWord(line);
  const std::string_view outcome = nextWord(line);
  return looksLikeIsoTime(start) && readNumber(secondsWord, seconds) && seconds >= 0 &&
         seconds <= MOST_PLAY_SECONDS && readNumber(statusWord, status) &&
         (outcome == BACK || outcome == UNCHANGED || outcome == KEPT) && line.empty();
}

}  // namespace

std::string isoTime(std::time_t time) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  std::array<char, ISO_TIME_LENGTH + 1> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

std::string durationText(std::int64_t seconds) {
  const std::int64_t hours = seconds / SECONDS_PER_HOUR;
  const std::int64_t minutes = seconds % SECONDS_PER_HOUR / SECONDS_PER_MINUTE;
  const std::int64_t rest = seconds % SECONDS_PER_MINUTE;
  // Built by appending: g++ 12 optimising warns falsely (-Wrestrict) of a literal + a string.
  const auto twoDigits = [](std::int64_t n) {
    std::string text(n < 10 ? "0" : "");
    text += std::to_string(n);
    return text;
  };
  if (hours > 0) {
    return std::to_string(hours) + "h " + twoDigits(minutes) + "m " + twoDigits(rest) + "s";
  }
  if (minutes > 0) return std::to_string(minutes) + "m " + twoDigits(rest) + "s";
  return std::to_string(rest) + "s";
}

std::string playLineText(const PlayLine& play) {
  return isoTime(play.start) + " " + std::to_string(play.seconds) + " " +
         std::to_string(play.status) + " " + std::string(outcomeWord(play.outcome)) + "\n";
}

std::optional<std::string> appendPlayLine(int directoryFd, const PlayLine& play) {
  const std::string name(PLAY_RECORD_FILE);
  constexpr int FLAGS = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::openat(directoryFd, name.c_str(), FLAGS);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::openat(directoryFd, name.c_str(), FLAGS | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errnoText(errno);
  std::string text = playLineText(play);
  // A line a crash cut short would swallow this one: it is ended first, and then skipped.
  struct stat status;
  char last = '\n';
  if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
      ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
    text.insert(0, 1, '\n');
  }
  int error = 0;
  ssize_t wrote = -1;
  do {
    wrote = ::write(fd, text.data(), text.size());
  } while (wrote < 0 && errno == EINTR);
  if (wrote < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(wrote) != text.size()) {
    error = ENOSPC;
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  ::close(fd);
  // A new record is on the disk only once its directory entry is.
  if (error == 0 && created && ::fsync(directoryFd) != 0) error = errno;
  if (error != 0) return errnoText(error);
  return std::nullopt;
}

PlaySummary summarisePlays(std::string_view record) {
  PlaySummary summary;
  while (!record.empty()) {
    const std::size_t end = record.find('\n');
    if (end == std::string_view::npos) break;  // cut short by a crash
    std::string_view start;
    std::int64_t seconds = 0;
    if (readLine(record.substr(0, end), start, seconds)) {
      ++summary.times;
      summary.seconds += seconds;
      if (start > summary.last) summary.last = std::string(start);
    }
    record.remove_prefix(end + 1);
  }
  return summary;
}

PlaySummary readPlaySummary(const std::string& directory) {
  const std::string path = directory + "/" + std::string(PLAY_RECORD_FILE);
  const OwnedFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return {};
  try {
    const auto bytes =
        readFileBytesAt(folder.get(), std::string(PLAY_RECORD_FILE), path, MOST_RECORD_READ);
    if (!bytes) return {};
    return summarisePlays(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const Failure&) {
    return {};
  }
}

}  // namespace kelvora
