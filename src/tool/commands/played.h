// kelvora-catalogue played: lists a world first in "Recently played" (history.h).
#pragma once

#include <iosfwd>
#include <string>

#include "tool/catalogue/history.h"

namespace kelvora {

struct PlayedOptions {
  std::string address;  // the bytes of the link's address, as the launch was given them
  int keep = DEFAULT_KEPT;
};

// Returns the exit status: 0 done, 1 not carried out (a message on `err`), 2 an address no
// world link can have.
int runPlayed(const std::string& catalogueDirectory, const PlayedOptions& options,
              std::ostream& err);

}  // namespace kelvora
