// What the benchmarks over a catalogue of many worlds share: the catalogue's records, an output
// that costs nothing, and the least-disturbed repetition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "format/records.h"

namespace kelvora {

// categ.dat and grec.dat of a main category leading to `categories` categories ("Collection 1"
// and on) of `worldsPerCategory` world links each, named "World N" with the address
// `address(N)`, N = category * 1000 + the world's place in it.
struct BenchRecords {
  std::string categories;
  std::string links;
};
inline BenchRecords benchRecords(int categories, int worldsPerCategory,
                                 const std::function<std::string(int)>& address) {
  BenchRecords records;
  const auto link = [&records](const std::string& name, int category, const std::string& to) {
    LinkRecord record;
    record.name = fixedField<NAME_WIDTH>(name);
    record.category = static_cast<std::int16_t>(category);
    record.address = fixedField<ADDRESS_WIDTH>(to);
    const auto encoded = record.encode();
    records.links.append(encoded.data(), encoded.size());
  };
  for (int c = 1; c <= categories; ++c) {
    const auto encoded =
        CategoryRecord{fixedField<NAME_WIDTH>("Collection " + std::to_string(c))}.encode();
    records.categories.append(encoded.data(), encoded.size());
    link("Collection " + std::to_string(c), 0, "%c" + std::to_string(c));
  }
  for (int c = 1; c <= categories; ++c) {
    for (int w = 0; w < worldsPerCategory; ++w) {
      const int number = c * 1000 + w;
      link("World " + std::to_string(number), c, address(number));
    }
  }
  return records;
}

// Output that goes nowhere, as to a terminal that costs nothing: what a command does, not the
// sink.
class DiscardingBuffer : public std::streambuf {
 public:
  std::size_t written = 0;

 protected:
  int_type overflow(int_type c) override {
    ++written;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    written += static_cast<std::size_t>(count);
    return count;
  }
};

// A fixture's files, whole.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// On a shared machine the least-disturbed repetition says most about the code.
inline double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

}  // namespace kelvora
