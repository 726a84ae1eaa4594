// Messages fitted to the terminal they are read on: a line longer than the terminal is broken
// at blanks, so that the terminal never cuts a word in two. Where the output is no terminal (a
// pipe, a log, a program reading it) every message stays one line.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The columns of the terminal `fd` is, 80 when it does not say; 0 when `fd` is no terminal.
std::size_t terminalColumns(int fd);

// The columns of a terminal that output for people is fitted to: the terminal's own, 80 when it is
// no terminal (a pager or a file is read by people too).
std::size_t peopleColumns(int fd);

// How many columns UTF-8 `text` takes: one a character.
std::size_t textColumns(std::string_view text);

// `rows` (cells of UTF-8 text, safe to show) as lines in aligned columns, two blanks between
// them and none after the last. When a line would be wider than `columns`, the cells of column
// `cut` are cut to make room, "..." at their end, down to MOST_CUT_TO characters; a line still
// too wide is broken at blanks as fitted() breaks it.
constexpr std::size_t MOST_CUT_TO = 12;
std::string alignedRows(const std::vector<std::vector<std::string>>& rows, std::size_t columns,
                        std::size_t cut);

// `line` broken at blanks into pieces of at most `columns` characters (UTF-8 counted by
// character), each piece after the first indented by two blanks; a word longer than that stands
// alone. With `columns` 0 the line is returned as it is.
std::string fitted(std::string_view line, std::size_t columns);

// Writes each line that passes through it fitted to `columns`. A text that begins with a
// carriage return (a progress line redrawn in place) goes through as it is at the next flush, so
// it must be written in one piece: std::cerr flushes after every insertion.
class FittedLines : public std::streambuf {
 public:
  FittedLines(std::streambuf* out, std::size_t columns) : out_(out), columns_(columns) {}
  ~FittedLines() override;
  FittedLines(const FittedLines&) = delete;
  FittedLines& operator=(const FittedLines&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void emit(const std::string& text);

  std::streambuf* out_;
  std::size_t columns_;
  std::string pending_;
};

}  // namespace kelvora
