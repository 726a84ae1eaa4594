// Telling a ZZT world from anything else by the first bytes of its file, and its stored name,
// by the header's layout (world/layout.h): the version at 0x00, 16-bit signed, low byte first,
// -1 (FF FF) for ZZT and -2 (FE FF) for Super ZZT; TWorldInfo.Name at 0x1D, a length byte and 20
// bytes of code page 437 (0x1B in Super ZZT).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "world/layout.h"
#include "world/super_layout.h"

namespace kelvora {

// The stored name (TWorldInfo.Name): a length byte, then room for WORLD_NAME_CAPACITY bytes.
// Every reader of a world's name, and placement when it rewrites one, goes by these.
constexpr std::size_t WORLD_NAME_OFFSET = layout::WorldFileHeader::Name.offset;
constexpr std::size_t WORLD_NAME_FIELD_SIZE = layout::WorldFileHeader::Name.width;
constexpr std::size_t WORLD_NAME_CAPACITY = WORLD_NAME_FIELD_SIZE - 1;
// Super ZZT's TWorldInfo has no torches before its name (world/super_layout.h).
constexpr std::size_t SUPER_ZZT_NAME_OFFSET = layout::super::WorldFileHeader::Name.offset;
static_assert(layout::super::WorldFileHeader::Name.width == WORLD_NAME_FIELD_SIZE);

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
