#include "tool/play/play_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

constexpr std::uint32_t FNV_OFFSET = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;
constexpr std::array<std::string_view, 3> GAME_FILES = {"ZZT.EXE", "ZZT.DAT", "ZZT.CFG"};
// From a play directory back up to the catalogue directory.
constexpr std::string_view UP_TO_CATALOGUE = "../../";

bool keptByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool isDirectory(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Of the entries equal to `name` but for case: `name` itself, else the first in sorted order.
void keepPreferred(std::optional<std::string>& best, const std::string& candidate,
                   std::string_view name) {
  if (!best || candidate == name || (*best != name && candidate < *best)) best = candidate;
}

// The entry of `directory` equal to `name` but for case, `name` itself first.
std::optional<std::string> entryAlike(const std::string& directory, std::string_view name) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  const std::string wanted = foldCase(name);
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (foldCase(candidate) != wanted) continue;
    keepPreferred(found, candidate, name);
  }
  ::closedir(dir);
  return found;
}

// The entry of `directory` for each of GAME_FILES, as entryAlike finds it, in one reading of it.
std::array<std::optional<std::string>, GAME_FILES.size()> entriesAlike(
    const std::string& directory) {
  std::array<std::optional<std::string>, GAME_FILES.size()> found;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    // The game's files all have names of one length.
    if (candidate.size() != GAME_FILES[0].size()) continue;
    const std::string folded = foldCase(candidate);
    for (std::size_t i = 0; i < GAME_FILES.size(); ++i) {
      const std::string_view name = GAME_FILES[i];
      if (folded != foldCase(name)) continue;
      keepPreferred(found[i], candidate, name);
    }
  }
  ::closedir(dir);
  return found;
}

void makeDirectory(const std::string& path, const std::string& shown) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    const int error = errno;
    throw Failure("cannot make " + shown + ": " + errnoText(error));
  }
}

}  // namespace

std::uint32_t addressHash(std::string_view address) {
  std::uint32_t hash = FNV_OFFSET;
  for (const char c : foldCase(withoutTrailingBlanks(address))) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV_PRIME;
  }
  return hash;
}

std::string playDirectoryName(std::string_view address, std::string_view worldFile) {
  std::string_view name = worldFile.substr(worldFile.rfind('/') + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  std::string folder(name.substr(0, PLAY_NAME_WIDTH));
  for (char& c : folder) {
    if (!keptByte(c)) c = '_';
  }
  std::array<char, 10> hex{};
  std::snprintf(hex.data(), hex.size(), "-%08x", static_cast<unsigned>(addressHash(address)));
  return folder + hex.data();
}

PlayDirectory openPlayDirectory(const std::string& catalogueDirectory, const std::string& name) {
  PlayDirectory directory;
  const std::string parent = catalogueDirectory + "/" + std::string(PLAY_FOLDER);
  // Followed, it would put the play directories, and what the game writes, outside the
  // catalogue directory.
  struct stat status;
  if (::lstat(parent.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    throw Failure("cannot use " + std::string(PLAY_FOLDER) +
                  ": a symbolic link, not a folder of its own");
  }
  if (!isDirectory(parent)) {
    makeDirectory(parent, std::string(PLAY_FOLDER));
    directory.createdParent = true;
  }
  const std::string found = entryAlike(parent, name).value_or(name);
  directory.relative = std::string(PLAY_FOLDER) + "/" + found;
  directory.path = parent + "/" + found;
  if (!isDirectory(directory.path)) {
    makeDirectory(directory.path, directory.relative);
    directory.created = true;
  }
  return directory;
}

void removeIfMade(const PlayDirectory& directory) {
  if (directory.created) ::rmdir(directory.path.c_str());
  if (directory.createdParent) {
    ::rmdir(directory.path.substr(0, directory.path.rfind('/')).c_str());
  }
}

void linkGameFiles(const std::string& catalogueDirectory, const PlayDirectory& directory) {
  const auto sources = entriesAlike(catalogueDirectory);
  for (std::size_t i = 0; i < GAME_FILES.size(); ++i) {
    const std::string_view file = GAME_FILES[i];
    const std::optional<std::string>& source = sources[i];
    if (!source) continue;
    const std::string target = std::string(UP_TO_CATALOGUE) + *source;
    const std::string link = directory.path + "/" + std::string(file);
    struct stat status;
    if (::lstat(link.c_str(), &status) == 0) {
      if (!S_ISLNK(status.st_mode)) continue;
      std::array<char, 4096> held{};
      const ssize_t length = ::readlink(link.c_str(), held.data(), held.size() - 1);
      if (length >= 0 &&
          std::string_view(held.data(), static_cast<std::size_t>(length)) == target) {
        continue;
      }
    }
    // Made beside it and renamed over it, so that the link is never missing.
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      throw Failure("cannot link " + directory.relative + "/" + std::string(file) + " to " +
                    *source + ": " + errnoText(error));
    }
  }
}

}  // namespace kelvora
