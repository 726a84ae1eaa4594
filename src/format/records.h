// The two record formats. Neither file has a header: record n starts at byte (n - 1) * SIZE.
//
// clang-format off
//   file       size  offset  field     contents
//   categ.dat  30    0       name      30 text bytes
//   grec.dat   72    0       name      30 text bytes
//                    30      category  16-bit signed, low byte first; FREE_SLOT marks a
//                                      deleted link
//                    32      address   40 text bytes
// clang-format on
//
// Text is code page 437, left-aligned and filled with blanks to the full width, with no
// terminator.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/record_file.h"

namespace kelvora {

constexpr int NAME_WIDTH = 30;
constexpr int ADDRESS_WIDTH = 40;
constexpr std::int16_t FREE_SLOT = -1;

using NameField = std::array<char, NAME_WIDTH>;
using AddressField = std::array<char, ADDRESS_WIDTH>;

struct CategoryRecord {
  static constexpr int SIZE = NAME_WIDTH;
  NameField name{};

  std::array<char, SIZE> encode() const;
  static CategoryRecord decode(std::span<const char, SIZE> bytes);
};

struct LinkRecord {
  static constexpr int CATEGORY_OFFSET = NAME_WIDTH;
  static constexpr int ADDRESS_OFFSET = CATEGORY_OFFSET + 2;
  static constexpr int SIZE = ADDRESS_OFFSET + ADDRESS_WIDTH;
  NameField name{};
  std::int16_t category = 0;
  AddressField address{};

  std::array<char, SIZE> encode() const;
  static LinkRecord decode(std::span<const char, SIZE> bytes);
};
static_assert(CategoryRecord::SIZE == 30);
static_assert(LinkRecord::SIZE == 72);

// Stores `text` at the field's full width: cut at the width, filled with blanks.
template <std::size_t WIDTH>
std::array<char, WIDTH> fixedField(std::string_view text) {
  std::array<char, WIDTH> field;
  field.fill(' ');
  text.copy(field.data(), WIDTH);
  return field;
}

template <std::size_t WIDTH>
std::string_view fieldText(const std::array<char, WIDTH>& field) {
  return {field.data(), WIDTH};
}

// Text as a person reads it, without the blanks that fill its field.
inline std::string_view withoutTrailingBlanks(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

template <typename Record>
void readRecord(RecordFile& file, std::int32_t n, Record& buffer) {
  std::array<char, Record::SIZE> bytes;
  file.readRecord(n, bytes);
  buffer = Record::decode(bytes);
}

template <typename Record>
void writeRecord(RecordFile& file, std::int32_t n, const Record& buffer) {
  file.writeRecord(n, buffer.encode());
}

template <typename Record>
void writeNextRecord(RecordFile& file, const Record& buffer) {
  file.writeNextRecord(buffer.encode());
}

}  // namespace kelvora
