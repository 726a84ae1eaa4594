/*
 * Lays out text for a terminal, counting in characters throughout. alignedRows pads and cuts cells
 * into columns and passes each line to fitted, which breaks what is still too wide. FittedLines
 * does the same for a stream, gathering characters until a newline completes a line. A width of 0
 * from terminalColumns means no terminal and turns breaking off, while peopleColumns puts 80 in
 * its place.
 */
#include "tool/catalogue/fitted_lines.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "tool/catalogue/shown_text.h"

namespace kelvora {

namespace {

constexpr std::size_t DEFAULT_COLUMNS = 80;
constexpr std::string_view INDENT = "  ";

constexpr std::size_t GAP = 2;

}  // namespace

// Characters, not bytes: a UTF-8 continuation byte takes no column of its own.
std::size_t textColumns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) {
    // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 counts, A9 does not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

std::size_t peopleColumns(int fd) {
  const std::size_t columns = terminalColumns(fd);
  return columns == 0 ? DEFAULT_COLUMNS : columns;
}

std::string alignedRows(const std::vector<std::vector<std::string>>& rows, std::size_t columns,
                        std::size_t cut) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so the widths grow to the longest.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], textColumns(row[i]));
    }
  }
  std::size_t total = 0;
  for (const std::size_t width : widths) total += width + GAP;
  // The last column has no gap after it. The min keeps the unsigned total from wrapping when there
  // are no rows.
  total -= std::min(total, GAP);
  if (cut < widths.size() && total > columns) {
    // Widths 20, 30 and 10 make 64 with gaps. For 50 columns the excess is 14 and a cut column of
    // 30 becomes 16; for 40 it would be 6, so it stops at 12. A column already narrower keeps its
    // width.
    const std::size_t excess = total - columns;
    const std::size_t least = std::min(widths[cut], MOST_CUT_TO);
    widths[cut] = std::max(least, widths[cut] - std::min(widths[cut], excess));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const bool last = i + 1 == row.size();
      const std::string cell = i == cut ? shownCut(row[i], widths[i]) : row[i];
      line += cell;
      // Unsigned, so this relies on shownCut giving no more than widths[i] columns.
      if (!last) line.append(widths[i] - textColumns(cell) + GAP, ' ');
    }
    while (line.ends_with(' ')) line.pop_back();
    text += fitted(line, columns) + '\n';
  }
  return text;
}

std::size_t terminalColumns(int fd) {
  if (::isatty(fd) != 1) return 0;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

std::string fitted(std::string_view line, std::size_t columns) {
  // With no room beyond the indent, breaking would gain nothing.
  if (columns <= INDENT.size() || textColumns(line) <= columns) return std::string(line);
  std::string result;
  std::size_t used = 0;  // columns on the piece being filled
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    const std::size_t width = textColumns(word);
    if (used == 0) {
      result += word;
      used = width;
    } else if (used + 1 + width <= columns) {
      // At 10 columns "the world is full" fills 9 with "the world"; "is" would need 12, so it
      // starts "  is", and "full" brings that to 9.
      result += ' ';
      result += word;
      used += 1 + width;
    } else {
      result += '\n';
      result += INDENT;
      result += word;
      used = INDENT.size() + width;
    }
    start = end + 1;
  }
  return result;
}

FittedLines::~FittedLines() {
  // A last line without a newline still goes out, and `out_` must outlive this object for it.
  if (!pending_.empty()) emit(fitted(pending_, columns_));
  out_->pubsync();
}

// No buffer is ever set, so the base class sends each character here.
FittedLines::int_type FittedLines::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n') {
    emit(fitted(pending_, columns_) + '\n');
    pending_.clear();
  } else {
    pending_ += traits_type::to_char_type(c);
  }
  return c;
}

int FittedLines::sync() {
  // An ordinary unfinished line stays held through a flush, since it can be fitted only once it is
  // whole.
  if (pending_.starts_with('\r')) {
    emit(pending_);
    pending_.clear();
  }
  return out_->pubsync();
}

void FittedLines::emit(const std::string& text) {
  out_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace kelvora
