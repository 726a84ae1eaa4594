// The program's two ways of abandoning work.
//
// Failure: any console, file or record operation that cannot be carried out, and any out-of-range
// conversion to a whole number. Thrown where it happens and caught in one place only, the loop
// that runs the recovery path; a Failure that escapes the recovery path ends the program with its
// message as the one-line report.
//
// InputClosed: the keyboard has gone (end of input, hang-up, read error). It is not a Failure:
// recovering would only wait for a key that can never come, so it ends the run at once.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvora {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

class InputClosed : public std::runtime_error {
 public:
  InputClosed() : std::runtime_error("keyboard input closed") {}
};

// The text of errno for a report line, such as "Is a directory".
std::string errnoText(int error);

}  // namespace kelvora
