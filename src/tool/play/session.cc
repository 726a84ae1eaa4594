#include "tool/play/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ostream>
#include <sstream>
#include <vector>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/cleared_notes.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_load.h"
#include "tool/catalogue/world_source.h"
#include "tool/catalogue/write_intent.h"
#include "tool/index/sha256.h"
#include "tool/index/world_identity.h"
#include "tool/play/dosbox_setup.h"
#include "tool/play/play_log.h"
#include "tool/play/world_engine.h"
#include "world/header.h"

namespace kelvora {

namespace {

constexpr std::string_view PREFIX = "kelvora-catalogue: ";
constexpr unsigned UNSAVED_MODE = 0644;
// What the catalogue directory holds for itself and the game, never a world to replace.
constexpr std::array<std::string_view, 10> CATALOGUE_FILES = {
    LINK_FILE, CATEGORY_FILE, INTENT_FILE, CLEARED_FILE, VERDICTS_FILE,
    "rzp.bat", "tovka.bat",   "zzt.exe",   "zzt.dat",    "zzt.cfg"};

// Names from an archive or an address may hold anything: every line is escaped as the other
// commands escape names, and cut, so that no control byte reaches the terminal and no name
// fills it.
void say(std::ostream& err, std::string_view message) {
  err << PREFIX << shownCut(message, MESSAGE_MOST) << '\n';
}

// The world's file name as the address writes it, so that the same address always finds the
// same play directory; an archive-only link is named after the entry it plays.
std::string worldFileName(const WorldSource& source, const WorldLaunch& launch) {
  return launch.world.empty() ? source.entry : launch.world;
}

// The world as read, and where from, with the folder it was read from held.
void takeSource(PreparedPlay& play, WorldSource source, const std::string& shown) {
  play.origin.file = source.archive.empty() ? std::move(source.world) : std::move(source.archive);
  play.origin.entry = std::move(source.entry);
  play.origin.identity = source.identity;
  play.origin.shown = shown;
  play.original = std::move(source.bytes);
  if (!holdFolderOf(play.origin)) throw Failure(shown + " was replaced while it was read");
}

// A Failure when what was read is one of the catalogue's own files, or a play's: the game's
// bytes must never land on them, whatever link or alias named them.
void refuseCatalogueFiles(const WorldOrigin& origin, const std::string& catalogueDirectory,
                          int catalogue) {
  const std::string name = origin.file.substr(origin.file.rfind('/') + 1);
  const std::string plays = catalogueDirectory + "/" + std::string(PLAY_FOLDER) + "/";
  bool own = origin.file.starts_with(plays);
  struct stat status;
  for (const std::string_view file : CATALOGUE_FILES) {
    if (own) break;
    own = foldCase(name) == file &&
          ::fstatat(catalogue, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          status.st_dev == origin.identity.device && status.st_ino == origin.identity.inode;
  }
  if (own) {
    throw Failure("cannot play " + origin.shown + ": a file of the catalogue's own, no world");
  }
}

// Removes what plays of this world that were killed left, and says so: in its folder, which
// this play's lock proves no other play is using, and beside its source, unless a write-back of
// it is running. After the game, which need not wait for it.
void removeWhatKilledPlaysLeft(const PreparedPlay& play, std::ostream& err) {
  std::vector<std::string> removed;
  for (const std::string& name : removeUnfinished(play.directory)) {
    removed.push_back(play.directory.relative + "/" + shownCut(name));
  }
  try {
    const std::string folder = play.origin.shown.substr(0, play.origin.shown.rfind('/') + 1);
    for (const std::string& name :
         removeUnfinishedBeside(play.origin, play.directory.catalogue.get())) {
      removed.push_back(shownCut(folder) + shownCut(name));
    }
  } catch (const Failure&) {
    // The source is gone or cannot be opened: the write-back, if any, said so.
  }
  for (const std::string& name : removed) {
    say(err, "removed " + name + ", left unfinished by a play that was cut short");
  }
}

// The changed world, kept beside the copy; the copy goes, so that the next play does not keep
// it a second time.
std::string keepUnsaved(const PreparedPlay& play, const Bytes& world) {
  const int folder = play.directory.folder.get();
  std::string name = unsavedName(folder, play.placement.fileName);
  if (replaceFileAt(folder, name, world, UNSAVED_MODE, true) != 0) {
    name = play.placement.fileName;
  } else {
    ::unlinkat(folder, play.placement.fileName.c_str(), 0);
  }
  return play.directory.relative + "/" + name;
}

// A world goes back only from a game that ended well and, when it was a ZZT world, left one: a
// crash that emptied or garbled the copy must not replace the good world.
int writeBack(const PreparedPlay& play, int status, std::ostream& err) {
  std::optional<Bytes> world;
  try {
    if (const auto aside = setAsideOversized(play.directory.folder.get(), play.directory.relative,
                                             play.placement)) {
      say(err, "the game made the world larger than any world: it was not written back");
      say(err, "it is kept in " + play.directory.relative + "/" + *aside);
      return PLAY_NOT_WRITTEN;
    }
    world = playedWorld(play.directory.folder.get(), play.placement);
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
    for (const std::string& notice :
         writeBackWorld(play.origin, play.directory.catalogue.get(), play.original, *world)) {
      say(err, "warning: " + notice);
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

EngineFiles engineFiles(const std::string& catalogueDirectory, const PreparedPlay& play) {
  const std::string& source = play.origin.file;
  const std::string archive = play.origin.entry.empty() ? std::string() : source;
  return {play.directory.folder.get(), archive, source.substr(0, source.rfind('/')),
          catalogueDirectory};
}

// The engine, asked once, of all that decides it: a play refused here has written nothing.
EnginePick pickPlayEngine(const std::string& catalogueDirectory, std::string_view address,
                          const EngineSetting& setting, const PreparedPlay& play) {
  EngineAsk ask;
  ask.world = worldMadeFor(play.original);
  ask.own = readWorldEngineAt(play.directory.folder.get(), play.directory.relative);
  ask.game = setting.game;
  ask.path = setting.path;
  ask.catalogueDirectory = catalogueDirectory;
  ask.address = std::string(address);
  EnginePick pick = pickEngine(ask);
  if (pick.engine.command.empty()) throw Failure(pick.engine.problem);
  return pick;
}

char foldedByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the link record `record` (its bytes as grec.dat holds them) is in use and has the
// address `wanted` (folded): compared in place, for it runs over every record.
bool hasAddress(const char* record, std::string_view wanted) {
  const auto low = static_cast<unsigned char>(record[LinkRecord::CATEGORY_OFFSET]);
  const auto high = static_cast<unsigned char>(record[LinkRecord::CATEGORY_OFFSET + 1]);
  if (static_cast<std::int16_t>(low | high << 8) == FREE_SLOT) return false;
  // Most records differ in their first bytes: compared from the start, before any blank is.
  const char* address = record + LinkRecord::ADDRESS_OFFSET;
  if (wanted.size() > ADDRESS_WIDTH) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (foldedByte(address[i]) != wanted[i]) return false;
  }
  return std::all_of(address + wanted.size(), address + ADDRESS_WIDTH,
                     [](char c) { return c == ' '; });
}

}  // namespace

bool isLinkedAddress(const std::string& catalogueDirectory, std::string_view address) {
  // Records read a batch at a time and compared in place: a catalogue of thousands of links is
  // read once per play, and the first match ends it.
  constexpr std::size_t BATCH = 512;
  const OwnedFd directory = openDirectory(catalogueDirectory);
  const OwnedFd links(
      ::openat(directory.get(), LINK_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (links.get() < 0 && errno == ENOENT) return false;
  if (links.get() < 0 || ::fstat(links.get(), &status) != 0) {
    const int error = errno;
    throw Failure(std::string("cannot read ") + LINK_FILE + ": " + errnoText(error));
  }
  if (!S_ISREG(status.st_mode)) {
    throw Failure(std::string("cannot read ") + LINK_FILE + ": not a regular file");
  }
  const std::string wanted = foldCase(address);
  std::vector<char> batch(BATCH * LinkRecord::SIZE);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(links.get(), batch.data(), batch.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      throw Failure(std::string("cannot read ") + LINK_FILE + ": " + errnoText(error));
    }
    const std::size_t whole = static_cast<std::size_t>(got) / LinkRecord::SIZE;
    for (std::size_t i = 0; i < whole; ++i) {
      if (hasAddress(batch.data() + i * LinkRecord::SIZE, wanted)) return true;
    }
    if (whole < BATCH) return false;
    offset += got;
  }
}

PreparedPlay preparePlay(const std::string& catalogueDirectory, std::string_view address,
                         const EngineSetting& setting) {
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  const std::string shown = launch.archive.empty() ? launch.world : launch.archive;
  PreparedPlay play;
  std::vector<std::string> supplied;
  WorldSource source = readLaunchedWorld(catalogueDirectory, launch);
  const std::string fileName = worldFileName(source, launch);
  takeSource(play, std::move(source), shown);
  {
    const OwnedFd catalogue = openDirectory(catalogueDirectory);
    refuseCatalogueFiles(play.origin, catalogueDirectory, catalogue.get());
  }
  play.directory = openPlayDirectory(catalogueDirectory, playDirectoryName(address, fileName));
  try {
    lockPlayDirectory(play.directory, shownCut(fileName));
    // Another play of it may have written it back between the read and the lock.
    struct stat status;
    const std::string name = play.origin.file.substr(play.origin.file.rfind('/') + 1);
    if (::fstatat(play.origin.folder.get(), name.c_str(), &status, 0) != 0 ||
        identityOf(status) != play.origin.identity) {
      takeSource(play, readLaunchedWorld(catalogueDirectory, launch), shown);
      refuseCatalogueFiles(play.origin, catalogueDirectory, play.directory.catalogue.get());
    }
    play.engine = pickPlayEngine(catalogueDirectory, address, setting, play);
    supplied = provideEngineFiles(engineFiles(catalogueDirectory, play), play.engine);
    play.placement = planPlacement(play.original, fileName);
    if (auto aside = writePlacement(play.directory.folder.get(), play.directory.relative,
                                    play.original, play.placement)) {
      play.setAside = play.directory.relative + "/" + *aside;
    }
    linkGameFiles(play.directory);
  } catch (const Failure& failure) {
    for (const std::string& name : supplied) {
      ::unlinkat(play.directory.folder.get(), name.c_str(), 0);
    }
    removeIfMade(play.directory);
    if (play.setAside) {
      throw Failure(std::string(failure.what()) +
                    " (an earlier play's changes that were not written back are kept in " +
                    *play.setAside + ")");
    }
    throw;
  }
  return play;
}

int runPlay(const std::string& catalogueDirectory, const PlayOptions& options, std::ostream& err) {
  const std::string_view address = withoutTrailingBlanks(options.address);
  if (const auto problem = playedAddressProblem(address)) {
    say(err, "cannot play \"" + shownCut(address) + "\": " + *problem);
    return PLAY_REFUSED;
  }
  try {
    if (!isLinkedAddress(catalogueDirectory, address)) {
      say(err, "cannot play \"" + shownCut(address) + "\": no link of the catalogue has it");
      return PLAY_REFUSED;
    }
  } catch (const Failure& failure) {
    say(err, failure.what());
    return PLAY_NOT_STARTED;
  }
  std::optional<PreparedPlay> prepared;
  OwnedFd output;
  try {
    prepared.emplace(preparePlay(catalogueDirectory, address, {options.game, options.path}));
    if (prepared->engine.engine.kind == "dosbox") {
      output = prepareDosbox(prepared->directory.folder.get(), prepared->directory.relative);
    }
  } catch (const Failure& failure) {
    say(err, failure.what());
    return PLAY_NOT_STARTED;
  }
  const PreparedPlay& play = *prepared;
  if (play.setAside) {
    say(err, "an earlier play left changes that were not written back");
    say(err, "they are kept in " + *play.setAside);
  }
  std::string error;
  const PlayStart started = startOfPlay();
  const EngineChoice& engine = play.engine.engine;
  // The game inherits the folder, and with it the lock: a play killed while its game runs keeps
  // the world locked until the game ends too.
  const int folder = play.directory.folder.get();
  ::fcntl(folder, F_SETFD, 0);
  const auto status =
      runEngine(engineCommand(engine, play.placement.fileName), folder, error, output.get());
  ::fcntl(folder, F_SETFD, FD_CLOEXEC);
  if (output.get() >= 0) {
    finishDosboxLog(folder, play.directory.relative, !status || *status != 0, err);
  }
  if (!status) {
    say(err, "cannot start " + engine.command.front() + ": " + error);
    return PLAY_GAME_FAILED;
  }
  if (*status != 0) say(err, "the game ended with status " + std::to_string(*status));
  // Which world the folder was made for, by its bytes, for an import that finds the world moved;
  // taken after the game, so that the game starts no later for it.
  recordWorldIdentity(folder,
                      {sha256Hex(play.original), std::string(withoutTrailingBlanks(address))});
  removeWhatKilledPlaysLeft(play, err);
  const int written = writeBack(play, *status, err);
  const int logged = logPlay(play, started, *status, written, err);
  const int recorded = options.history ? record(catalogueDirectory, address, err) : PLAY_DONE;
  if (written != PLAY_DONE) return written;
  if (*status != 0) return PLAY_GAME_FAILED;
  return recorded != PLAY_DONE ? recorded : logged;
}

}  // namespace kelvora
