// kelvora-catalogue remove: takes an import (or any category's tree) out of the catalogue by
// freeing its links as Delete Link frees one, so that nothing of it is left half reachable and
// a later import sees its worlds as new. Category records stay: no mark frees one, and an
// unreachable category that lists nothing is no fault.
#pragma once

#include <iosfwd>
#include <string>

namespace kelvora {

struct RemoveOptions {
  // "%cN" (category N and every link that leads to it), a link record's number (that link and,
  // for a category link, what it leads to), or the name of a link of the main category.
  std::string what;
  bool yes = false;  // free them; without it, only print what would be freed
};

// Frees the given links and the links of every category that only they reach, the catalogue
// locked; prints each link freed (or that would be) and a summary. The link that made the tree
// reachable goes first, so a power cut leaves only unreachable links, and a run killed midway is
// undone by the next command that takes the lock. A dry run only reads: no file made, no lock,
// no mend. Returns 0 (a dry run too); throws Failure when `what` names nothing to remove.
int runRemove(const std::string& catalogueDirectory, const RemoveOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace kelvora
