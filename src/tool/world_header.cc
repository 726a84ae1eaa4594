#include "tool/world_header.h"

namespace kelvora {

namespace {

constexpr std::size_t NAME_LENGTH_OFFSET = 0x1D;
constexpr std::size_t NAME_OFFSET = 0x1E;
constexpr std::size_t NAME_CAPACITY = 20;

}  // namespace

WorldHeader readWorldHeader(std::span<const unsigned char> bytes) {
  WorldHeader header;
  if (bytes.size() < WORLD_HEADER_SIZE || bytes[1] != 0xFF) return header;
  if (bytes[0] == 0xFE) {
    header.kind = WorldKind::SuperZzt;
    return header;
  }
  if (bytes[0] != 0xFF) return header;
  header.kind = WorldKind::Zzt;
  // A length past the field's capacity means the header is damaged: the name is not trusted.
  const std::size_t length = bytes[NAME_LENGTH_OFFSET];
  if (length >= 1 && length <= NAME_CAPACITY) {
    header.name.emplace(reinterpret_cast<const char*>(bytes.data() + NAME_OFFSET), length);
  }
  return header;
}

}  // namespace kelvora
