/*
 * Converts category and link records to and from their exact file bytes. Text fields are copied
 * unchanged, blanks included, and the link's category number is split into two bytes and joined
 * again, so the layout does not depend on the machine's byte order.
 */
#include "format/records.h"

#include <algorithm>

namespace kelvora {

std::array<char, CategoryRecord::SIZE> CategoryRecord::encode() const {
  return name;
}

CategoryRecord CategoryRecord::decode(std::span<const char, SIZE> bytes) {
  CategoryRecord record;
  std::copy(bytes.begin(), bytes.end(), record.name.begin());
  return record;
}

std::array<char, LinkRecord::SIZE> LinkRecord::encode() const {
  std::array<char, SIZE> bytes;
  std::copy(name.begin(), name.end(), bytes.begin());
  // Unsigned, so that FREE_SLOT (-1) becomes 0xFFFF and is stored as two 0xFF bytes.
  const auto raw = static_cast<std::uint16_t>(category);
  bytes[CATEGORY_OFFSET] = static_cast<char>(raw & 0xFF);
  bytes[CATEGORY_OFFSET + 1] = static_cast<char>(raw >> 8);
  std::copy(address.begin(), address.end(), bytes.begin() + ADDRESS_OFFSET);
  return bytes;
}

LinkRecord LinkRecord::decode(std::span<const char, SIZE> bytes) {
  LinkRecord record;
  std::copy_n(bytes.begin(), NAME_WIDTH, record.name.begin());
  // Without the unsigned char, a byte of 0x80 or more could turn negative and spoil the other
  // half.
  const auto low = static_cast<unsigned char>(bytes[CATEGORY_OFFSET]);
  const auto high = static_cast<unsigned char>(bytes[CATEGORY_OFFSET + 1]);
  record.category = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  std::copy_n(bytes.begin() + ADDRESS_OFFSET, ADDRESS_WIDTH, record.address.begin());
  return record;
}

}  // namespace kelvora
