#include "world/board_png.h"

#include <ansilove.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "format/failure.h"
#include "world/picture_library.h"

namespace kelvora {

namespace {

constexpr std::uint8_t BLINK_BIT = 0x80;
constexpr int TEMPORARY_TRIES = 100;

// Frees the picture; the cells are ours, so libansilove must not unmap them as it would a file
// it had loaded.
struct Rendering {
  const PictureLibrary& library = pictureLibrary();
  ansilove_ctx context{};
  ~Rendering() {
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    library.clean(&context);
  }
};

// A descriptor closed when it goes.
struct ClosedOnExit {
  int fd;
  ~ClosedOnExit() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void cannotWrite(const std::string& shown, int error) {
  throw Failure("cannot write " + shown + ": " + errnoText(error));
}

// A file of its own beside the target, made new; its name.
std::string makeTemporary(int directory, const std::string& name, const std::string& shown,
                          int& fd) {
  static std::atomic<unsigned> made{0};
  for (int tries = 0; tries < TEMPORARY_TRIES; ++tries) {
    std::string temporary =
        "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".tmp";
    fd = ::openat(directory, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return temporary;
    if (errno != EEXIST) cannotWrite(shown, errno);
  }
  cannotWrite(shown, EEXIST);
}

// 0, or the errno of the write, flush or close that failed.
int writeWhole(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return ENOSPC;
    done += static_cast<std::size_t>(wrote);
  }
  // A full disk may be reported only when the data is flushed.
  return ::fsync(fd) == 0 ? 0 : errno;
}

void writeFileAt(int directory, const std::string& name, const std::string& shown,
                 const std::uint8_t* bytes, std::size_t size) {
  int fd = -1;
  const std::string temporary = makeTemporary(directory, name, shown, fd);
  int error = writeWhole(fd, bytes, size);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlinkat(directory, temporary.c_str(), 0);
    cannotWrite(shown, error);
  }
}

}  // namespace

std::vector<unsigned char> boardPng(std::span<const Cell> cells, int columns) {
  // libansilove's binary format is the text-mode screen's own: character, attribute, in pairs.
  // A still picture shows blinking as it looks while lit: the blink bit cleared, or the picture
  // would take it for a bright background.
  std::vector<std::uint8_t> screen;
  screen.reserve(cells.size() * 2);
  for (const Cell& cell : cells) {
    screen.push_back(cell.glyph);
    screen.push_back(static_cast<std::uint8_t>(cell.attribute & ~BLINK_BIT));
  }
  Rendering rendering;
  ansilove_options options{};
  rendering.library.init(&rendering.context, &options);
  rendering.context.buffer = screen.data();
  rendering.context.length = screen.size();
  options.columns = static_cast<std::int16_t>(columns);
  options.font = ANSILOVE_FONT_CP437;
  options.bits = CELL_PIXEL_WIDTH;
  if (rendering.library.binary(&rendering.context, &options) != 0) {
    throw Failure(std::string("cannot draw a board: ") +
                  rendering.library.error(&rendering.context));
  }
  const std::uint8_t* png = rendering.context.png.buffer;
  return {png, png + rendering.context.png.length};
}

void writeBoardPngAt(int directory, const std::string& name, const std::string& shown,
                     std::span<const Cell> cells, int columns) {
  const std::vector<unsigned char> png = boardPng(cells, columns);
  writeFileAt(directory, name, shown, png.data(), png.size());
}

void writeBoardPng(std::span<const Cell> cells, int columns, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const ClosedOnExit directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.fd < 0) cannotWrite(path, errno);
  if (name.empty()) cannotWrite(path, EISDIR);
  writeBoardPngAt(directory.fd, name, path, cells, columns);
}

}  // namespace kelvora
