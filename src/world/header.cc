#include "world/header.h"

namespace kelvora {

WorldHeader readWorldHeader(std::span<const unsigned char> bytes) {
  WorldHeader header;
  if (bytes.size() < WORLD_HEADER_SIZE || bytes[1] != 0xFF) return header;
  if (bytes[0] != 0xFF && bytes[0] != 0xFE) return header;
  header.kind = bytes[0] == 0xFE ? WorldKind::SuperZzt : WorldKind::Zzt;
  const std::size_t offset =
      header.kind == WorldKind::SuperZzt ? SUPER_ZZT_NAME_OFFSET : WORLD_NAME_OFFSET;
  // A length past the field's capacity means the header is damaged: the name is not trusted.
  const std::size_t length = bytes[offset];
  if (length >= 1 && length <= WORLD_NAME_CAPACITY) {
    header.name.emplace(reinterpret_cast<const char*>(bytes.data() + offset + 1), length);
  }
  return header;
}

}  // namespace kelvora
