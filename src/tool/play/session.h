// A play from start to end, as kelvora-catalogue play runs it for the wrapper: one world played
// the way the real game needs it.
//
// The world is read (a zipped one by its exact entry, with libzip) and placed in its play
// directory (play_folder.h) under the name the game reloads it by (placement.h), beside
// links to the catalogue directory's ZZT.EXE, ZZT.DAT and ZZT.CFG; the engine (engine.h) runs
// with that directory as its current one. A world changed by a game that ended with status 0,
// and still a ZZT world, goes back where it came from (write_back.h); one changed otherwise is
// kept beside the copy as NAME.ZZT.unsaved; one not changed writes nothing. Then the world goes
// first in "Recently played" (history.h). Nothing is written outside the play directory but that
// write-back and the history.
//
// Only a world a link of the catalogue names is played, and never one of the catalogue's own
// files (grec.dat, categ.dat, ...): what the game changed is written over it.
//
// The play directory is locked for the whole play, and the game inherits the lock, so a second
// play of the world is refused at once, even beside a game whose play was killed; what plays cut
// short by a kill left (unfinished files in the folder and beside the source) is removed by the
// next play, after its game, and said.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/catalogue/file_bytes.h"
#include "tool/play/engine.h"
#include "tool/play/placement.h"
#include "tool/play/play_folder.h"
#include "tool/play/world_engine.h"
#include "tool/play/write_back.h"

namespace kelvora {

// The exit statuses of play; when several apply, the first in this order.
constexpr int PLAY_DONE = 0;
constexpr int PLAY_NOT_STARTED = 1;   // the world could not be found or placed, or no engine
constexpr int PLAY_REFUSED = 2;       // an address no world link can have, or bad usage
constexpr int PLAY_NOT_WRITTEN = 3;   // the game changed the world and it did not go back
constexpr int PLAY_GAME_FAILED = 4;   // the game could not be started or ended with a failure
constexpr int PLAY_NOT_RECORDED = 5;  // played, but not recorded in "Recently played"

struct PlayOptions {
  std::string address;              // the link's address as stored; trailing blanks are cut
  std::optional<std::string> game;  // KELVORA_GAME
  std::string path;                 // PATH, where zeta86 and dosbox are looked for
  bool history = true;              // false when KELVORA_HISTORY is 0
};

// What the standard engine is found by, as the environment gives it.
struct EngineSetting {
  std::optional<std::string> game;  // KELVORA_GAME
  std::string path;                 // PATH
};

// Where the world came from, where it was put and what plays it, up to the engine's start.
struct PreparedPlay {
  WorldOrigin origin;
  Bytes original;
  PlayDirectory directory;
  Placement placement;
  EnginePick engine;
  // Where an earlier copy holding changes that never went back was moved aside.
  std::optional<std::string> setAside;
};

// Whether a link of the catalogue, in any category, has `address` (trimmed; but for case, as DOS
// named files): play writes the game's changes over what it plays, so it plays nothing else. A
// Failure when grec.dat cannot be read.
bool isLinkedAddress(const std::string& catalogueDirectory, std::string_view address);

// Reads the world `address` names, picks its engine (pickEngine) and places the world and the
// engine's files in its play directory, which stays locked while the answer lives. A Failure
// (with nothing left behind in the play directory) when it cannot, when nothing can play it, or
// when the world is being played already.
PreparedPlay preparePlay(const std::string& catalogueDirectory, std::string_view address,
                         const EngineSetting& setting);

// Returns one of the statuses above; every problem is a line on `err`.
int runPlay(const std::string& catalogueDirectory, const PlayOptions& options, std::ostream& err);

}  // namespace kelvora
