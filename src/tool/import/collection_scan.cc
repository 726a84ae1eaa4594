#include "tool/import/collection_scan.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/launch_address.h"
#include "world/header.h"
#include "world/verdict.h"

namespace kelvora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view WORLD_EXTENSION = ".zzt";
constexpr std::string_view SUPER_ZZT_EXTENSION = ".szt";
constexpr std::string_view ARCHIVE_EXTENSION = ".zip";
// An archive inside an archive is read into memory to list it; one larger than this is not.
constexpr zip_uint64_t NESTED_ARCHIVE_LIMIT = 64 << 20;
// The catalogue's own folders: the play directories and the aliases.
constexpr std::array<std::string_view, 2> CATALOGUE_FOLDERS = {".play", ALIAS_FOLDER};

struct ReasonText {
  SkipReason reason;
  std::string_view text;
  std::string_view label;
  std::string_view labels;  // for a count other than one
};
constexpr std::array<ReasonText, 16> REASONS = {{
    {SkipReason::SuperZzt, "a Super ZZT world, which zzt.exe cannot play", "Super ZZT world",
     "Super ZZT worlds"},
    {SkipReason::NotAWorld, "not a ZZT world", "not a world", "not worlds"},
    {SkipReason::AddressTooLong, "its address would be longer than 40 bytes, even through an alias",
     "address too long", "addresses too long"},
    {SkipReason::Blank, "a blank at the start or end of its name, which an address cannot keep",
     "blank around a name", "blanks around names"},
    {SkipReason::ControlByte, "a control byte in its name", "control byte", "control bytes"},
    {SkipReason::LeadingDash, "a name beginning with \"-\", which the launch refuses",
     "name beginning with -", "names beginning with -"},
    {SkipReason::InNestedArchive,
     "inside an archive within an archive, where no address can reach it", "in a nested archive",
     "in nested archives"},
    {SkipReason::DamagedArchive, "damaged archive", "damaged archive", "damaged archives"},
    {SkipReason::UnreadableMethod,
     "stored in a way the archive library cannot read, so play could not read it either",
     "unreadable entry", "unreadable entries"},
    {SkipReason::Unreadable, "cannot be read", "unreadable", "unreadable"},
    {SkipReason::SameAddress, "the same address, but for case, as another world found",
     "same address", "same addresses"},
    {SkipReason::SameFile, "the same file as another world found, through a symbolic link",
     "same file", "same files"},
    {SkipReason::ExtractedCopy,
     "byte for byte a world of an archive, left here by playing it before play directories",
     "copy left by playing", "copies left by playing"},
    {SkipReason::UnsafeEntry, "a \"..\" part or a leading \"/\" in its name in the archive",
     "unsafe name in an archive", "unsafe names in archives"},
    {SkipReason::CatalogueFolder,
     "a folder of the catalogue's own (play directories, aliases), no part of the collection",
     "catalogue's own folder", "catalogue's own folders"},
    {SkipReason::OutsideCatalogue, "leads outside the catalogue directory", "outside the catalogue",
     "outside the catalogue"},
}};

const ReasonText& reasonText(SkipReason reason) {
  return *std::find_if(REASONS.begin(), REASONS.end(),
                       [reason](const ReasonText& r) { return r.reason == reason; });
}

bool hasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), isControlByte);
}

bool hasDotDotPart(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// What keeps a name inside an archive from standing in an address; no alias mends it. A blank
// inside it does not: the launch takes all that follows the archive's name as the entry's, but
// without the blanks around it, which a field's filling cannot tell from the name's own.
std::optional<SkipReason> entryProblem(std::string_view entry) {
  if (hasControlByte(entry)) return SkipReason::ControlByte;
  if (entry.starts_with(' ') || entry.ends_with(' ')) return SkipReason::Blank;
  if (entry.starts_with('-')) return SkipReason::LeadingDash;
  if (entry.starts_with('/') || entry.starts_with('\\') || hasDotDotPart(entry)) {
    return SkipReason::UnsafeEntry;
  }
  return std::nullopt;
}

// False for a loose world's or an archive's path that the launch would cut at a blank, refuse
// for its "-" or a control byte, or read as another kind of link; an alias stands in for it.
bool canStandInAnAddress(std::string_view path, bool loose) {
  if (path.find(' ') != std::string_view::npos || path.starts_with('-') || hasControlByte(path)) {
    return false;
  }
  return !loose || !(path.starts_with(CATEGORY_LINK) || path.starts_with(ZIPPED_WORLD));
}

std::string addressOf(std::string_view path, std::string_view entry) {
  if (entry.empty()) return std::string(path);
  return std::string(ZIPPED_WORLD) + std::string(path) + ' ' + std::string(entry);
}

bool isCatalogueFolder(std::string_view path) {
  return std::any_of(CATALOGUE_FOLDERS.begin(), CATALOGUE_FOLDERS.end(), [&](std::string_view f) {
    return path == f || (path.starts_with(f) && path.substr(f.size()).starts_with('/'));
  });
}

std::string joined(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  path += '/';
  path += name;
  return path;
}

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class Scanner {
 public:
  Scanner(std::string catalogueDirectory, ScanReport& report, AliasFolder& aliases,
          const ScannedWorld& onWorld)
      : base_(std::move(catalogueDirectory)),
        report_(report),
        aliases_(aliases),
        onWorld_(onWorld) {}

  // Lists the candidate files under `relative`, sorted so that every run adds them alike.
  void collect(const std::string& relative, std::vector<std::string>& files) {
    std::error_code error;
    const std::string full = fullPath(relative);
    const fs::file_status status = fs::status(full, error);
    if (error) return skip(relative, SkipReason::Unreadable, error.message());
    if (!fs::is_directory(status)) {
      // Named by the user, so worth a word when it is nothing the scan can read.
      if (isCandidate(relative) && fs::is_regular_file(status)) {
        files.push_back(relative);
      } else {
        skip(relative, SkipReason::NotAWorld);
      }
      return;
    }
    // Each entry keeps the kind the directory listing gave it, which spares a stat of every
    // file that is no symbolic link: a stat costs as much as half of reading a small archive.
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    fs::directory_iterator it(full, error);
    if (error)
      return skip(relative.empty() ? "." : relative, SkipReason::Unreadable, error.message());
    for (; it != fs::directory_iterator(); it.increment(error)) {
      entries.emplace_back(it->path().filename().native(), *it);
    }
    if (error)
      return skip(relative.empty() ? "." : relative, SkipReason::Unreadable, error.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, entry] : entries) {
      const std::string path = joined(relative, name);
      if (relative.empty() && isCatalogueFolder(name)) continue;
      // One for each entry: a kind known from the listing leaves an error code as it was, so a
      // dangling link before this one would otherwise make it unreadable too.
      std::error_code kindError;
      const bool symbolicLink = entry.is_symlink(kindError);
      if (kindError) {
        skip(path, SkipReason::Unreadable, kindError.message());
      } else if (!symbolicLink && entry.is_directory(kindError)) {
        collect(path, files);
      } else if (isCandidate(path) && entry.is_regular_file(kindError)) {
        if (!symbolicLink) {
          files.push_back(path);
        } else if (std::string real = resolvedPath(path); isInside(real)) {
          files.push_back(path);
          linkedFiles_.emplace(path, std::move(real));
        } else {
          // Play refuses a world there: a link to it would only fail.
          skip(path, SkipReason::OutsideCatalogue);
        }
      }
    }
  }

  void scanFile(const std::string& path) {
    if (hasExtension(path, ARCHIVE_EXTENSION)) {
      ++report_.archives;
      scanArchive(path);
    } else {
      scanLooseWorld(path);
    }
  }

  void skip(std::string file, SkipReason reason, std::string detail = {}) {
    report_.skips.push_back({std::move(file), reason, std::move(detail)});
  }

 private:
  // Joined as strings: building a path object costs more per file than reading its header.
  std::string fullPath(const std::string& relative) const {
    return relative.empty() ? base_ : base_ + "/" + relative;
  }

  static bool isCandidate(std::string_view path) {
    return hasExtension(path, WORLD_EXTENSION) || hasExtension(path, ARCHIVE_EXTENSION) ||
           hasExtension(path, SUPER_ZZT_EXTENSION);
  }

  // Empty when the link leads nowhere.
  std::string resolvedPath(const std::string& path) const {
    char resolved[PATH_MAX];
    return ::realpath(fullPath(path).c_str(), resolved) == nullptr ? "" : std::string(resolved);
  }

  bool isInside(std::string_view real) const {
    return !real.empty() &&
           (base_ == "/" ||
            (real.starts_with(base_) && real.size() > base_.size() && real[base_.size()] == '/'));
  }

  // Only a file that is a symbolic link itself needs realpath: the scan's directories are real.
  std::string realPathOf(const std::string& path) const {
    const auto linked = linkedFiles_.find(path);
    return linked == linkedFiles_.end() ? fullPath(path) : linked->second;
  }

  // The address of `entry` in the archive at `path`, or of the loose world at `path`, through
  // an alias when the path cannot stand in it; nothing when even that would be too long.
  std::optional<std::string> addressFor(const std::string& path, std::string_view entry,
                                        const std::string& realPath, std::string& alias) {
    std::string address = addressOf(path, entry);
    if (canStandInAnAddress(path, entry.empty()) && address.size() <= ADDRESS_WIDTH) {
      return address;
    }
    // As short as the entry's name leaves room for: "%z", the alias's path, a blank, the entry.
    const std::size_t around =
        (entry.empty() ? 0 : ZIPPED_WORLD.size() + 1 + entry.size()) + ALIAS_FOLDER.size() + 1;
    const std::size_t longest = around < ADDRESS_WIDTH ? ADDRESS_WIDTH - around : 0;
    alias = aliases_.aliasFor(path, realPath, longest);
    address = addressOf(alias, entry);
    if (address.size() > ADDRESS_WIDTH) return std::nullopt;
    return address;
  }

  // Adds the world whose bytes (whole, or as far as they could be read) are `header`, or says
  // why not. `path` is the loose world's or the archive's, `entry` the world's name in the
  // archive.
  // `whole`: `header` is all of the world, which onWorld_ is then given. `judgedKey`: the
  // file's identity measured before it was read, under which its verdict is kept.
  void judge(std::string file, const std::string& path, std::string_view entry,
             std::span<const unsigned char> header, bool headerRead, std::string_view utf8Name,
             bool whole, std::string judgedKey) {
    const bool loose = entry.empty();
    if (!loose) {
      if (const auto problem = entryProblem(entry)) return skip(std::move(file), *problem);
    }
    std::optional<std::string> worldName;
    FoundWorld found;
    if (headerRead) {
      const WorldHeader parsed = readWorldHeader(header);
      found.superZzt = parsed.kind == WorldKind::SuperZzt;
      if (parsed.kind == WorldKind::NotAWorld) return skip(std::move(file), SkipReason::NotAWorld);
      worldName = parsed.name;
    }
    const std::string realPath = realPathOf(path);
    std::optional<std::string> address = addressFor(path, entry, realPath, found.alias);
    if (!address) return skip(std::move(file), SkipReason::AddressTooLong);
    found.address = std::move(*address);
    // A world's own name is already code page 437; a file name is the file system's UTF-8. A
    // stored name with control bytes (a line feed, say) is no name the game was given, and in a
    // list it shows as noise that heads it and names its range: the file's name says more.
    found.name = worldName && !hasControlByte(*worldName) ? fixedField<NAME_WIDTH>(*worldName)
                                                          : nameFromFileName(utf8Name);
    if (!loose) found.archive = path;
    found.file = std::move(file);
    found.path = path;
    found.entry = entry;
    found.realPath = realPath;
    if (headerRead) {
      const auto verdict = worldVerdict(header);
      found.said = SaidOfWorld{verdictMark(verdict), verdict ? verdict->words() : ""};
      found.judgedKey = std::move(judgedKey);
      if (!found.said->words.empty()) found.loadProblem = found.file + ": " + found.said->words;
    }
    report_.worlds.push_back(std::move(found));
    if (whole && onWorld_) onWorld_(report_.worlds.back(), header);
  }

  void scanLooseWorld(const std::string& path) {
    const int fd = ::open(fullPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      return skip(path, SkipReason::Unreadable, errnoText(error));
    }
    // Whole, since only the boards tell a world cut short; no world is larger than the limit.
    struct stat status;
    const bool measured = ::fstat(fd, &status) == 0;
    const auto size = measured && status.st_size > 0 ? static_cast<zip_uint64_t>(status.st_size)
                                                     : zip_uint64_t{0};
    std::vector<unsigned char> header(
        std::max<zip_uint64_t>(std::min(size, MAX_WORLD_SIZE), WORLD_HEADER_SIZE));
    std::size_t got = 0;
    while (got < header.size()) {
      const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        return skip(path, SkipReason::Unreadable, errnoText(error));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    judge(path, path, {}, std::span(header.data(), got), true, path, got == size,
          measured ? verdictKeyOf(status) : "");
  }

  void scanArchive(const std::string& path) {
    // Before it is opened, so that an archive swapped meanwhile matches no verdict kept.
    struct stat status;
    const std::string judgedKey =
        ::stat(fullPath(path).c_str(), &status) == 0 ? verdictKeyOf(status) : "";
    int code = 0;
    zip_t* archive = zip_open(fullPath(path).c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
      if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
        return skip(path, SkipReason::Unreadable, zipErrorText(code));
      }
      return skip(path, SkipReason::DamagedArchive, zipErrorText(code));
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i)
      scanEntry(archive, path, static_cast<zip_uint64_t>(i), judgedKey);
    zip_discard(archive);
  }

  void scanEntry(zip_t* archive, const std::string& path, zip_uint64_t index,
                 const std::string& judgedKey) {
    // The raw bytes are what the launch looks for; the guessed UTF-8 form only names the link.
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* utf8 = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw == nullptr || utf8 == nullptr) return;
    const std::string_view entry = raw;
    const std::string file = path + ":" + std::string(entry);
    if (hasExtension(entry, ARCHIVE_EXTENSION)) return scanNestedArchive(archive, index, file);
    if (!hasExtension(entry, WORLD_EXTENSION) && !hasExtension(entry, SUPER_ZZT_EXTENSION)) return;
    zip_stat_t stat;
    zip_stat_init(&stat);
    const bool known = zip_stat_index(archive, index, 0, &stat) == 0;
    // A method libzip cannot decompress (PKZIP 1's shrink, reduce and implode) or a password
    // keeps play from reading it too: listed as skipped, so that what is added always plays.
    if (known && (stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
        zip_compression_method_supported(stat.comp_method, 0) == 0) {
      return skip(file, SkipReason::UnreadableMethod,
                  "compression method " + std::to_string(stat.comp_method));
    }
    if (known && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        stat.encryption_method != ZIP_EM_NONE) {
      return skip(file, SkipReason::UnreadableMethod, "encrypted");
    }
    const bool readable = known;
    // Whole, as for a loose world; an entry claiming more than any world is read only so far.
    const bool sized = known && (stat.valid & ZIP_STAT_SIZE) != 0;
    std::vector<unsigned char> header(
        sized ? std::max<zip_uint64_t>(std::min(stat.size, MAX_WORLD_SIZE), WORLD_HEADER_SIZE)
              : WORLD_HEADER_SIZE);
    zip_int64_t got = 0;
    if (readable) {
      zip_file_t* world = zip_fopen_index(archive, index, 0);
      if (world == nullptr) {
        return skip(file, SkipReason::DamagedArchive, zip_strerror(archive));
      }
      got = zip_fread(world, header.data(), header.size());
      const std::string error = got < 0 ? zip_file_strerror(world) : "";
      zip_fclose(world);
      if (got < 0) return skip(file, SkipReason::DamagedArchive, error);
    }
    judge(file, path, entry, std::span(header.data(), static_cast<std::size_t>(got)), readable,
          utf8, readable && sized && static_cast<zip_uint64_t>(got) == stat.size, judgedKey);
  }

  // Worlds in an archive inside this one cannot be reached, but the user should hear of them.
  void scanNestedArchive(zip_t* archive, zip_uint64_t index, const std::string& file) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > NESTED_ARCHIVE_LIMIT) {
      return;
    }
    std::vector<char> bytes(static_cast<std::size_t>(stat.size));
    zip_file_t* nested = zip_fopen_index(archive, index, 0);
    if (nested == nullptr) return;
    const zip_int64_t got = zip_fread(nested, bytes.data(), bytes.size());
    zip_fclose(nested);
    if (got != static_cast<zip_int64_t>(bytes.size())) return;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
    if (source == nullptr) return;
    zip_t* inner = zip_open_from_source(source, ZIP_RDONLY, nullptr);
    if (inner == nullptr) {
      zip_source_free(source);
      return;
    }
    const zip_int64_t entries = zip_get_num_entries(inner, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(inner, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name != nullptr && hasExtension(name, WORLD_EXTENSION)) {
        skip(file + ":" + name, SkipReason::InNestedArchive);
      }
    }
    zip_discard(inner);
  }

  std::string base_;
  ScanReport& report_;
  AliasFolder& aliases_;
  const ScannedWorld& onWorld_;
  // The real path of each file that is a symbolic link.
  std::map<std::string, std::string> linkedFiles_;
};

}  // namespace

std::string_view skipReasonText(SkipReason reason) {
  return reasonText(reason).text;
}

std::string_view skipReasonLabel(SkipReason reason, std::size_t count) {
  return count == 1 ? reasonText(reason).label : reasonText(reason).labels;
}

bool hasExtension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

ScanReport scanCollection(const std::string& catalogueDirectory,
                          const std::vector<std::string>& roots, const ScanProgress& progress,
                          AliasFolder& aliases, const ScannedWorld& onWorld) {
  ScanReport report;
  Scanner scanner(catalogueDirectory, report, aliases, onWorld);
  std::vector<std::string> files;
  for (const std::string& root : roots) {
    if (isCatalogueFolder(root)) {
      scanner.skip(root, SkipReason::CatalogueFolder);
    } else {
      scanner.collect(root, files);
    }
  }
  // Overlapping paths name some files twice; each is scanned once.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    scanner.scanFile(files[i]);
    if (progress) progress(i + 1, files.size(), report.worlds.size());
  }
  return report;
}

}  // namespace kelvora
