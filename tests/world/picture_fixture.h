// A PNG picture read back as RGB pixels, for the tests of what show writes.
#pragma once

#include <png.h>

#include <array>
#include <string>
#include <vector>

namespace kelvora::testing {

struct Picture {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The picture at `path`; an empty one when it is no whole PNG.
Picture readPng(const std::string& path);

// The VGA colour of text-mode colour number `color` (0 to 15), as the pictures show it.
std::array<int, 3> vgaColor(int color);

}  // namespace kelvora::testing
