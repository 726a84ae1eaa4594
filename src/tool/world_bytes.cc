/*
 * Turns a link's address into the bytes of a world. The address is split into words, the word
 * naming the file is resolved to a real path inside the catalogue directory, and the result is
 * read whole, either as a plain file or as one entry of an archive. Resolution has to come before
 * reading, because the two readers open whatever path they are given. Errors found on the way
 * leave as Failure, with names converted for display.
 */
#include "tool/world_bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue_files.h"
#include "tool/catalogue_snapshot.h"

namespace kelvora {

namespace {

// Names reach messages as the text their code page 437 bytes show.
std::string shown(std::string_view name) {
  return cp437ToUtf8(name);
}

// Runs of blanks count as one separator and no word is ever empty: " A  B" gives "A" and "B", and
// blanks alone give an empty vector.
std::vector<std::string> blankSeparatedWords(std::string_view text) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(' ', i)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    found.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return found;
}

// The one name among `names` equal to `wanted` but for case; several are refused.
std::optional<std::string> onlyCaseMatch(const std::vector<std::string>& names,
                                         const std::string& wanted, const std::string& where) {
  const std::string folded = foldCase(wanted);
  std::optional<std::string> found;
  for (const std::string& name : names) {
    if (foldCase(name) != folded) continue;
    if (found)
      throw Failure(shown(where) + ": both " + shown(*found) + " and " + shown(name) + " match " +
                    shown(wanted));
    found = name;
  }
  return found;
}

// A directory that cannot be opened gives an empty list, so resolvedPath then reports the
// component as not found.
std::vector<std::string> directoryNames(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

// The file `relative` names under `directory`; fails unless it lies inside the directory.
std::string resolvedPath(const std::string& directory, const std::string& relative) {
  // Without this test the empty first component would be skipped below, and "/A" would quietly
  // mean "A".
  if (relative.starts_with('/')) throw Failure(shown(relative) + ": an absolute path");
  std::string path = directory;
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string component = relative.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    struct stat status;
    std::string next = path + "/" + component;
    // The exact name is tried first, so the directory is listed only when that fails, and two
    // names differing in case stay reachable by exact spelling.
    if (::stat(next.c_str(), &status) != 0) {
      const auto match = onlyCaseMatch(directoryNames(path), component, relative);
      if (!match) throw Failure(shown(relative) + ": no such file");
      next = path + "/" + *match;
    }
    path = std::move(next);
  }
  char real[PATH_MAX];
  // Components may be ".." or symbolic links, so only the path realpath gives can tell where the
  // file lies.
  if (::realpath(path.c_str(), real) == nullptr) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    throw Failure(shown(relative) + ": " + errnoText(error));
  }
  const std::string_view found = real;
  // The added slash keeps "/data/cat2" from passing as part of "/data/cat". The comparison is
  // textual, so `directory` must already be in realpath's form, with no trailing slash.
  if (found != directory && !found.starts_with(directory + "/")) {
    throw Failure(shown(relative) + ": lies outside the catalogue directory");
  }
  return real;
}

std::vector<unsigned char> readFile(const std::string& path, const std::string& name) {
  const std::string where = shown(name);
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  // The type and size come from the open descriptor, so they belong to the very file that is read
  // below.
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
    const int error = errno;
    throw Failure(where + ": " + errnoText(error));
  }
  if (!S_ISREG(status.st_mode)) throw Failure(where + ": not a file");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  // One read may return less than asked. An interrupted call is repeated, and an early end of file
  // leaves the loop, after which the vector is cut to what arrived.
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      throw Failure(where + ": " + errnoText(error));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

std::vector<std::string> entryNames(zip_t* archive) {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // A nameless entry keeps its place as an empty string, because callers use positions in this
    // list as libzip indexes.
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(name == nullptr ? "" : name);
  }
  return names;
}

// The index of the entry `wanted` names, or of the archive's one world when it names none.
zip_uint64_t entryIndex(zip_t* archive, const std::string& wanted, const std::string& archiveName) {
  const std::string where = shown(archiveName);
  const std::vector<std::string> names = entryNames(archive);
  if (wanted.empty()) {
    std::optional<zip_uint64_t> world;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (foldCase(names[i]).ends_with(".zzt")) {
        if (world) throw Failure(where + ": holds several worlds; the address names none");
        world = i;
      }
    }
    if (!world) throw Failure(where + ": holds no world");
    return *world;
  }
  // An exact match goes first, so an archive with both "A.ZZT" and "a.zzt" fails only for a third
  // spelling such as "A.zzt".
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) return i;
  }
  const auto match = onlyCaseMatch(names, wanted, archiveName);
  if (!match) throw Failure(where + ": no entry " + shown(wanted));
  // No end test is needed: the match was copied from this same list.
  for (std::size_t i = 0;; ++i) {
    if (names[i] == *match) return i;
  }
}

std::vector<unsigned char> readEntry(const std::string& path, const std::string& archiveName,
                                     const std::string& entry) {
  int code = 0;
  const Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Failure(shown(archiveName) + ": " + text);
  }
  const zip_uint64_t index = entryIndex(archive.get(), entry, archiveName);
  // Uses the stored name, since the requested one may be empty or differ in case.
  const std::string where = shown(archiveName + ":" + entryNames(archive.get())[index]);
  zip_stat_t status;
  zip_stat_init(&status);
  if (zip_stat_index(archive.get(), index, 0, &status) != 0 ||
      (status.valid & ZIP_STAT_SIZE) == 0) {
    throw Failure(where + ": " + zip_strerror(archive.get()));
  }
  // Declared after the archive, so it is closed before the archive is discarded.
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
      zip_fopen_index(archive.get(), index, 0), zip_fclose);
  if (!file) throw Failure(where + ": " + zip_strerror(archive.get()));
  std::vector<unsigned char> bytes(status.size);
  const zip_int64_t got = zip_fread(file.get(), bytes.data(), bytes.size());
  if (got < 0) throw Failure(where + ": " + zip_file_strerror(file.get()));
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace

std::vector<unsigned char> readWorldBytes(const std::string& catalogueDirectory,
                                          std::string_view address) {
  const std::string_view text = withoutTrailingBlanks(address);
  if (text.starts_with(CATEGORY_LINK))
    throw Failure(shown(text) + ": a category link, not a world");
  if (text.starts_with(ZIPPED_WORLD)) {
    const std::vector<std::string> words = blankSeparatedWords(text.substr(ZIPPED_WORLD.size()));
    if (words.empty()) throw Failure(shown(text) + ": names no archive");
    if (words.size() > 2) {
      throw Failure(shown(text) + ": more words than an archive and a world");
    }
    const std::string path = resolvedPath(catalogueDirectory, words[0]);
    // With one word no entry is named, and entryIndex looks for the archive's only world.
    return readEntry(path, words[0], words.size() == 2 ? words[1] : "");
  }
  // The game reads only its first argument.
  const std::vector<std::string> words = blankSeparatedWords(text);
  // Reached when the address is empty or holds blanks alone.
  if (words.empty()) throw Failure("an empty address names no world");
  return readFile(resolvedPath(catalogueDirectory, words[0]), words[0]);
}

}  // namespace kelvora
