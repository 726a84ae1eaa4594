#include "tool/play/play_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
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

// Reads the folder open as `directory` from its start, through a descriptor of its own.
template <typename Visit>
void eachEntry(int directory, Visit visit) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) visit(std::string(entry->d_name));
  ::closedir(dir);
}

// Of the entries equal to `name` but for case: `name` itself, else the first in sorted order.
void keepPreferred(std::optional<std::string>& best, const std::string& candidate,
                   std::string_view name) {
  if (!best || candidate == name || (*best != name && candidate < *best)) best = candidate;
}

// The entry of `directory` equal to `name` but for case, `name` itself first.
std::optional<std::string> entryAlike(int directory, std::string_view name) {
  const std::string wanted = foldCase(name);
  std::optional<std::string> found;
  eachEntry(directory, [&](const std::string& candidate) {
    if (foldCase(candidate) == wanted) keepPreferred(found, candidate, name);
  });
  return found;
}

// The entry of `directory` for each of GAME_FILES, as entryAlike finds it, in one reading of it.
std::array<std::optional<std::string>, GAME_FILES.size()> entriesAlike(int directory) {
  std::array<std::optional<std::string>, GAME_FILES.size()> found;
  eachEntry(directory, [&](const std::string& candidate) {
    // The game's files all have names of one length.
    if (candidate.size() != GAME_FILES[0].size()) return;
    const std::string folded = foldCase(candidate);
    for (std::size_t i = 0; i < GAME_FILES.size(); ++i) {
      if (folded == foldCase(GAME_FILES[i])) keepPreferred(found[i], candidate, GAME_FILES[i]);
    }
  });
  return found;
}

// `name` in `directory`, made when missing, opened as a folder only when it is one and no link.
OwnedFd openFolderAt(int directory, const std::string& name, const std::string& shown,
                     bool& created) {
  constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  created = false;
  // Opened first: it is there for every play but a world's first.
  int fd = ::openat(directory, name.c_str(), FLAGS);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(directory, name.c_str(), 0777) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      const int error = errno;
      throw Failure("cannot make " + shown + ": " + errnoText(error));
    }
    fd = ::openat(directory, name.c_str(), FLAGS);
  }
  if (fd >= 0) return OwnedFd(fd);
  const int error = errno;
  struct stat status;
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    throw Failure("cannot use " + shown + ": a symbolic link, not a folder of its own");
  }
  throw Failure("cannot use " + shown + ": " + errnoText(error));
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
  directory.catalogue =
      OwnedFd(::open(catalogueDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int catalogue = directory.catalogue.get();
  if (catalogue < 0) throw Failure("cannot open the catalogue directory: " + errnoText(errno));
  // Followed, a link would put the play directories, and what the game writes, outside the
  // catalogue directory.
  const std::string parent(PLAY_FOLDER);
  directory.parent = openFolderAt(catalogue, parent, parent, directory.createdParent);
  try {
    const std::string found = entryAlike(directory.parent.get(), name).value_or(name);
    directory.relative = parent + "/" + found;
    directory.path = catalogueDirectory + "/" + directory.relative;
    directory.folder =
        openFolderAt(directory.parent.get(), found, directory.relative, directory.created);
  } catch (const Failure&) {
    if (directory.createdParent) ::unlinkat(catalogue, parent.c_str(), AT_REMOVEDIR);
    throw;
  }
  return directory;
}

std::optional<OwnedFd> openExistingPlayDirectory(const std::string& catalogueDirectory,
                                                 const std::string& relative) {
  constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const OwnedFd catalogue = openDirectory(catalogueDirectory);
  const std::string parent(PLAY_FOLDER);
  const std::string name = relative.substr(relative.find('/') + 1);
  const OwnedFd plays(::openat(catalogue.get(), parent.c_str(), FLAGS));
  OwnedFd folder(plays.get() < 0 ? -1 : ::openat(plays.get(), name.c_str(), FLAGS));
  if (folder.get() >= 0) return folder;
  const int error = errno;
  if (error == ENOENT) return std::nullopt;
  const std::string& shown = plays.get() < 0 ? parent : relative;
  if (error == ELOOP || error == ENOTDIR) {
    throw Failure("cannot use " + shown + ": a symbolic link or no folder of its own");
  }
  throw Failure("cannot use " + shown + ": " + errnoText(error));
}

void lockPlayDirectory(const PlayDirectory& directory, const std::string& world) {
  // On the folder itself: no file to make, none to leave behind.
  if (::flock(directory.folder.get(), LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  if (error == EWOULDBLOCK) {
    throw Failure(world + " is being played already (in " + directory.relative + ")");
  }
  throw Failure("cannot lock " + directory.relative + ": " + errnoText(error));
}

void removeIfMade(const PlayDirectory& directory) {
  const std::string name = directory.relative.substr(directory.relative.find('/') + 1);
  if (directory.created) ::unlinkat(directory.parent.get(), name.c_str(), AT_REMOVEDIR);
  if (directory.createdParent) {
    ::unlinkat(directory.catalogue.get(), std::string(PLAY_FOLDER).c_str(), AT_REMOVEDIR);
  }
}

std::vector<std::string> removeUnfinished(const PlayDirectory& directory) {
  std::vector<std::string> removed;
  eachEntry(directory.folder.get(), [&](const std::string& name) {
    if (isUnfinishedName(name) && ::unlinkat(directory.folder.get(), name.c_str(), 0) == 0) {
      removed.push_back(name);
    }
  });
  return removed;
}

void linkGameFiles(const PlayDirectory& directory) {
  const auto sources = entriesAlike(directory.catalogue.get());
  const int folder = directory.folder.get();
  for (std::size_t i = 0; i < GAME_FILES.size(); ++i) {
    const std::string file(GAME_FILES[i]);
    const std::optional<std::string>& source = sources[i];
    if (!source) continue;
    const std::string target = std::string(UP_TO_CATALOGUE) + *source;
    // In a new folder, where there is none yet, the link is made in place.
    if (directory.created && ::symlinkat(target.c_str(), folder, file.c_str()) == 0) continue;
    int error = 0;
    struct stat status;
    if (::fstatat(folder, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno == ENOENT && ::symlinkat(target.c_str(), folder, file.c_str()) == 0 ? 0 : errno;
    } else {
      if (!S_ISLNK(status.st_mode)) continue;
      std::array<char, 4096> held{};
      const ssize_t length = ::readlinkat(folder, file.c_str(), held.data(), held.size() - 1);
      if (length >= 0 &&
          std::string_view(held.data(), static_cast<std::size_t>(length)) == target) {
        continue;
      }
      // Made beside it and renamed over it, so that the link is never missing.
      const std::string temporary = file + std::string(UNFINISHED_MARK) + "link";
      ::unlinkat(folder, temporary.c_str(), 0);
      if (::symlinkat(target.c_str(), folder, temporary.c_str()) != 0 ||
          ::renameat(folder, temporary.c_str(), folder, file.c_str()) != 0) {
        error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
      }
    }
    if (error != 0) {
      throw Failure("cannot link " + directory.relative + "/" + file + " to " + *source + ": " +
                    errnoText(error));
    }
  }
}

}  // namespace kelvora
