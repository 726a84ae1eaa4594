/*
 * Turns a world's engine setting into a command a play can start and the files that command needs.
 * The setting is read from engine.txt into a WorldEngine, pickEngine weighs it against the kind of
 * world and what PATH and the catalogue directory offer, and provideEngineFiles then fills the
 * play directory. That order matters: the pick decides whether anything is placed and which
 * standard engine names an archive may bring. File names are compared folded, since DOS takes no
 * notice of case. A choice that cannot be made comes back as a problem text, while a bad setting
 * or a failed placement is thrown as a Failure.
 */
#include "tool/play/world_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/play/dosbox_setup.h"
#include "tool/play/placement.h"
#include "tool/play/play_record.h"
#include "tool/play/world_home.h"
#include "world/header.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

// The keys are compared as written, so a line starting with "DOS" is refused.
constexpr std::string_view DOS_KEY = "dos";
constexpr std::string_view BEFORE_KEY = "before";
constexpr std::string_view COMMAND_KEY = "command";
constexpr std::size_t MOST_EXTENSION = 3;
// Far more than any setting: a bigger file is no setting.
constexpr std::size_t MOST_ENGINE_FILE = 4096;

// The size test must come first: for a name shorter than the extension the subtraction would wrap
// and substr would throw. With "TOWN.ZZT" and ".zzt", the tail starts at 8 - 4 = 4 and folds to
// ".zzt", a match.
bool endsWithFolded(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         foldCase(name.substr(name.size() - extension.size())) == foldCase(extension);
}

bool isBatchFile(std::string_view program) {
  return endsWithFolded(program, ".bat");
}

bool isWorldFile(std::string_view name) {
  return endsWithFolded(name, ".zzt") || endsWithFolded(name, ".szt");
}

// The names the folder open as `folder` holds, folded, of files that can be opened (a link
// leading nowhere is not one).
std::unordered_set<std::string> namesIn(int folder) {
  std::unordered_set<std::string> names;
  // closedir also closes the descriptor that fdopendir was given, so a duplicate is listed and the
  // caller's `folder` stays open.
  const int own = ::dup(folder);
  if (own < 0) return names;
  // The duplicate shares its read position with `folder`, so an earlier listing could have left it
  // at the end; the rewind below makes this one start at the first entry.
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat status;
    // Flags of 0 follow links, so a link leading nowhere fails here and is left out, which is what
    // lets provideEngineFiles make it again.
    if (::fstatat(folder, entry->d_name, &status, 0) == 0) names.insert(foldCase(entry->d_name));
  }
  ::closedir(dir);
  return names;
}

// An archive's entry as a file of the play directory: its last component, when that is a name
// that can be put there as it is.
std::optional<std::string> placedEntryName(std::string_view entry) {
  if (entry.empty() || entry.back() == '/') return std::nullopt;
  // "GAMES/MYZZT.EXE" gives "MYZZT.EXE". With no slash, rfind gives npos, and npos + 1 wraps to 0,
  // so the whole entry is the name.
  const std::string_view name = entry.substr(entry.rfind('/') + 1);
  // The leading dot rules out "." and ".." as well as hidden names; a leading dash could be read
  // as an option by a program given the name.
  if (name.empty() || name.starts_with('.') || name.starts_with('-')) return std::nullopt;
  for (const char c : name) {
    // A backslash separates directories in DOS, so a name holding one would mean another path to
    // the game.
    if (isControlByte(c) || c == '\\') return std::nullopt;
  }
  return std::string(name);
}

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// The handle is released by zip_discard, which drops the archive without writing to it.
Archive openRead(const std::string& archive) {
  return Archive(openArchive(archive, archive.substr(archive.rfind('/') + 1), ZIP_RDONLY),
                 zip_discard);
}

// The files play keeps in the folder: an archive's file of such a name would become the
// world's engine setting or play record, or be taken for what a killed play left.
bool isPlayOwnFile(const std::string& name) {
  const std::string folded = foldCase(name);
  return folded == foldCase(ENGINE_FILE) || folded == foldCase(PLAY_RECORD_FILE) ||
         folded == foldCase(DOSBOX_CONFIG_FILE) || folded == foldCase(DOSBOX_LOG_FILE) ||
         isUnfinishedName(name);
}

// The standard engines: one an archive brings would be run in place of the catalogue's.
bool isStandardEngine(const std::string& name) {
  const std::string folded = foldCase(name);
  return folded == "zzt.exe" || folded == foldCase(SUPER_ZZT_PROGRAM);
}

// The exception to isStandardEngine: a world set to "dos ZZT.EXE" gets the ZZT.EXE of its own
// archive. A Super ZZT world without a setting has ownSetting false, so a SUPERZ.EXE in its
// archive is passed over and the catalogue's is linked.
bool namesProgram(const EnginePick& pick, const std::string& name) {
  if (!pick.ownSetting) return false;
  const std::string folded = foldCase(name);
  if (foldCase(pick.supplied.program) == folded) return true;
  for (const std::string& program : pick.supplied.before) {
    if (foldCase(program) == folded) return true;
  }
  return false;
}

// The index is what finds the entry again for reading; `entry` is its full path in the archive and
// `name` the last component it is placed under.
struct Supplied {
  zip_uint64_t index = 0;
  std::string entry;
  std::string name;
};

// The entries the archive supplies, checked against the bounds before anything is written.
std::vector<Supplied> suppliedEntries(zip_t* zip, const EnginePick& pick,
                                      const std::string& shown) {
  std::vector<Supplied> supplied;
  // Folded names already claimed. The first entry wins: of "A/DATA.DAT" and "B/data.dat" only the
  // first is supplied, as one play directory cannot give DOS both.
  std::unordered_set<std::string> taken;
  std::uint64_t bytes = 0;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The raw flag gives the name's bytes as the archive stores them, with no conversion between
    // character sets.
    const char* entry = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (entry == nullptr) continue;
    const auto name = placedEntryName(entry);
    // The insertion stands last, so an entry skipped by an earlier test does not claim its name.
    if (!name || isWorldFile(*name) || isPlayOwnFile(*name) ||
        (isStandardEngine(*name) && !namesProgram(pick, *name)) ||
        !taken.insert(foldCase(*name)).second) {
      continue;
    }
    zip_stat_t status;
    zip_stat_init(&status);
    // An entry whose size is not known cannot be counted against the byte bound, so it ends the
    // placement.
    if (zip_stat_index(zip, index, 0, &status) != 0 || (status.valid & ZIP_STAT_SIZE) == 0) {
      throw Failure("cannot read " + shown + " " + *name + ": " + zip_strerror(zip));
    }
    bytes += status.size;
    // The count is tested before the entry is added, so 1024 files pass and the next one throws;
    // exactly 64 MiB passes too. Files the play directory already has are counted as well, since
    // extractArchive skips them only afterwards.
    if (supplied.size() == MOST_SUPPLIED_FILES || bytes > MOST_SUPPLIED_BYTES) {
      throw Failure(shown + " holds more for the engine than a play places (" +
                    std::to_string(MOST_SUPPLIED_FILES) + " files, " +
                    std::to_string(MOST_SUPPLIED_BYTES >> 20) + " MiB)");
    }
    supplied.push_back({index, entry, *name});
  }
  return supplied;
}

// What a placement wrote, taken back when it cannot finish; kept once it is whole.
class WrittenFiles {
 public:
  explicit WrittenFiles(int folder) : folder_(folder) {}
  // Runs while a Failure unwinds as well as on a normal return, which is how a placement stopped
  // halfway leaves none of its files. For a link, unlinkat removes the link and not what it leads
  // to.
  ~WrittenFiles() {
    if (kept_) return;
    for (const std::string& name : names_) ::unlinkat(folder_, name.c_str(), 0);
  }
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  void add(const std::string& name) { names_.push_back(name); }
  // Called as the last step of a placement: the flag must be set before the destructor runs, or
  // the finished files would be removed.
  std::vector<std::string> keep() {
    kept_ = true;
    return names_;
  }

 private:
  // Borrowed from the caller, which must keep it open until this object is gone.
  int folder_;
  bool kept_ = false;
  std::vector<std::string> names_;
};

// Adds what it writes to `present` as well as `written`: the first keeps provideEngineFiles from
// linking a program the archive has brought, the second lets it be taken back.
void extractArchive(const EngineFiles& files, const EnginePick& pick,
                    std::unordered_set<std::string>& present, WrittenFiles& written) {
  const Archive zip = openRead(files.archive);
  const std::string shown = files.archive.substr(files.archive.rfind('/') + 1);
  for (const Supplied& file : suppliedEntries(zip.get(), pick, shown)) {
    // A file already there stays as it is, and since it is not added to `written`, a later failure
    // does not remove it.
    if (present.contains(foldCase(file.name))) continue;
    // The entry is already settled by suppliedEntries, so the choice is filled in by hand instead
    // of being searched for by name.
    EntryChoice choice;
    choice.found = true;
    choice.index = file.index;
    choice.name = file.entry;
    const Bytes bytes = readEntry(zip.get(), choice, files.archive, MOST_SUPPLIED_BYTES);
    // Not flushed, as the world's copy is not: a power cut's loss is placed again next play.
    if (const int error = replaceFileAt(files.playDirectory, file.name, bytes, 0444, false);
        error != 0) {
      throw Failure("cannot put " + file.name + " in the play directory: " + errnoText(error));
    }
    // Noted only after the write succeeded, so undoing touches no name this call did not write.
    written.add(file.name);
    present.insert(foldCase(file.name));
  }
}

// Goes by placedEntryName as the extraction does, so "GAMES/MYZZT.EXE" answers for "myzzt.exe",
// and an entry that could not be placed does not count.
bool archiveHolds(const std::string& archive, const std::string& program) {
  const Archive zip = openRead(archive);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry == nullptr) continue;
    const auto name = placedEntryName(entry);
    if (name && foldCase(*name) == foldCase(program)) return true;
  }
  return false;
}

// The plain file `name` names in `directory`, but for case.
std::optional<std::string> fileIn(const std::string& directory, const std::string& name) {
  const auto path = resolveWorldPath(directory, name);
  struct stat status;
  // stat follows links, so a link to a plain file counts, while a directory bearing a program's
  // name does not.
  if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return path;
}

// The message does not name the setting's file; parseEngineSetting puts that in front when the
// setting was read from one.
void requireDosName(const std::string& name) {
  if (!isDosProgramName(name)) {
    throw Failure("\"" + name + "\" is no DOS program name (NAME.EXE, NAME.COM or NAME.BAT)");
  }
}

}  // namespace

// Splits at the last dot: "MYZZT.EXE" becomes "MYZZT" and "exe". A name without a dot fails at
// once, and "GAME.TXT" fails on its extension.
bool isDosProgramName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = foldCase(name.substr(dot + 1));
  return extension.size() <= MOST_EXTENSION && isDosBaseName(name.substr(0, dot)) &&
         (extension == "exe" || extension == "com" || extension == "bat");
}

std::string engineFileText(const WorldEngine& engine) {
  std::string text;
  if (engine.kind == WorldEngine::Kind::Dos) {
    // The dos line must come first, since parseEngineFile takes a before line only once the kind
    // is Dos.
    text = std::string(DOS_KEY) + " " + engine.program + "\n";
    for (const std::string& program : engine.before) {
      text += std::string(BEFORE_KEY) + " " + program + "\n";
    }
  } else if (engine.kind == WorldEngine::Kind::Command) {
    text = std::string(COMMAND_KEY);
    for (const std::string& word : engine.command) text += " " + word;
    text += "\n";
  }
  return text;
}

// The kind reached so far decides what a line may be: dos or command only while it is Default,
// before only after dos. A second dos or command line is therefore refused, and text with no
// settings gives the default.
WorldEngine parseEngineFile(std::string_view text) {
  WorldEngine engine;
  while (!text.empty()) {
    // A last line without a newline ends at the text's size, and the clamp in remove_prefix keeps
    // the step past the newline within the text. For "dos A.EXE", both are 9 and the loop ends.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    // The key ends at the first blank, so a line that starts with one has an empty key and is
    // refused.
    const std::size_t blank = std::min(line.find(' '), line.size());
    const std::string_view key = line.substr(0, blank);
    // Empty when the key stands alone: "dos" or "before" then fails requireDosName, and "command"
    // fails for having no words.
    const std::string_view rest = line.substr(std::min(blank + 1, line.size()));
    for (const char c : line) {
      if (isControlByte(c)) throw Failure("a setting holds a control character");
    }
    if (key == COMMAND_KEY && engine.kind == WorldEngine::Kind::Default) {
      engine.kind = WorldEngine::Kind::Command;
      engine.command = commandWords(std::string(rest));
      if (engine.command.empty()) throw Failure("a command of no words");
    } else if (key == DOS_KEY && engine.kind == WorldEngine::Kind::Default) {
      engine.kind = WorldEngine::Kind::Dos;
      engine.program = std::string(rest);
      requireDosName(engine.program);
    } else if (key == BEFORE_KEY && engine.kind == WorldEngine::Kind::Dos) {
      engine.before.emplace_back(rest);
      requireDosName(engine.before.back());
    } else {
      throw Failure("\"" + std::string(key) + "\" where it means nothing");
    }
  }
  return engine;
}

namespace {

WorldEngine parseEngineSetting(const Bytes& bytes, const std::string& shown) {
  try {
    return parseEngineFile(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const Failure& failure) {
    throw Failure("the engine set in " + shown + " cannot be used: " + failure.what());
  }
}

}  // namespace

WorldEngine readWorldEngine(const std::string& directory, const std::string& relative) {
  const OwnedFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A folder that cannot be opened, such as one no play has made yet, counts as holding no
  // setting.
  if (folder.get() < 0) return {};
  return readWorldEngineAt(folder.get(), relative);
}

WorldEngine readWorldEngineAt(int folder, const std::string& relative) {
  const std::string shown = relative + "/" + std::string(ENGINE_FILE);
  // Never blocking: a FIFO planted under the name would hang the play before it starts.
  const int fd = ::openat(folder, std::string(ENGINE_FILE).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link under this name gives the default
  // just as an absent file does.
  if (fd < 0) return {};
  struct stat status;
  // The check is made on the open descriptor, so the file judged is the one read even if the name
  // is given to another meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw Failure(shown + " is no plain file, so no setting");
  }
  // A file of exactly 4096 bytes is still accepted.
  if (static_cast<std::uint64_t>(status.st_size) > MOST_ENGINE_FILE) {
    ::close(fd);
    throw Failure(shown + " is too long to be a setting (" + std::to_string(status.st_size) +
                  " bytes)");
  }
  return parseEngineSetting(readFileBytesFrom(fd, shown, MOST_ENGINE_FILE), shown);
}

void writeWorldEngine(const std::string& directory, const std::string& shown,
                      const WorldEngine& engine) {
  const std::string path = directory + "/" + std::string(ENGINE_FILE);
  if (engine.kind == WorldEngine::Kind::Default) {
    // The default is stored as no file at all, so one already missing is a success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      // Saved before the message is built, as the calls that build it may change errno.
      const int error = errno;
      throw Failure("cannot remove " + shown + ": " + errnoText(error));
    }
    return;
  }
  const std::string text = engineFileText(engine);
  // The answer is an error number, with 0 for success, so errno is not consulted here.
  if (const int error = replaceFile(path, Bytes(text.begin(), text.end()), 0644); error != 0) {
    throw Failure("cannot write " + shown + ": " + errnoText(error));
  }
}

std::string engineDescription(const WorldEngine& engine) {
  switch (engine.kind) {
    case WorldEngine::Kind::Default:
      return "ZZT.EXE of the catalogue directory (KELVORA_GAME, else zeta86, else DOSBox)";
    case WorldEngine::Kind::Dos: {
      std::string text = "the DOS program " + engine.program;
      for (std::size_t i = 0; i < engine.before.size(); ++i) {
        text += (i == 0 ? ", after " : ", ") + engine.before[i];
      }
      // The same test as in chooseOwnEngine; the two must change together, or the description
      // names an engine the play does not use.
      const bool zetaCan = engine.before.empty() && !isBatchFile(engine.program);
      return text + (zetaCan ? ", under zeta86 or else DOSBox" : ", under DOSBox");
    }
    case WorldEngine::Kind::Command: {
      std::string text = "the command";
      for (const std::string& word : engine.command) text += " " + word;
      return text + " (the world added)";
    }
  }
  return {};
}

namespace {

// How DOSBox's shell is told to run `program`: a batch file run as it is would end the shell's
// own commands there, leaving DOSBox at its prompt instead of going on to "exit".
std::string dosboxRuns(const std::string& program) {
  return isBatchFile(program) ? "CALL " + program : program;
}

}  // namespace

// Expects a Dos or Command engine. The answer holds either a command or a problem, so a caller can
// tell failure by the empty command.
EngineChoice chooseOwnEngine(const WorldEngine& engine, const std::string& path) {
  EngineChoice choice;
  if (engine.kind == WorldEngine::Kind::Command) {
    choice.command = engine.command;
    choice.kind = "the world's command";
    return choice;
  }
  // The zeta86 command below names a single program, so it cannot serve an engine with programs to
  // start before it.
  const bool zetaCan = engine.before.empty() && !isBatchFile(engine.program);
  const auto zeta = zetaCan ? findOnPath(path, "zeta86") : std::nullopt;
  if (zeta) {
    choice.command = {*zeta, "-t", "-e", engine.program};
    choice.kind = "zeta86";
    return choice;
  }
  const auto dosbox = findOnPath(path, "dosbox");
  if (!dosbox) {
    // Names zeta86 only when it would have served, so nobody is told to install what would not
    // help.
    choice.problem = "the world's engine " + engine.program + " needs " +
                     (zetaCan ? "zeta86 or dosbox" : "dosbox") + " on PATH";
    return choice;
  }
  // As for ZZT.EXE: the play directory mounted as C:, each program typed into DOSBox's shell.
  choice.command = {*dosbox, "-noautoexec", "-c", "mount c .", "-c", "c:"};
  // Each -c is one line for the shell, run in order, so a resident driver is loaded before the
  // game. With "before TSR.COM" and "dos MYZZT.EXE", the lines are "mount c .", "c:", "TSR.COM"
  // and "MYZZT.EXE".
  for (const std::string& program : engine.before) {
    choice.command.insert(choice.command.end(), {"-c", dosboxRuns(program)});
  }
  choice.command.insert(choice.command.end(), {"-c", dosboxRuns(engine.program)});
  choice.kind = "dosbox";
  return choice;
}

// Which worlds ZZT 3.2 cannot play because another engine made them, as the world library
// judges it (world/verdict.h), in the same words as every other command.
WorldMadeFor worldMadeFor(const Bytes& world) {
  const WorldKind kind = readWorldHeader(world).kind;
  // Super ZZT is told by the header alone; only a world whose header says ZZT is examined for
  // another engine's elements.
  if (kind == WorldKind::SuperZzt) return WorldMadeFor::SuperZzt;
  if (kind != WorldKind::Zzt) return WorldMadeFor::Zzt;
  return madeForAnotherEngine(world) ? WorldMadeFor::AnotherEngine : WorldMadeFor::Zzt;
}

namespace {

// Plain ranges rather than isalnum, so the answer does not hang on the locale and bytes above 127
// are quoted.
bool shellSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
}

// `text` as a POSIX shell reads it back: the hint is meant to be pasted.
std::string shellQuoted(std::string_view text) {
  // Empty text has to be quoted, or the shell would see no argument at all.
  if (!text.empty() && std::all_of(text.begin(), text.end(), shellSafe)) return std::string(text);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Written as the setting "dos SUPERZ.EXE" would be, so starting it and linking its files take the
// same path as a world's own DOS program.
WorldEngine superZztEngine() {
  WorldEngine engine;
  engine.kind = WorldEngine::Kind::Dos;
  engine.program = std::string(SUPER_ZZT_PROGRAM);
  return engine;
}

// A game command given as a relative path means one in the catalogue directory, where the
// wrapper runs, not in the play directory the game starts in.
void fromCatalogueDirectory(EngineChoice& engine, const std::string& catalogueDirectory) {
  // Empty when the choice ended in a problem, and front() needs an element.
  if (engine.command.empty()) return;
  std::string& program = engine.command.front();
  // "bin/mygame" becomes the catalogue directory's bin/mygame; a bare "mygame" has no slash and is
  // left alone, as is an absolute path.
  if (program.find('/') != std::string::npos && !program.starts_with('/')) {
    program = catalogueDirectory + "/" + program;
  }
}

}  // namespace

EnginePick pickEngine(const EngineAsk& ask) {
  EnginePick pick;
  // The world's setting comes before its kind is looked at, so it also serves a Super ZZT world or
  // one made for another engine.
  if (ask.own.kind != WorldEngine::Kind::Default) {
    pick.supplied = ask.own;
    pick.ownSetting = true;
    pick.engine = chooseOwnEngine(ask.own, ask.path);
  } else if (ask.world == WorldMadeFor::SuperZzt) {
    // Looked for here so that its absence is a problem told before the game starts; `supplied`
    // then stays the default and no files are placed.
    if (fileIn(ask.catalogueDirectory, std::string(SUPER_ZZT_PROGRAM))) {
      pick.supplied = superZztEngine();
      pick.engine = chooseOwnEngine(pick.supplied, ask.path);
    } else {
      pick.engine.problem = "a Super ZZT world needs " + std::string(SUPER_ZZT_PROGRAM) +
                            ", which the catalogue directory does not have";
    }
  } else if (ask.world == WorldMadeFor::AnotherEngine) {
    pick.engine.problem =
        "made for another engine: elements ZZT 3.2 lacks, so ZZT 3.2 would stop at its load; "
        "set the world's engine with: kelvora-catalogue engine " +
        shellQuoted(ask.address) + " --dos PROGRAM (or --command CMD)";
  } else {
    // `supplied` stays the default on this path, so provideEngineFiles returns without touching
    // the play directory.
    pick.engine =
        chooseEngine(ask.game, ask.path, fileIn(ask.catalogueDirectory, "zzt.exe").has_value());
  }
  fromCatalogueDirectory(pick.engine, ask.catalogueDirectory);
  return pick;
}

std::vector<std::string> provideEngineFiles(const EngineFiles& files, const EnginePick& pick) {
  const WorldEngine& engine = pick.supplied;
  if (engine.kind == WorldEngine::Kind::Default) return {};
  // Stands before the first write, so a Failure from the archive or from a link undoes both kinds
  // of file.
  WrittenFiles written(files.playDirectory);
  std::unordered_set<std::string> present = namesIn(files.playDirectory);
  // The archive goes first: a program it brings is then in `present`, and the loop below does not
  // look for it elsewhere.
  if (!files.archive.empty()) extractArchive(files, pick, present, written);
  // A host command gets the archive's files only, as it names no DOS program to link.
  if (engine.kind != WorldEngine::Kind::Dos) return written.keep();
  // Super ZZT's help and settings, beside it as ZZT's are beside ZZT.EXE, when there are any.
  if (foldCase(engine.program) == foldCase(SUPER_ZZT_PROGRAM)) {
    for (const char* name : {"SUPERZ.DAT", "SUPERZ.CFG"}) {
      const auto found = fileIn(files.catalogueDirectory, name);
      if (!found || present.contains(foldCase(name))) continue;
      // A failed link is passed over, since these two files are optional; it is then not noted as
      // written either.
      if (::symlinkat(found->c_str(), files.playDirectory, name) == 0) {
        written.add(name);
        present.insert(foldCase(name));
      }
    }
  }
  std::vector<std::string> programs = engine.before;
  programs.push_back(engine.program);
  for (const std::string& program : programs) {
    // Holds for a program from the archive, one the user put there, a working link from an earlier
    // play, or one named twice in the setting.
    if (present.contains(foldCase(program))) continue;
    // The world's folder is asked before the catalogue directory, so a program kept beside the
    // world wins over one of the same name there.
    auto found = fileIn(files.worldFolder, program);
    if (!found) found = fileIn(files.catalogueDirectory, program);
    if (!found) {
      throw Failure(program +
                    " is in neither the world's archive, its folder nor the catalogue directory");
    }
    // A link left leading nowhere (the program moved since) is made again; only a link goes:
    // a file the user put there counts as present.
    struct stat status;
    if (::fstatat(files.playDirectory, program.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      ::unlinkat(files.playDirectory, program.c_str(), 0);
    }
    if (::symlinkat(found->c_str(), files.playDirectory, program.c_str()) != 0) {
      const int error = errno;
      throw Failure("cannot link " + program + " into the play directory: " + errnoText(error));
    }
    // Noted so that a later program's failure takes this link back: if TSR.COM is linked and
    // MYZZT.EXE is found nowhere, neither stays.
    written.add(program);
    present.insert(foldCase(program));
  }
  return written.keep();
}

// Asks in the order provideEngineFiles uses, archive, world's folder, catalogue directory, and
// must keep to it for the answer to match what a play runs. A copy already in the play directory
// is not considered.
std::optional<std::string> whereProgramIs(const EngineFiles& files, const std::string& program) {
  if (!files.archive.empty() && archiveHolds(files.archive, program)) {
    return "the world's archive";
  }
  if (fileIn(files.worldFolder, program)) return "the world's folder";
  if (fileIn(files.catalogueDirectory, program)) return "the catalogue directory";
  return std::nullopt;
}

}  // namespace kelvora
