#include "tool/play/world_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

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

namespace kelvora {

namespace {

constexpr std::string_view DOS_KEY = "dos";
constexpr std::string_view BEFORE_KEY = "before";
constexpr std::string_view COMMAND_KEY = "command";
constexpr std::size_t MOST_EXTENSION = 3;
// Far more than any setting: a bigger file is no setting.
constexpr std::size_t MOST_ENGINE_FILE = 4096;

bool endsWithFolded(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         foldCase(name.substr(name.size() - extension.size())) == foldCase(extension);
}

bool isWorldFile(std::string_view name) {
  return endsWithFolded(name, ".zzt") || endsWithFolded(name, ".szt");
}

// The names `directory` holds, folded, of files that can be opened (a link leading nowhere is
// not one).
std::unordered_set<std::string> namesIn(const std::string& directory) {
  std::unordered_set<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat status;
    const std::string path = directory + "/" + entry->d_name;
    if (::stat(path.c_str(), &status) == 0) names.insert(foldCase(entry->d_name));
  }
  ::closedir(dir);
  return names;
}

// An archive's entry as a file of the play directory: its last component, when that is a name
// that can be put there as it is.
std::optional<std::string> placedEntryName(std::string_view entry) {
  if (entry.empty() || entry.back() == '/') return std::nullopt;
  const std::string_view name = entry.substr(entry.rfind('/') + 1);
  if (name.empty() || name.starts_with('.') || name.starts_with('-')) return std::nullopt;
  for (const char c : name) {
    if (isControlByte(c) || c == '\\') return std::nullopt;
  }
  return std::string(name);
}

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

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

void extractArchive(const EngineFiles& files, std::unordered_set<std::string>& present) {
  const Archive zip = openRead(files.archive);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry == nullptr) continue;
    const auto name = placedEntryName(entry);
    if (!name || isWorldFile(*name) || isPlayOwnFile(*name) || present.contains(foldCase(*name))) {
      continue;
    }
    EntryChoice choice;
    choice.found = true;
    choice.index = static_cast<zip_uint64_t>(i);
    choice.name = entry;
    const Bytes bytes = readEntry(zip.get(), choice, files.archive);
    const std::string path = files.playDirectory + "/" + *name;
    if (const int error = replaceFile(path, bytes, 0444); error != 0) {
      throw Failure("cannot put " + *name + " in the play directory: " + errnoText(error));
    }
    present.insert(foldCase(*name));
  }
}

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
  if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return path;
}

void requireDosName(const std::string& name) {
  if (!isDosProgramName(name)) {
    throw Failure("\"" + name + "\" is no DOS program name (NAME.EXE, NAME.COM or NAME.BAT)");
  }
}

}  // namespace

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

WorldEngine parseEngineFile(std::string_view text) {
  WorldEngine engine;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    const std::size_t blank = std::min(line.find(' '), line.size());
    const std::string_view key = line.substr(0, blank);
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

WorldEngine parseEngineSetting(const std::optional<Bytes>& bytes, const std::string& shown) {
  if (!bytes) return {};
  if (bytes->size() > MOST_ENGINE_FILE) throw Failure(shown + " is too long to be a setting");
  try {
    return parseEngineFile(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const Failure& failure) {
    throw Failure("the engine set in " + shown + " cannot be used: " + failure.what());
  }
}

}  // namespace

WorldEngine readWorldEngine(const std::string& directory) {
  const OwnedFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return {};
  return readWorldEngineAt(folder.get(), directory.substr(directory.rfind('/') + 1));
}

WorldEngine readWorldEngineAt(int folder, const std::string& relative) {
  const std::string shown = relative + "/" + std::string(ENGINE_FILE);
  return parseEngineSetting(
      readFileBytesAt(folder, std::string(ENGINE_FILE), shown, MOST_ENGINE_FILE + 1), shown);
}

void writeWorldEngine(const std::string& directory, const std::string& shown,
                      const WorldEngine& engine) {
  const std::string path = directory + "/" + std::string(ENGINE_FILE);
  if (engine.kind == WorldEngine::Kind::Default) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      throw Failure("cannot remove " + shown + ": " + errnoText(error));
    }
    return;
  }
  const std::string text = engineFileText(engine);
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
      return text + (engine.before.empty() ? ", under zeta86 or else DOSBox" : ", under DOSBox");
    }
    case WorldEngine::Kind::Command: {
      std::string text = "the command";
      for (const std::string& word : engine.command) text += " " + word;
      return text + " (the world added)";
    }
  }
  return {};
}

EngineChoice chooseOwnEngine(const WorldEngine& engine, const std::string& path) {
  EngineChoice choice;
  if (engine.kind == WorldEngine::Kind::Command) {
    choice.command = engine.command;
    choice.kind = "the world's command";
    return choice;
  }
  const auto zeta = findOnPath(path, "zeta86");
  if (engine.before.empty() && zeta) {
    choice.command = {*zeta, "-t", "-e", engine.program};
    choice.kind = "zeta86";
    return choice;
  }
  const auto dosbox = findOnPath(path, "dosbox");
  if (!dosbox) {
    choice.problem = "the world's engine " + engine.program + " needs " +
                     (engine.before.empty() ? "zeta86 or dosbox" : "dosbox") + " on PATH";
    return choice;
  }
  // As for ZZT.EXE: the play directory mounted as C:, each program typed into DOSBox's shell.
  choice.command = {*dosbox, "-noautoexec", "-c", "mount c .", "-c", "c:"};
  for (const std::string& program : engine.before) {
    choice.command.insert(choice.command.end(), {"-c", program});
  }
  choice.command.insert(choice.command.end(), {"-c", engine.program});
  choice.kind = "dosbox";
  return choice;
}

std::optional<WorldEngine> ownEngine(const std::string& catalogueDirectory,
                                     std::string_view address) {
  const auto folder = PlayFolders(catalogueDirectory).find(address);
  if (!folder) return std::nullopt;
  WorldEngine engine = readWorldEngine(catalogueDirectory + "/" + *folder);
  if (engine.kind == WorldEngine::Kind::Default) return std::nullopt;
  return engine;
}

std::optional<WorldEngine> superZztEngine(const std::string& catalogueDirectory,
                                          std::string& problem) {
  if (!fileIn(catalogueDirectory, std::string(SUPER_ZZT_PROGRAM))) {
    problem = "a Super ZZT world needs " + std::string(SUPER_ZZT_PROGRAM) +
              ", which the catalogue directory does not have";
    return std::nullopt;
  }
  WorldEngine engine;
  engine.kind = WorldEngine::Kind::Dos;
  engine.program = std::string(SUPER_ZZT_PROGRAM);
  return engine;
}

void provideEngineFiles(const EngineFiles& files, const WorldEngine& engine) {
  if (engine.kind != WorldEngine::Kind::Dos) return;
  std::unordered_set<std::string> present = namesIn(files.playDirectory);
  if (!files.archive.empty()) extractArchive(files, present);
  // Super ZZT's help and settings, beside it as ZZT's are beside ZZT.EXE, when there are any.
  if (foldCase(engine.program) == foldCase(SUPER_ZZT_PROGRAM)) {
    for (const char* name : {"SUPERZ.DAT", "SUPERZ.CFG"}) {
      const auto found = fileIn(files.catalogueDirectory, name);
      if (!found || present.contains(foldCase(name))) continue;
      if (::symlink(found->c_str(), (files.playDirectory + "/" + name).c_str()) == 0) {
        present.insert(foldCase(name));
      }
    }
  }
  std::vector<std::string> programs = engine.before;
  programs.push_back(engine.program);
  for (const std::string& program : programs) {
    if (present.contains(foldCase(program))) continue;
    auto found = fileIn(files.worldFolder, program);
    if (!found) found = fileIn(files.catalogueDirectory, program);
    if (!found) {
      throw Failure(program +
                    " is in neither the world's archive, its folder nor the catalogue directory");
    }
    const std::string link = files.playDirectory + "/" + program;
    ::unlink(link.c_str());  // a link left leading nowhere
    if (::symlink(found->c_str(), link.c_str()) != 0) {
      const int error = errno;
      throw Failure("cannot link " + program + " into the play directory: " + errnoText(error));
    }
    present.insert(foldCase(program));
  }
}

std::optional<std::string> whereProgramIs(const EngineFiles& files, const std::string& program) {
  if (!files.archive.empty() && archiveHolds(files.archive, program)) {
    return "the world's archive";
  }
  if (fileIn(files.worldFolder, program)) return "the world's folder";
  if (fileIn(files.catalogueDirectory, program)) return "the catalogue directory";
  return std::nullopt;
}

}  // namespace kelvora
