#include "tool/import/alias.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "format/address.h"
#include "format/failure.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

constexpr std::size_t DOS_NAME_WIDTH = 8;
constexpr std::size_t ALIAS_STEM_WIDTH = 6;
constexpr std::size_t DOS_EXTENSION_WIDTH = 3;

// Bytes DOS refuses, or that would confuse a reader of the name, become "_"; blanks and dots go.
std::string dosPart(std::string_view text, std::size_t width) {
  std::string part;
  for (const char c : text) {
    if (part.size() == width) break;
    if (c == ' ' || c == '.') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const bool kept = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') ||
                      upper == '_' || (upper == '-' && !part.empty());
    part += kept ? upper : '_';
  }
  return part;
}

[[noreturn]] void fail(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

// A file name's parts as an alias shows them, before its number cuts the stem shorter.
struct DosParts {
  std::string stem;
  std::string extension;
};

DosParts dosParts(std::string_view fileName) {
  std::string_view base = fileName.substr(fileName.find_last_of('/') + 1);
  std::string_view extension;
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    extension = base.substr(dot + 1);
    base = base.substr(0, dot);
  }
  return {dosPart(base, ALIAS_STEM_WIDTH), dosPart(extension, DOS_EXTENSION_WIDTH)};
}

// The name, of at most `longest` bytes when it can be: the stem cut shorter for it, and as a
// last resort the extension left off.
std::string numbered(const DosParts& parts, unsigned number,
                     std::size_t longest = std::string::npos) {
  // Built by appending: g++ 12 optimising warns falsely (-Wrestrict) of operator+ and = here.
  std::string suffix(1, '~');
  suffix += std::to_string(number);
  std::size_t room =
      suffix.size() < DOS_NAME_WIDTH ? DOS_NAME_WIDTH - suffix.size() : std::size_t{1};
  bool withExtension = !parts.extension.empty();
  const std::size_t extension = withExtension ? parts.extension.size() + 1 : 0;
  if (longest != std::string::npos && suffix.size() + extension < longest) {
    room = std::min(room, longest - suffix.size() - extension);
  } else if (longest != std::string::npos) {
    room = 1;
    withExtension = 1 + suffix.size() + extension <= longest;
  }
  std::string name = parts.stem.substr(0, room);
  if (name.empty()) name.push_back('_');
  name += suffix;
  if (withExtension) {
    name += '.';
    name += parts.extension;
  }
  return name;
}

}  // namespace

std::string dosAliasName(std::string_view fileName, unsigned number) {
  return numbered(dosParts(fileName), number);
}

AliasFolder::AliasFolder(std::string catalogueDirectory)
    : directory_(std::move(catalogueDirectory)) {
  const std::string folder = directory_ + "/" + std::string(ALIAS_FOLDER);
  // One that is no folder of its own (a symbolic link to one elsewhere) holds no alias that may
  // be used, and make() refuses it.
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // Of several aliases of one file, the first in name order is the one every import reuses.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    taken_.insert(foldCase(name));
    const std::string real = realPathOf(folder + "/" + name);
    if (!real.empty()) byTarget_[real].push_back(std::string(ALIAS_FOLDER) + "/" + name);
  }
}

std::string AliasFolder::aliasFor(const std::string& relative, const std::string& real,
                                  std::size_t longest) {
  std::vector<std::string>& known = byTarget_[real];
  const std::size_t prefix = ALIAS_FOLDER.size() + 1;
  for (const std::string& path : known) {
    if (path.size() - prefix <= longest) return path;
  }
  const DosParts parts = dosParts(relative);
  // Numbered by the name's shape, so that a shorter one for an entry's sake starts at ~1 too.
  const std::string shape = numbered(parts, 1, longest);
  unsigned& number = nextNumber_.try_emplace(shape, 1).first->second;
  std::string name = numbered(parts, number, longest);
  while (!taken_.insert(foldCase(name)).second) name = numbered(parts, ++number, longest);
  ++number;
  std::string path = std::string(ALIAS_FOLDER) + "/" + name;
  known.push_back(path);
  fresh_.emplace(path, "../" + relative);
  return path;
}

void AliasFolder::reserve(std::string_view address) {
  if (address.starts_with(ZIPPED_WORLD)) address.remove_prefix(ZIPPED_WORLD.size());
  const std::string prefix = std::string(ALIAS_FOLDER) + "/";
  if (!address.starts_with(prefix)) return;
  address.remove_prefix(prefix.size());
  taken_.insert(foldCase(address.substr(0, address.find_first_of(" /"))));
}

void AliasFolder::make(const std::set<std::string>& used) const {
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const std::string& path : used) {
    if (const auto made = fresh_.find(path); made != fresh_.end()) {
      wanted.emplace_back(path.substr(ALIAS_FOLDER.size() + 1), made->second);
    }
  }
  if (wanted.empty()) return;
  const std::string folder = directory_ + "/" + std::string(ALIAS_FOLDER);
  const bool created = ::mkdir(folder.c_str(), 0777) == 0;
  if (!created && errno != EEXIST) fail("cannot make " + folder, errno);
  // Not through a symbolic link: the aliases would then lie outside the catalogue directory.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("cannot use " + folder, errno);
  for (const auto& [name, target] : wanted) {
    if (::symlinkat(target.c_str(), fd, name.c_str()) != 0) {
      const int error = errno;
      ::close(fd);
      fail("cannot make the alias " + folder + "/" + name, error);
    }
  }
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) fail("cannot write " + folder, error);
  if (created) {
    const int parent = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) fail("cannot write " + directory_, errno);
    const bool parentSynced = ::fsync(parent) == 0;
    const int parentError = errno;
    ::close(parent);
    if (!parentSynced) fail("cannot write " + directory_, parentError);
  }
}

}  // namespace kelvora
