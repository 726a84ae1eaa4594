/*
 * Turns a link's address into the archive and world it names, and finds the real file for such a
 * name on disk. worldLaunch works on the text alone and touches no file. launchFile then resolves
 * a relative name, by way of resolveWorldPath, follows symbolic links and checks that the result
 * is a regular file within the catalogue directory. Refusals and problems come back as text, not
 * as exceptions.
 */
#include "tool/catalogue/launch_address.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

// Words as the wrapper splits a script line: on blanks (and tabs, which no typed name holds).
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto start = text.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    const auto end = std::min(text.find_first_of(" \t", start), text.size());
    found.emplace_back(text.substr(start, end - start));
    i = end;
  }
  return found;
}

std::optional<std::string> refusalOf(const std::string& name) {
  if (name.starts_with('-')) return "a name beginning with \"-\" would be read as an option";
  if (name.starts_with('/')) return "an absolute path";
  std::size_t start = 0;
  // Whole components are compared, so "A/../B" is refused and "A..B" is not. An empty name passes,
  // which worldLaunch needs for a link without an archive or without an entry.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return "a \"..\" component";
    start = end + 1;
  }
  return std::nullopt;
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// The one entry of `directory` equal to `name` but for case; none, with `ambiguous` set, when
// there are several: which of them the link means, nothing says.
std::optional<std::string> caseMatch(const std::string& directory, const std::string& name,
                                     bool& ambiguous) {
  DIR* dir = ::opendir(directory.c_str());
  // A directory that cannot be opened gives the same answer as one without a match, and leaves
  // `ambiguous` unset.
  if (dir == nullptr) return std::nullopt;
  const std::string wanted = foldCase(name);
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (foldCase(candidate) != wanted) continue;
    if (found) ambiguous = true;
    found = candidate;
  }
  ::closedir(dir);
  if (ambiguous) return std::nullopt;
  return found;
}

}  // namespace

WorldLaunch worldLaunch(const AddressField& address) {
  WorldLaunch launch;
  const std::string_view text = fieldText(address);
  // This comes before any splitting, so the only separators left below are blanks, though words()
  // would also split on tabs.
  if (std::any_of(text.begin(), text.end(), isControlByte)) {
    launch.refusal = "a control byte";
    return launch;
  }
  if (text.starts_with(ZIPPED_WORLD)) {
    const std::vector<std::string> parts = words(text.substr(ZIPPED_WORLD.size()));
    if (parts.empty()) {
      launch.refusal = "no archive";
      return launch;
    }
    launch.archive = parts[0];
    // The entry is all that follows the archive's name, blanks inside it and all: an entry's
    // name may hold them, and no archive's path does (an alias stands in for one that would).
    const std::string_view zipped = text.substr(ZIPPED_WORLD.size());
    // Skips the leading blanks and the archive's name: " A.ZIP  MY WORLD " leaves "  MY WORLD ",
    // from which the world becomes "MY WORLD". The blanks are counted afresh because words()
    // returns no positions.
    const std::string_view rest = zipped.substr(zipped.find_first_not_of(' ') + parts[0].size());
    const std::size_t start = rest.find_first_not_of(' ');
    if (start != std::string_view::npos) {
      launch.world = std::string(withoutTrailingBlanks(rest.substr(start)));
    }
  } else {
    // The game reads only its first argument.
    const std::vector<std::string> parts = words(text);
    if (parts.empty()) {
      launch.refusal = "an address of blanks names no world";
      return launch;
    }
    launch.world = parts[0];
  }
  for (const std::string* name : {&launch.archive, &launch.world}) {
    // The first refusal stays, the archive's before the world's. The names remain filled in beside
    // it, so a caller must look at `refusal` first.
    if (!launch.refusal) launch.refusal = refusalOf(*name);
  }
  return launch;
}

std::optional<std::string> resolveWorldPath(const std::string& directory,
                                            const std::string& relative, bool* ambiguous) {
  bool several = false;
  std::string path = directory;
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string component = relative.substr(start, end - start);
    start = end + 1;
    // Doubled or trailing slashes add nothing: "A//B" resolves like "A/B", and an empty `relative`
    // gives the directory itself.
    if (component.empty()) continue;
    std::string next = path + "/" + component;
    // An exact name wins over others that differ in case. stat follows symbolic links, so a broken
    // link fails here, but caseMatch can still find its entry; launchFile then reports it when
    // realpath fails.
    if (!exists(next)) {
      const auto match = caseMatch(path, component, several);
      if (!match) {
        if (ambiguous != nullptr) *ambiguous = several;
        return std::nullopt;
      }
      next = path + "/" + *match;
    }
    path = std::move(next);
  }
  return path;
}

LaunchFile launchFile(const std::string& catalogueDirectory, const std::string& relative,
                      const std::string& what) {
  LaunchFile file;
  bool ambiguous = false;
  const auto path = resolveWorldPath(catalogueDirectory, relative, &ambiguous);
  if (!path) {
    file.problem = ambiguous ? relative + " is ambiguous: several files have that name but for case"
                             : "no such " + what + ": " + relative;
    return file;
  }
  // realpath allocates the result with malloc, so it has to be released with free and not delete.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path->c_str(), nullptr), ::free);
  if (real == nullptr) {
    file.problem = relative + " leads to no file: a symbolic link on the way is broken";
    return file;
  }
  file.path = real.get();
  // Zeroed so that the S_ISDIR test in the message reads no leftover mode when stat fails.
  struct stat status {};
  // "." is the catalogue directory itself: a directory, not a way out of it.
  if (file.path != catalogueDirectory && !file.path.starts_with(catalogueDirectory + "/")) {
    // The slash in the prefix matters: without it "/a/cat2/x" would pass as lying in "/a/cat".
    // `path` is already set when this or the next problem is reported, so only an empty `problem`
    // means the file may be used.
    file.problem = relative + " leads outside the catalogue directory";
  } else if (::stat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    file.problem = relative + (S_ISDIR(status.st_mode) ? " is a directory, not " : " is not ") +
                   (what == "archive" ? "an archive" : "a world");
  }
  return file;
}

NameField nameFromFileName(std::string_view utf8Path) {
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
  // name.
  std::string_view base = utf8Path.substr(utf8Path.find_last_of("/\\") + 1);
  // Only the last extension goes, so "A.B.C" becomes "A.B", and a name whose only dot comes first,
  // such as ".A", stays whole.
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  // Converted first, so that the field's width counts code page 437 bytes and not the longer UTF-8
  // sequences.
  return fixedField<NAME_WIDTH>(utf8ToCp437(base));
}

}  // namespace kelvora
