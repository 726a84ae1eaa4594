// Plays for the play tests: worlds and archive entries as bytes, a play run in-process with a
// shell script for the game, and the real binary started with a game the test holds until it
// lets it end, so that plays can overlap at the moment a test chooses.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "format/catalogue_fixture.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {

// A world storing `name`, then `body`.
std::string world(std::string_view name, std::string_view body = "");

// The bytes of the entry `name` of `archive`, or "<not an archive>", "<no entry>".
std::string entryOf(const std::string& archive, const std::string& name);

// The messages as play writes them: each line of `lines` after "kelvora-catalogue: ".
std::string messages(std::string_view lines);

// A catalogue directory, a game script and a play of one address, in-process.
struct PlayFixture {
  CatalogueDir dir;
  std::ostringstream errors;

  // The game: a shell script run in the play directory with the world file as $1.
  void game(std::string_view script) const { writeFile(dir.pathOf("game.sh"), script); }
  int play(const std::string& address, bool history = false) {
    PlayOptions options;
    options.address = address;
    options.game = "sh " + dir.pathOf("game.sh");
    options.history = history;
    linkAddress(dir.path(), address);
    return runPlay(dir.path(), options, errors);
  }
};

// The real kelvora-catalogue play, started; its stderr kept.
struct StartedPlay {
  pid_t pid = -1;
  std::string errorFile;
};
// Plays `address` (linked first) in `directory` with the game KELVORA_GAME names. A write past
// `killedAt` bytes kills it (SIGXFSZ), as a kill at that moment of writing would; the game may
// raise that limit for itself.
StartedPlay startPlay(const std::string& directory, const std::string& address,
                      rlim_t killedAt = RLIM_INFINITY);
// Waits for it to end: its status (128 + a signal that ended it) and messages.
ToolRun finish(const StartedPlay& play);

// The game for the real binary while it lives (KELVORA_GAME, with KELVORA_HISTORY 0): it appends
// "played by PID" to the world, then, the first time each of `held` (placed file names, such as
// "TOWN.ZZT") is played, says it runs and waits until the test releases it. `more` is shell run
// after that, in the play directory.
class HeldGames {
 public:
  explicit HeldGames(const std::vector<std::string>& held, std::string_view more = "");
  ~HeldGames();
  HeldGames(const HeldGames&) = delete;
  HeldGames& operator=(const HeldGames&) = delete;

  // Returns once `count` held games have said they run.
  void awaitRunning(int count);
  // Lets the held game of `placed` end.
  void release(const std::string& placed);

 private:
  CatalogueDir control_;
};

}  // namespace kelvora::testing
