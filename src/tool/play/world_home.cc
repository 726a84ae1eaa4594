/*
 * Finds play directories by the hash at the end of their names and gathers what one of them holds.
 * PlayFolders lists the parent folder once, when built, so folders made later are not seen; find()
 * turns an address into a path relative to the catalogue, the form readWorldHome() takes as
 * `folder`. That function walks the directory through one descriptor and opens files relative to
 * it, leaving empty what it cannot read instead of failing. newestSave() and bestScore() work only
 * on the result and touch no disk.
 */
#include "tool/play/world_home.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "format/records.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/snapshot.h"
#include "tool/play/play_folder.h"

namespace kelvora {

namespace {

constexpr std::size_t HASH_DIGITS = 8;
constexpr std::string_view SAVE_EXTENSION = ".SAV";
// Enough of a saved game for the header of either kind.
constexpr std::size_t SAVE_HEADER_READ = 1024;
// More than any high-score list; a bigger file is none.
constexpr std::size_t HIGH_SCORE_READ = 4096;
// Some hundred thousand plays; what lies past it is not read.
constexpr std::size_t PLAY_RECORD_READ = 16 << 20;

// Reads the hash back from the end of a folder name. In "TOWN-1a2b3c4d", 13 characters long, the
// dash must stand at 13 - 8 - 1 = 4 and the rest gives 0x1a2b3c4d. Upper-case digits are refused,
// and so is a name shorter than nine characters.
std::optional<std::uint32_t> hashOfFolder(std::string_view name) {
  if (name.size() < HASH_DIGITS + 1 || name[name.size() - HASH_DIGITS - 1] != '-') {
    return std::nullopt;
  }
  std::uint32_t hash = 0;
  for (const char c : name.substr(name.size() - HASH_DIGITS)) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out.
    hash = hash << 4 | digit;
  }
  return hash;
}

// The name of the board the save `name` in `directory` was saved on, read as readSome reads.
std::optional<std::string> boardNameOf(int directory, const std::string& name,
                                       const WorldState& state) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that bears a save's name; the fstat below
  // then turns away whatever is no regular file.
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status;
  std::optional<std::string> found;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) found = savedBoardName(fd, state);
  ::close(fd);
  return found;
}

bool endsWithFolded(std::string_view name, std::string_view extension) {
  // The name must be longer than the extension: a file called just ".SAV" does not count.
  return name.size() > extension.size() &&
         foldCase(name.substr(name.size() - extension.size())) == foldCase(extension);
}

// Up to `most` bytes of the file `name` in `directory`; nothing when it cannot be read.
std::optional<std::string> readSome(int directory, const char* name, std::size_t most) {
  const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Room for one byte past the size, so that a file that grew meanwhile is seen to be longer.
  most = std::min(most, static_cast<std::size_t>(status.st_size) + 1);
  std::string bytes(most, '\0');
  std::size_t size = 0;
  // A read may give fewer bytes than asked, so it goes on until the buffer is full or the file
  // ends. A 100-byte file asked for 1024 gets a buffer of 101 and is cut back to 100 below.
  while (size < most) {
    const ssize_t got = ::read(fd, bytes.data() + size, most - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(size);
  return bytes;
}

// The span borrows the string's bytes, so the string must outlive it.
std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

PlayFolders::PlayFolders(const std::string& catalogueDirectory)
    : catalogueDirectory_(catalogueDirectory) {
  const std::string parent = catalogueDirectory + "/" + std::string(PLAY_FOLDER);
  // Play refuses a .play that is a link; what lies behind one belongs to no world here.
  struct stat status;
  if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The name is copied because the entry may be overwritten by the next readdir. Folders that
    // share a hash are all kept, for find() to choose from.
    if (const auto hash = hashOfFolder(name)) byHash_.emplace(*hash, std::string(name));
  }
  ::closedir(dir);
}

std::optional<std::string> PlayFolders::find(std::string_view address) const {
  address = withoutTrailingBlanks(address);
  // The hash is looked up first, so an address without a folder is answered before it is parsed.
  const auto [first, last] = byHash_.equal_range(addressHash(address));
  if (first == last) return std::nullopt;
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  if (launch.refusal) return std::nullopt;
  // As openPlayDirectory picks among folders equal but for case: the exact name, else the first.
  const std::string expected =
      launch.world.empty() ? std::string() : playDirectoryName(address, launch.world);
  std::optional<std::string> found;
  for (auto it = first; it != last; ++it) {
    const std::string& name = it->second;
    // With no expected name, every folder of this hash stays a candidate.
    if (!expected.empty() && foldCase(name) != foldCase(expected)) continue;
    // Equal keys come in no set order, so the choice must not depend on it: an exact match
    // replaces any other and is then kept, otherwise the smallest name in byte order wins. Of
    // "town-1a2b3c4d" and "Town-1a2b3c4d", with "TOWN-1a2b3c4d" expected, "Town-1a2b3c4d" is
    // taken.
    if (!found || name == expected || (*found != expected && name < *found)) found = name;
  }
  if (!found) return std::nullopt;
  return std::string(PLAY_FOLDER) + "/" + *found;
}

PlaySummary PlayFolders::plays(std::string_view address) const {
  const auto folder = find(address);
  if (!folder) return {};
  return readPlaySummary(catalogueDirectory_ + "/" + *folder);
}

WorldHome readWorldHome(const std::string& catalogueDirectory, const std::string& folder,
                        const HomeParts& parts) {
  WorldHome home;
  home.folder = folder;
  const std::string path = catalogueDirectory + "/" + folder;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return home;
  // On success the stream owns `fd`, which stays usable for the calls below until closedir closes
  // it; on failure it must be closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return home;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool isSave = endsWithFolded(name, SAVE_EXTENSION);
    const bool isZztList = endsWithFolded(name, ZZT_HIGH_SCORE_EXTENSION);
    const bool isSuperList = endsWithFolded(name, SUPER_ZZT_HIGH_SCORE_EXTENSION);
    if (name == PLAY_RECORD_FILE && parts.plays) {
      if (const auto record = readSome(fd, name.c_str(), PLAY_RECORD_READ)) {
        home.plays = summarisePlays(*record);
      }
      continue;
    }
    // Saves pass whatever parts were asked for; the lists only when wanted.
    if (!isSave && (!parts.highScores || (!isZztList && !isSuperList))) continue;
    struct stat status;
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    if (isSave) {
      SaveFile save{name, status.st_mtime, std::nullopt, std::nullopt};
      if (parts.saveHeaders) {
        if (const auto bytes = readSome(fd, name.c_str(), SAVE_HEADER_READ)) {
          save.state = readWorldState(bytesOf(*bytes));
        }
        // The board lookup needs the decoded header, so a save whose header could not be read gets
        // no board name but is still listed.
        if (save.state && parts.saveBoardNames) save.boardName = boardNameOf(fd, name, *save.state);
      }
      home.saves.push_back(std::move(save));
      continue;
    }
    HighScoreFile list{name, isSuperList ? WorldKind::SuperZzt : WorldKind::Zzt, std::nullopt};
    // A list that cannot be read keeps its place, with `list` empty.
    if (const auto bytes = readSome(fd, name.c_str(), HIGH_SCORE_READ)) {
      list.list = readHighScores(bytesOf(*bytes), list.kind);
    }
    home.highScores.push_back(std::move(list));
  }
  ::closedir(dir);
  // readdir gives names in no set order; sorting makes the result repeatable.
  const auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::sort(home.saves.begin(), home.saves.end(), byName);
  std::sort(home.highScores.begin(), home.highScores.end(), byName);
  return home;
}

std::optional<std::time_t> newestSave(const WorldHome& home) {
  std::optional<std::time_t> newest;
  for (const SaveFile& save : home.saves) {
    if (!newest || save.modified > *newest) newest = save.modified;
  }
  return newest;
}

std::optional<std::int16_t> bestScore(const WorldHome& home) {
  std::optional<std::int16_t> best;
  for (const HighScoreFile& file : home.highScores) {
    if (!file.list) continue;
    // Takes the overload for a single list, so this is no recursion.
    const auto score = bestScore(*file.list);
    // Starting from nothing rather than 0 lets a negative score be the best when there is no
    // higher one.
    if (score && (!best || *score > *best)) best = score;
  }
  return best;
}

}  // namespace kelvora
