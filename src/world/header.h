// Telling a ZZT world from anything else by the first bytes of its file.
//
//   0x00  2 bytes  world type, 16-bit signed, low byte first: -1 (FF FF) ZZT, -2 (FE FF) Super ZZT
//   0x1D  1 byte   length of the world's name (0x1B in a Super ZZT world)
//   0x1E 20 bytes  the name, code page 437
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kelvora {

// The stored name: a length byte, then room for WORLD_NAME_CAPACITY bytes. Every reader of a
// world's name, and placement when it rewrites one, goes by these.
constexpr std::size_t WORLD_NAME_OFFSET = 0x1D;
constexpr std::size_t WORLD_NAME_CAPACITY = 20;
constexpr std::size_t WORLD_NAME_FIELD_SIZE = 1 + WORLD_NAME_CAPACITY;
// Super ZZT's header has no torches before the name (its GAMEVARS.PAS, TWorldInfo).
constexpr std::size_t SUPER_ZZT_NAME_OFFSET = 0x1B;

// Enough of a file to tell what it is and read its name; shorter files are no world.
constexpr std::size_t WORLD_HEADER_SIZE = WORLD_NAME_OFFSET + WORLD_NAME_FIELD_SIZE;

enum class WorldKind { Zzt, SuperZzt, NotAWorld };

struct WorldHeader {
  WorldKind kind = WorldKind::NotAWorld;
  // The stored name, when its length is 1 to 20; a world saved without a name has none.
  std::optional<std::string> name;
};

WorldHeader readWorldHeader(std::span<const unsigned char> bytes);

}  // namespace kelvora
