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
// What follows the year: -12-25T18:24:30Z.
constexpr std::size_t AFTER_YEAR_LENGTH = ISO_TIME_LENGTH - 4;
// A year of more digits than this is past any time a clock can give.
constexpr std::size_t MOST_YEAR_DIGITS = 12;
constexpr std::array<int, 12> MONTH_DAYS = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int FEBRUARY = 2;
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
  // With no blank left, find gives npos and the rest of the line is the word. From "90 0 back"
  // this takes "90" and leaves "0 back".
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(std::min(end + 1, line.size()));
  return word;
}

template <typename Number>
bool readNumber(std::string_view word, Number& number) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  // from_chars stops at the first byte that does not fit, so "12x" parses as 12 but is refused
  // because end is not the word's end. A number too large for the type sets error.
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A time as isoTime writes it, and one the calendar has: the years past 9999 in all their
// digits, months of their own days, hours, minutes and seconds in their range (a leap second
// too).
bool looksLikeIsoTime(std::string_view word) {
  if (word.size() < ISO_TIME_LENGTH) return false;
  const std::size_t yearDigits = word.size() - AFTER_YEAR_LENGTH;
  if (yearDigits > MOST_YEAR_DIGITS || (yearDigits > 4 && word[0] == '0')) return false;
  const std::string_view rest = word.substr(yearDigits);
  if (rest[0] != '-' || rest[3] != '-' || rest[6] != 'T' || rest[9] != ':' || rest[12] != ':' ||
      rest.back() != 'Z') {
    return false;
  }
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readNumber(word.substr(0, yearDigits), year) || !readNumber(rest.substr(1, 2), month) ||
      !readNumber(rest.substr(4, 2), day) || !readNumber(rest.substr(7, 2), hour) ||
      !readNumber(rest.substr(10, 2), minute) || !readNumber(rest.substr(13, 2), second)) {
    return false;
  }
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return false;
  }
  const int days = month == FEBRUARY && !isLeapYear(year) ? MONTH_DAYS[1] - 1
                                                          : MONTH_DAYS[std::size_t(month - 1)];
  return day <= days;
}

// Whether the time `a` is later than `b`, both as isoTime writes them: a longer year is later.
bool laterTime(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// One play's start and seconds, when `line` is a whole line of the record.
bool readLine(std::string_view line, std::string_view& start, std::int64_t& seconds) {
  start = nextWord(line);
  int status = 0;
  const std::string_view secondsWord = nextWord(line);
  const std::string_view statusWord = nextWord(line);
  const std::string_view outcome = nextWord(line);
  // The line must be used up after four words, so a line with a fifth is refused; two blanks in a
  // row yield an empty word, which is refused too.
  return looksLikeIsoTime(start) && readNumber(secondsWord, seconds) && seconds >= 0 &&
         seconds <= MOST_PLAY_SECONDS && readNumber(statusWord, status) &&
         (outcome == BACK || outcome == UNCHANGED || outcome == KEPT) && line.empty();
}

}  // namespace

std::string isoTime(std::time_t time) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  // Room for every digit of a year past 9999.
  std::array<char, ISO_TIME_LENGTH + MOST_YEAR_DIGITS> text{};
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

// A play of 90 seconds that ended with status 0 gives "2026-12-25T18:24:30Z 90 0 back" and a line
// end.
std::string playLineText(const PlayLine& play) {
  return isoTime(play.start) + " " + std::to_string(play.seconds) + " " +
         std::to_string(play.status) + " " + std::string(outcomeWord(play.outcome)) + "\n";
}

std::optional<std::string> appendPlayLine(int directoryFd, const PlayLine& play) {
  const std::string name(PLAY_RECORD_FILE);
  constexpr int FLAGS = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::openat(directoryFd, name.c_str(), FLAGS);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::openat(directoryFd, name.c_str(), FLAGS | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errnoText(errno);
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  std::string text = playLineText(play);
  // A line a crash cut short would swallow this one: it is ended first, and then skipped.
  char last = '\n';
  if (status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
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
      if (laterTime(start, summary.last)) summary.last = std::string(start);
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
    // A record that is too long or cannot be read gives the same empty summary as none at all, so
    // callers need not handle a Failure.
    return {};
  }
}

}  // namespace kelvora
