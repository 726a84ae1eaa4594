#include "world/header.h"

namespace kelvora {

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
  const std::size_t length = bytes[WORLD_NAME_OFFSET];
  if (length >= 1 && length <= WORLD_NAME_CAPACITY) {
    header.name.emplace(reinterpret_cast<const char*>(bytes.data() + WORLD_NAME_OFFSET + 1),
                        length);
  }
  return header;
}

}  // namespace kelvora
