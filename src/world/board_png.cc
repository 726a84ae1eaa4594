#include "world/board_png.h"

#include <ansilove.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "format/failure.h"

namespace kelvora {

namespace {

constexpr std::uint8_t BLINK_BIT = 0x80;

// Frees the picture; the cells are ours, so libansilove must not unmap them as it would a file
// it had loaded.
struct Rendering {
  ansilove_ctx context{};
  ~Rendering() {
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    ansilove_clean(&context);
  }
};

// A descriptor closed when it goes.
struct ClosedOnExit {
  int fd;
  ~ClosedOnExit() {
    if (fd >= 0) ::close(fd);
  }
  int get() const { return fd; }
};

void writeAll(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  const ClosedOnExit fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  std::size_t done = 0;
  while (fd.get() >= 0 && done < size) {
    const ssize_t wrote = ::write(fd.get(), bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  if (fd.get() < 0 || done < size) {
    const int error = errno;
    throw Failure("cannot write " + path + ": " + errnoText(error));
  }
}

}  // namespace

std::vector<unsigned char> boardPng(const BoardCells& cells) {
  // libansilove's binary format is the text-mode screen's own: character, attribute, in pairs.
  // A still picture shows blinking as it looks while lit: the blink bit cleared.
  std::vector<std::uint8_t> screen;
  screen.reserve(cells.size() * 2);
  for (const Cell& cell : cells) {
    screen.push_back(cell.glyph);
    screen.push_back(static_cast<std::uint8_t>(cell.attribute & ~BLINK_BIT));
  }
  Rendering rendering;
  ansilove_options options{};
  ansilove_init(&rendering.context, &options);
  rendering.context.buffer = screen.data();
  rendering.context.length = screen.size();
  options.columns = BOARD_WIDTH;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = CELL_PIXEL_WIDTH;
  if (ansilove_binary(&rendering.context, &options) != 0) {
    throw Failure(std::string("cannot draw a board: ") + ansilove_error(&rendering.context));
  }
  const std::uint8_t* png = rendering.context.png.buffer;
  return {png, png + rendering.context.png.length};
}

void writeBoardPng(const BoardCells& cells, const std::string& path) {
  const std::vector<unsigned char> png = boardPng(cells);
  writeAll(path, png.data(), png.size());
}

}  // namespace kelvora
