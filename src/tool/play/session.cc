#include "tool/play/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <sstream>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/world_source.h"
#include "tool/play/play_log.h"
#include "tool/play/world_engine.h"
#include "tool/play/write_back.h"
#include "world/header.h"

namespace kelvora {

namespace {

constexpr std::string_view PREFIX = "kelvora-catalogue: ";
constexpr std::string_view ZZT_EXE = "zzt.exe";

// Names from an archive may hold anything; no control byte reaches the terminal.
std::string shown(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (isControlByte(c)) c = '?';
  }
  return line;
}

void say(std::ostream& err, std::string_view message) {
  err << PREFIX << shown(message) << '\n';
}

bool hasZztExe(const std::string& catalogueDirectory) {
  const auto path = resolveWorldPath(catalogueDirectory, std::string(ZZT_EXE));
  struct stat status;
  return path && ::stat(path->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The world's file name as the address writes it, so that the same address always finds the
// same play directory; an archive-only link is named after the entry it plays.
std::string worldFileName(const PreparedPlay& play, const WorldLaunch& launch) {
  return launch.world.empty() ? play.entry : launch.world;
}

// The changed world, kept beside the copy; the copy goes, so that the next play does not keep
// it a second time.
std::string keepUnsaved(const PreparedPlay& play, const Bytes& world) {
  std::string name = unsavedName(play.directory.path, play.placement.fileName);
  if (replaceFile(play.directory.path + "/" + name, world, 0644) != 0) {
    name = play.placement.fileName;
  } else {
    ::unlink((play.directory.path + "/" + play.placement.fileName).c_str());
  }
  return play.directory.relative + "/" + name;
}

// A world goes back only from a game that ended well and, when it was a ZZT world, left one: a
// crash that emptied or garbled the copy must not replace the good world.
int writeBack(const PreparedPlay& play, int status, std::ostream& err) {
  std::optional<Bytes> world;
  try {
    world = playedWorld(play.directory.path, play.placement);
  } catch (const Failure& failure) {
    say(err, failure.what());
    say(err, "whatever the game changed stays in " + play.directory.relative);
    return PLAY_NOT_WRITTEN;
  }
  if (!world || *world == play.original) return PLAY_DONE;
  const WorldKind kind = readWorldHeader(play.original).kind;
  const bool garbled = kind != WorldKind::NotAWorld && readWorldHeader(*world).kind != kind;
  if (status != 0 || garbled) {
    say(err, status != 0 ? "the game failed: the changed world was not written back"
                         : "what the game left is no ZZT world: it was not written back");
    say(err, "it is kept in " + keepUnsaved(play, *world));
    return PLAY_NOT_WRITTEN;
  }
  try {
    if (play.archive.empty()) {
      writeBackFile(play.world, play.shown, *world);
    } else {
      writeBackEntry(play.archive, play.shown, play.entry, *world);
    }
    return PLAY_DONE;
  } catch (const Failure& failure) {
    say(err, std::string("the changed world was not written back: ") + failure.what());
    say(err, "it is kept in " + keepUnsaved(play, *world));
    return PLAY_NOT_WRITTEN;
  }
}

int record(const std::string& catalogueDirectory, std::string_view address, std::ostream& err) {
  std::ostringstream messages;
  std::string why;
  try {
    if (recordPlayed(catalogueDirectory, address, DEFAULT_KEPT, messages) == 0) {
      // A notice of a history that could not grow; the world was recorded.
      err << messages.str();
      return PLAY_DONE;
    }
    why = messages.str();
    if (why.starts_with(PREFIX)) why.erase(0, PREFIX.size());
    why = why.substr(0, why.find('\n'));
  } catch (const Failure& failure) {
    why = failure.what();
  }
  say(err, "warning: not recorded in \"" + std::string(HISTORY_NAME) + "\":");
  say(err, why);
  return PLAY_NOT_RECORDED;
}

// A game command given as a relative path means one in the catalogue directory, where the
// wrapper runs, not in the play directory the game starts in.
EngineChoice fromCatalogueDirectory(EngineChoice engine, const std::string& catalogueDirectory) {
  std::string& program = engine.command.front();
  if (program.find('/') != std::string::npos && !program.starts_with('/')) {
    program = catalogueDirectory + "/" + program;
  }
  return engine;
}

bool isSuperZztWorld(const std::string& catalogueDirectory, std::string_view address) {
  try {
    return readWorldHeader(readWorldBytes(catalogueDirectory, address)).kind == WorldKind::SuperZzt;
  } catch (const Failure&) {
    return false;
  }
}

EngineFiles engineFiles(const std::string& catalogueDirectory, const PreparedPlay& play) {
  const std::string& source = play.archive.empty() ? play.world : play.archive;
  return {play.directory.path, play.archive, source.substr(0, source.rfind('/')),
          catalogueDirectory};
}

}  // namespace

PreparedPlay preparePlay(const std::string& catalogueDirectory, std::string_view address) {
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  PreparedPlay play;
  play.shown = launch.archive.empty() ? launch.world : launch.archive;
  WorldSource source = readLaunchedWorld(catalogueDirectory, launch);
  play.archive = std::move(source.archive);
  play.entry = std::move(source.entry);
  play.world = std::move(source.world);
  play.original = std::move(source.bytes);
  const std::string fileName = worldFileName(play, launch);
  play.directory = openPlayDirectory(catalogueDirectory, playDirectoryName(address, fileName));
  play.placement = planPlacement(play.original, fileName);
  try {
    if (auto aside = writePlacement(play.directory.path, play.directory.relative, play.original,
                                    play.placement)) {
      play.setAside = play.directory.relative + "/" + *aside;
    }
    linkGameFiles(catalogueDirectory, play.directory);
  } catch (const Failure&) {
    removeIfMade(play.directory);
    throw;
  }
  return play;
}

int runPlay(const std::string& catalogueDirectory, const PlayOptions& options, std::ostream& err) {
  const std::string_view address = withoutTrailingBlanks(options.address);
  if (const auto problem = playedAddressProblem(address)) {
    say(err, "cannot play \"" + std::string(address) + "\": " + *problem);
    return PLAY_REFUSED;
  }
  EngineChoice engine = chooseEngine(options.game, options.path, hasZztExe(catalogueDirectory));
  std::optional<WorldEngine> own;
  try {
    own = ownEngine(catalogueDirectory, address);
  } catch (const Failure& failure) {
    say(err, failure.what());
    return PLAY_NOT_STARTED;
  }
  if (own) engine = chooseOwnEngine(*own, options.path);
  // A Super ZZT world needs no ZZT engine: what it needs is known once it is read.
  if (engine.command.empty() && !isSuperZztWorld(catalogueDirectory, address)) {
    say(err, engine.problem);
    return PLAY_NOT_STARTED;
  }
  engine = fromCatalogueDirectory(std::move(engine), catalogueDirectory);

  PreparedPlay play;
  try {
    play = preparePlay(catalogueDirectory, address);
    if (!own && readWorldHeader(play.original).kind == WorldKind::SuperZzt) {
      own = superZztEngine(catalogueDirectory, engine.problem);
      engine = own ? chooseOwnEngine(*own, options.path) : EngineChoice{{}, {}, engine.problem};
    }
    if (engine.command.empty()) throw Failure(engine.problem);
    if (own) provideEngineFiles(engineFiles(catalogueDirectory, play), *own);
  } catch (const Failure& failure) {
    say(err, failure.what());
    return PLAY_NOT_STARTED;
  }
  if (play.setAside) {
    say(err, "an earlier play left changes that were not written back");
    say(err, "they are kept in " + *play.setAside);
  }
  std::string error;
  const PlayStart started = startOfPlay();
  const auto status =
      runEngine(engineCommand(engine, play.placement.fileName), play.directory.path, error);
  if (!status) {
    say(err, "cannot start " + engine.command.front() + ": " + error);
    return PLAY_GAME_FAILED;
  }
  if (*status != 0) say(err, "the game ended with status " + std::to_string(*status));
  const int written = writeBack(play, *status, err);
  const int logged = logPlay(play, started, *status, written, err);
  const int recorded = options.history ? record(catalogueDirectory, address, err) : PLAY_DONE;
  if (written != PLAY_DONE) return written;
  if (*status != 0) return PLAY_GAME_FAILED;
  return recorded != PLAY_DONE ? recorded : logged;
}

}  // namespace kelvora
