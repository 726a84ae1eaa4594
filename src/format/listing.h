// Which links a category lists: the program's list has room for LIST_CAPACITY, in record order,
// and holds record numbers as 16-bit values. kelvora-catalogue walks the catalogue by the same
// bounds, so what it reports is what the program shows.
#pragma once

#include <cstdint>

namespace kelvora {

constexpr int LIST_CAPACITY = 100;
// List positions and record numbers in the list are 16-bit.
constexpr std::int32_t LAST_LISTABLE_RECORD = 32767;

}  // namespace kelvora
