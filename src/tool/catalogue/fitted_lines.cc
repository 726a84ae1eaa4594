/*
 * Breaks long lines at blanks and passes them on to another stream buffer. No put area is set, so
 * each character written arrives at overflow, which gathers a line in pending_ until its newline.
 * Text with no newline yet stays there over a flush, unless it begins with a carriage return, and
 * the destructor writes what is left.
 */
#include "tool/catalogue/fitted_lines.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvora {

namespace {

constexpr std::size_t DEFAULT_COLUMNS = 80;
constexpr std::string_view INDENT = "  ";

// Characters, not bytes: a UTF-8 continuation byte takes no column of its own.
std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

}  // namespace

std::size_t terminalColumns(int fd) {
  if (::isatty(fd) != 1) return 0;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

std::string fitted(std::string_view line, std::size_t columns) {
  if (columns <= INDENT.size() || columnsOf(line) <= columns) return std::string(line);
  std::string result;
  std::size_t used = 0;  // columns on the piece being filled
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    // With 10 columns, "alpha beta gamma" puts alpha (5) and beta (5 + 1 + 4 = 10) on the first
    // piece; gamma would need 16, so it starts an indented piece with 7 columns used.
    const std::size_t width = columnsOf(word);
    if (used == 0) {
      result += word;
      used = width;
    } else if (used + 1 + width <= columns) {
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
  if (!pending_.empty()) emit(fitted(pending_, columns_));
  out_->pubsync();
}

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
  // A stream that flushes after every insertion delivers a line in parts, so other unfinished text
  // must wait here to be fitted whole.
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
