// Messages fitted to the terminal they are read on: a line longer than the terminal is broken
// at blanks, so that the terminal never cuts a word in two. Where the output is no terminal (a
// pipe, a log, a program reading it) every message stays one line.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace kelvora {

// The columns of the terminal `fd` is, 80 when it does not say; 0 when `fd` is no terminal.
std::size_t terminalColumns(int fd);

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
