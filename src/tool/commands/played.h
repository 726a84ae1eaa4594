// kelvora-catalogue played: lists "Recently played", or lists a world first in it (history.h).
#pragma once

#include <iosfwd>
#include <string>

#include "tool/catalogue/history.h"

namespace kelvora {

struct PlayedOptions {
  std::string address;  // the bytes of the link's address, as the launch was given them; empty:
                        // list the history
  int keep = DEFAULT_KEPT;
};

// Without an address, prints the history's worlds on `out`, newest first, one "NAME  ADDRESS"
// line each (nothing when there is none yet). With one, lists it first in the history when a
// world link the main category reaches has that address but for case. Returns the exit status:
// 0 done, 1 not carried out or no catalogued world has the address (a message on `err`), 2 an
// address no world link can have.
int runPlayed(const std::string& catalogueDirectory, const PlayedOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace kelvora
