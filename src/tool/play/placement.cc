#include "tool/play/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "world/header.h"

namespace kelvora {

namespace {

constexpr std::size_t DOS_BASE_WIDTH = 8;
constexpr std::string_view WORLD_EXTENSION = ".ZZT";
constexpr std::string_view SUPER_ZZT_EXTENSION = ".SZT";  // Super ZZT reloads NAME.SZT
constexpr std::string_view FALLBACK_BASE = "WORLD";
constexpr std::string_view UNSAVED = ".unsaved";
constexpr std::size_t COMPARED_PIECE = 65536;
constexpr unsigned COPY_MODE = 0644;
constexpr std::string_view DOS_SYMBOLS = "_~!#@$&(){}-";
constexpr std::array<std::string_view, 12> DEVICES = {
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

// Lower case passes too, so callers that need the DOS form call upperCase as well.
bool dosByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         DOS_SYMBOLS.find(c) != std::string_view::npos;
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

bool isDosBaseName(std::string_view name) {
  // The placed name is the game's argument: one beginning with "-" would be an option.
  if (name.empty() || name.size() > DOS_BASE_WIDTH || name.front() == '-') return false;
  if (!std::all_of(name.begin(), name.end(), dosByte)) return false;
  // Devices are compared in upper case, so "con" is refused like "CON".
  const std::string upper = upperCase(name);
  return std::find(DEVICES.begin(), DEVICES.end(), upper) == DEVICES.end();
}

std::string dosBaseFromFileName(std::string_view fileName) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string_view name = fileName.substr(fileName.rfind('/') + 1);
  // Only the last extension goes: "TOWN.V2.ZZT" becomes "TOWN.V2", and the loop below drops the
  // remaining dot, giving "TOWNV2".
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string base;
  for (const char c : upperCase(name)) {
    // A dash counts only once something stands before it, and refused bytes take up none of the 8
    // places: "--my cave.zzt" gives "MYCAVE".
    if (dosByte(c) && (c != '-' || !base.empty()) && base.size() < DOS_BASE_WIDTH) base += c;
  }
  // After the loop only an empty base or a device name can still be refused: "con.zzt" gives "CON"
  // and so becomes "WORLD".
  return isDosBaseName(base) ? base : std::string(FALLBACK_BASE);
}

Placement planPlacement(const Bytes& world, std::string_view fileName) {
  Placement placement;
  const WorldHeader header = readWorldHeader(world);
  const std::string_view extension =
      header.kind == WorldKind::SuperZzt ? SUPER_ZZT_EXTENSION : WORLD_EXTENSION;
  // The stored name already fits, so copyName and originalName stay empty and the copy is byte for
  // byte the world.
  if (header.kind != WorldKind::NotAWorld && header.name && isDosBaseName(*header.name)) {
    placement.fileName = upperCase(*header.name) + std::string(extension);
    return placement;
  }
  const std::string base = dosBaseFromFileName(fileName);
  placement.fileName = base + std::string(extension);
  // The name field is changed for the Zzt kind alone; a Super ZZT world or a file that is no world
  // keeps its bytes under the name made from its file name.
  if (header.kind != WorldKind::Zzt) return placement;
  StoredNameField original{};
  std::copy_n(world.begin() + WORLD_NAME_OFFSET, WORLD_NAME_FIELD_SIZE, original.begin());
  // Starting from the original keeps the bytes behind the new name: the base "CAVES" sets copy[0]
  // to 5 and copy[1] to copy[5], and the rest of the field stays as the world had it.
  StoredNameField copy = original;
  copy[0] = static_cast<unsigned char>(base.size());
  std::copy(base.begin(), base.end(), copy.begin() + 1);
  // Both fields are set together: playedWorld checks copyName alone before it dereferences
  // originalName.
  placement.originalName = original;
  placement.copyName = copy;
  return placement;
}

Bytes placedBytes(const Bytes& world, const Placement& placement) {
  Bytes copy = world;
  if (placement.copyName) {
    // The field is overwritten in place, so the copy is as long as the world and no later offset
    // moves.
    std::copy(placement.copyName->begin(), placement.copyName->end(),
              copy.begin() + WORLD_NAME_OFFSET);
  }
  return copy;
}

namespace {

// Whether `length` bytes read at `offset` of the copy are what the placement puts there.
bool pieceMatches(const unsigned char* data, std::size_t offset, std::size_t length,
                  const Bytes& world, const Placement& placement) {
  const std::size_t end = offset + length;
  // A piece that reaches past the world's end belongs to a longer file, and stopping here keeps
  // the comparisons below inside the world's bytes.
  if (end > world.size()) return false;
  // [from, to) of the piece against `expected`, which holds the bytes from `base` on.
  const auto same = [&](std::size_t from, std::size_t to, const unsigned char* expected,
                        std::size_t base) {
    // Cuts the range to the part this piece holds. For a piece of bytes 100 to 150 and a range
    // from 120 to 200, from is 120 and to is 150, so data + 20 up to data + 50 is compared. A
    // range wholly outside the piece ends with from >= to and counts as equal.
    from = std::max(from, offset);
    to = std::min(to, end);
    return from >= to ||
           std::equal(data + (from - offset), data + (to - offset), expected + (from - base));
  };
  if (!placement.copyName) return same(0, end, world.data(), 0);
  constexpr std::size_t NAME_END = WORLD_NAME_OFFSET + WORLD_NAME_FIELD_SIZE;
  // The three ranges join without a gap, so each byte of the piece is checked once, even when the
  // name field is split between two pieces.
  return same(0, WORLD_NAME_OFFSET, world.data(), 0) &&
         same(WORLD_NAME_OFFSET, NAME_END, placement.copyName->data(), WORLD_NAME_OFFSET) &&
         same(NAME_END, end, world.data(), 0);
}

// Whether the file at `path` holds the copy of `world` that `placement` makes, read a piece at a
// time, so that a replay needs no second copy of the world in memory.
bool holdsCopy(int directory, const std::string& name, const Bytes& world,
               const Placement& placement) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  std::array<unsigned char, COMPARED_PIECE> piece;
  std::size_t offset = 0;
  bool same = true;
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && offset == world.size();
      break;
    }
    const auto length = static_cast<std::size_t>(got);
    if (!pieceMatches(piece.data(), offset, length, world, placement)) {
      same = false;
      break;
    }
    offset += length;
  }
  ::close(fd);
  return same;
}

}  // namespace

std::string unsavedName(int directory, const std::string& fileName) {
  const std::string base = fileName + std::string(UNSAVED);
  std::string name = base;
  struct stat status;
  // Not following links makes a dangling link count as a taken name; otherwise the renameat in
  // writePlacement would replace it.
  for (int n = 2; ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0; ++n) {
    name = base + std::to_string(n);
  }
  return name;
}

std::optional<std::string> writePlacement(int directory, const std::string& shown,
                                          const Bytes& world, const Placement& placement) {
  const std::string& target = placement.fileName;
  if (holdsCopy(directory, target, world, placement)) return std::nullopt;
  std::optional<std::string> setAside = setAsideOversized(directory, shown, placement);
  // Read whole only here, where the copy differs: it may be nothing but the world unrenamed.
  if (const auto left = setAside ? std::optional<Bytes>() : playedWorld(directory, placement);
      left && *left != world) {
    setAside = unsavedName(directory, target);
    if (::renameat(directory, target.c_str(), directory, setAside->c_str()) != 0) {
      throw Failure("cannot keep the earlier copy in " + shown + ": " + errnoText(errno));
    }
  }
  // Not flushed: a copy that a power cut empties is made again by the next play, and the cost
  // would be every first play's.
  // The world itself unless its stored name changes: a copy of it would cost every first play.
  const int error =
      placement.copyName
          ? replaceFileAt(directory, target, placedBytes(world, placement), COPY_MODE, false)
          : replaceFileAt(directory, target, world, COPY_MODE, false);
  if (error != 0) {
    // What was set aside must be said even now: the user was told the changes were in the copy.
    throw Failure("cannot place the world in " + shown + ": " + errnoText(error) +
                  (setAside
                       ? " (an earlier play's changes that were not written back are kept in " +
                             shown + "/" + *setAside + ")"
                       : std::string()));
  }
  return setAside;
}

std::optional<std::string> setAsideOversized(int directory, const std::string& shown,
                                             const Placement& placement) {
  struct stat status;
  if (::fstatat(directory, placement.fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) <= MAX_WORLD_SIZE) {
    return std::nullopt;
  }
  std::string aside = unsavedName(directory, placement.fileName);
  if (::renameat(directory, placement.fileName.c_str(), directory, aside.c_str()) != 0) {
    throw Failure("cannot keep the earlier copy in " + shown + ": " + errnoText(errno));
  }
  return aside;
}

std::optional<Bytes> playedWorld(int directory, const Placement& placement) {
  auto bytes = readFileBytesAt(directory, placement.fileName, placement.fileName, MAX_WORLD_SIZE);
  if (!bytes) return std::nullopt;
  // The name goes back only while the field still equals the one the placement set, byte for byte.
  // A name the game changed counts as its change and is kept, and a file too short to hold the
  // field is returned as it is.
  if (placement.copyName && bytes->size() >= WORLD_NAME_OFFSET + WORLD_NAME_FIELD_SIZE &&
      std::equal(placement.copyName->begin(), placement.copyName->end(),
                 bytes->begin() + WORLD_NAME_OFFSET)) {
    std::copy(placement.originalName->begin(), placement.originalName->end(),
              bytes->begin() + WORLD_NAME_OFFSET);
  }
  return bytes;
}

}  // namespace kelvora
