#include "world/saved_game.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "world/layout.h"
#include "world/super_layout.h"

namespace kelvora {

namespace {

// Where each field of TWorldInfo lies in the file, for one kind of world.
struct Layout {
  std::size_t headerSize;
  std::size_t ammo;
  std::size_t gems;
  std::size_t keys;
  std::size_t health;
  std::size_t currentBoard;
  std::optional<std::size_t> torches;
  std::size_t energizerTicks;
  std::size_t score;
  std::size_t name;
  std::size_t savedGame;
  std::optional<std::size_t> stonesOfPower;
};

constexpr std::size_t LAST_BOARD_OFFSET = layout::WorldFileHeader::BoardCount.offset;
constexpr std::size_t NAME_CAPACITY = 20;

using Zzt = layout::WorldFileHeader;
constexpr Layout ZZT_LAYOUT = {Zzt::WORLD_FILE_HEADER_SIZE,
                               Zzt::Ammo.offset,
                               Zzt::Gems.offset,
                               Zzt::Keys.offset,
                               Zzt::Health.offset,
                               Zzt::CurrentBoard.offset,
                               Zzt::Torches.offset,
                               Zzt::EnergizerTicks.offset,
                               Zzt::Score.offset,
                               Zzt::Name.offset,
                               Zzt::IsSave.offset,
                               std::nullopt};
// Super ZZT's own TWorldInfo (world/super_layout.h): no torches, 16 flags, the stones of power
// after "is a save", a header of 1024 bytes.
using Super = layout::super::WorldFileHeader;
constexpr Layout SUPER_ZZT_LAYOUT = {Super::WORLD_FILE_HEADER_SIZE,
                                     Super::Ammo.offset,
                                     Super::Gems.offset,
                                     Super::Keys.offset,
                                     Super::Health.offset,
                                     Super::CurrentBoard.offset,
                                     std::nullopt,
                                     Super::EnergizerTicks.offset,
                                     Super::Score.offset,
                                     Super::Name.offset,
                                     Super::IsSave.offset,
                                     Super::StonesOfPower.offset};

std::int16_t wordAt(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Exactly `bytes.size()` bytes at `offset`, or false where the file ends or cannot be read.
bool readAt(int fd, std::span<unsigned char> bytes, std::size_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string> savedBoardName(int fd, const WorldState& state) {
  if (state.kind != WorldKind::Zzt || state.currentBoard < 0 ||
      state.currentBoard > state.lastBoard) {
    return std::nullopt;
  }
  // The boards follow the header, each after its 16-bit length, unsigned (WorldSave).
  std::size_t at = Zzt::WORLD_FILE_HEADER_SIZE;
  std::array<unsigned char, 2> length{};
  for (int board = 0; board < state.currentBoard; ++board) {
    if (!readAt(fd, length, at)) return std::nullopt;
    at += length.size() + static_cast<std::size_t>(length[0] | length[1] << 8);
  }
  std::array<unsigned char, layout::TBoard::Name.width> name{};
  if (!readAt(fd, name, at + length.size())) return std::nullopt;
  return layout::stringAt(name, layout::TBoard::Name);
}

std::optional<WorldState> readWorldState(std::span<const unsigned char> bytes) {
  const WorldKind kind = readWorldHeader(bytes).kind;
  if (kind == WorldKind::NotAWorld) return std::nullopt;
  const Layout& at = kind == WorldKind::Zzt ? ZZT_LAYOUT : SUPER_ZZT_LAYOUT;
  // The game writes the header whole, padded with zeros; a shorter file was cut.
  if (bytes.size() < at.headerSize) return std::nullopt;
  WorldState state;
  state.kind = kind;
  state.lastBoard = wordAt(bytes, LAST_BOARD_OFFSET);
  state.ammo = wordAt(bytes, at.ammo);
  state.gems = wordAt(bytes, at.gems);
  for (std::size_t i = 0; i < KEY_COUNT; ++i) state.keys[i] = bytes[at.keys + i] != 0;
  state.health = wordAt(bytes, at.health);
  state.currentBoard = wordAt(bytes, at.currentBoard);
  if (at.torches) state.torches = wordAt(bytes, *at.torches);
  state.energizerTicks = wordAt(bytes, at.energizerTicks);
  state.score = wordAt(bytes, at.score);
  // A length past the field's room is damage: the game never writes one.
  const std::size_t length = std::min<std::size_t>(bytes[at.name], NAME_CAPACITY);
  state.name.assign(reinterpret_cast<const char*>(bytes.data() + at.name + 1), length);
  state.savedGame = bytes[at.savedGame] != 0;
  if (at.stonesOfPower) state.stonesOfPower = wordAt(bytes, *at.stonesOfPower);
  return state;
}

}  // namespace kelvora
