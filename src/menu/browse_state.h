// The program state: everything one run owns, from start-up to the end. Procedures take it by
// reference; nothing is global, so tests can run as many whole sessions as they like.
#pragma once

#include <fcntl.h>

#include <string>

#include "format/record_file.h"
#include "format/records.h"
#include "menu/category_list.h"
#include "terminal/console.h"

namespace kelvora {

constexpr double MAIN_CATEGORY = 0;

// All four are real numbers. The cursor is always whole and at least 1 but may stand past the
// last listed link; the two categories carry a fraction only when a category link's number had
// one ("%c2.5").
struct BrowseState {
  double currentCategory = MAIN_CATEGORY;
  double previousCategory = MAIN_CATEGORY;
  double cursor = 1;
  double linkCount = 0;
};

struct Program {
  // The catalogue files and rzp.bat live in `directoryFd` (the current directory by default).
  explicit Program(Console& console_, int directoryFd_ = AT_FDCWD)
      : console(console_), directoryFd(directoryFd_) {}

  Console& console;
  int directoryFd;
  BrowseState state;
  CategoryList list;
  CategoryRecord categoryBuffer;
  LinkRecord linkBuffer;
  LinkRecord probeBuffer;  // only New Link's search for a free record reads into this
  RecordFile categoryFile{"categ.dat", CategoryRecord::SIZE};
  RecordFile linkFile{"grec.dat", LinkRecord::SIZE};
  // What sent the run into the recovery path, while it runs. Should the recovery path fail too,
  // this is what the user can fix: its own failure is mostly a consequence (a rebuild that
  // fails because start-up never got as far as opening grec.dat).
  std::string recoveringFrom;
};

// True when the cursor stands on a link that the menu shows; the commands that act on the link
// under the cursor do nothing otherwise.
inline bool cursorOnListedLink(const BrowseState& state) {
  return state.cursor >= 1 && state.cursor <= state.linkCount;
}

// How a run ended, when it ended the way a user asked.
enum class RunEnd { Quit, Launch };

}  // namespace kelvora
