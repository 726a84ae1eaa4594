/*
 * Keeps a set of category numbers and record bytes as a text file, a line for each note. Reading
 * is all or nothing: a missing file or one malformed line gives an empty set, never the notes read
 * so far. Writing replaces the file through replaceFile and throws a Failure when that does not
 * work. The parser takes just the form the writer makes, so the two must change together.
 */
#include "tool/catalogue/cleared_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "format/failure.h"
#include "format/listing.h"
#include "format/records.h"
#include "tool/catalogue/file_bytes.h"

namespace kelvora {

namespace {

constexpr char HEX[] = "0123456789abcdef";
// A line for each category a list can show, each its number and its record in hex.
constexpr std::uint64_t MOST_CLEARED_BYTES =
    static_cast<std::uint64_t>(LAST_LISTABLE_RECORD) * (8 + 2 * CategoryRecord::SIZE);

// Gives -1 for anything else, capitals included, as the writer uses lower case.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "12 4172636164652020..." as a category's number and record.
bool parsedLine(std::string_view line, ClearedNote& note) {
  // from_chars stops at the first character that is no digit, and `after` marks where the record
  // must begin. It accepts a minus sign, so the range test below also turns away negative numbers.
  const auto [after, error] = std::from_chars(line.data(), line.data() + line.size(), note.first);
  if (error != std::errc() || note.first < 1 || note.first > LAST_LISTABLE_RECORD) return false;
  line.remove_prefix(static_cast<std::size_t>(after - line.data()));
  // The exact length, a blank and two digits a byte, is what keeps line[i + 1] within the line in
  // the loop.
  if (line.size() != 1 + 2 * CategoryRecord::SIZE || line[0] != ' ') return false;
  note.second.clear();
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const int high = hexDigit(line[i]);
    const int low = hexDigit(line[i + 1]);
    if (high < 0 || low < 0) return false;
    // "41" gives 4 * 16 + 1 = 65, the letter A.
    note.second += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

std::set<ClearedNote> readClearedNotes(const std::string& catalogueDirectory) {
  std::set<ClearedNote> notes;
  const int fd = ::open((catalogueDirectory + "/" + CLEARED_FILE).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return notes;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return notes;
  }
  Bytes bytes;
  try {
    // The descriptor is closed by this call even when it throws, so the handler has nothing to
    // close.
    bytes = readFileBytesFrom(fd, CLEARED_FILE, MOST_CLEARED_BYTES);
  } catch (const Failure&) {
    // Too long, or not a file: no note is cleared, and check tells of every one.
    return notes;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // A last line without its newline counts as cut short and voids the whole file.
    if (end == std::string_view::npos) return {};
    ClearedNote note;
    if (!parsedLine(text.substr(start, end - start), note)) return {};
    notes.insert(std::move(note));
    start = end + 1;
  }
  return notes;
}

void writeClearedNotes(const std::string& catalogueDirectory, const std::set<ClearedNote>& notes) {
  const std::string path = catalogueDirectory + "/" + CLEARED_FILE;
  if (notes.empty()) {
    // A file that is already gone is what was wanted, so ENOENT is no failure.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw Failure("cannot remove " + std::string(CLEARED_FILE) + ": " + errnoText(errno));
    }
    return;
  }
  Bytes text;
  for (const auto& [number, record] : notes) {
    for (const char c : std::to_string(number) + ' ') text.push_back(static_cast<unsigned char>(c));
    for (const char c : record) {
      // Unsigned before the shift: a negative char would index before the start of HEX. The byte
      // 0xE9 is written as "e9".
      const auto byte = static_cast<unsigned char>(c);
      text.push_back(static_cast<unsigned char>(HEX[byte >> 4]));
      text.push_back(static_cast<unsigned char>(HEX[byte & 0xF]));
    }
    text.push_back('\n');
  }
  if (const int error = replaceFile(path, text, 0644)) {
    throw Failure("cannot write " + std::string(CLEARED_FILE) + ": " + errnoText(error));
  }
}

}  // namespace kelvora
