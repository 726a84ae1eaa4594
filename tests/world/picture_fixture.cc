#include "world/picture_fixture.h"

namespace kelvora::testing {

Picture readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return {};
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

std::array<int, 3> vgaColor(int color) {
  // The IBM PC's palette: 0xAA for a colour's on bits, 0x55 added for the bright ones, and
  // brown's green halved.
  if (color == 6) return {0xAA, 0x55, 0x00};
  const int on = 0xAA;
  const int bright = color >= 8 ? 0x55 : 0;
  return {(color & 4 ? on : 0) + bright, (color & 2 ? on : 0) + bright,
          (color & 1 ? on : 0) + bright};
}

}  // namespace kelvora::testing
