// Random bytes through the board decoder and drawing, the way show reads a world: as a whole
// world file, and as one board's bytes on their own, so that the fuzzer reaches the runs and
// stats without first having to find a header. scripts/fuzz seeds it with the real worlds beside
// the project as well as the committed corpus.
//
// Damage is reported as a Failure and nothing else; whatever decodes draws 25 lines of 60
// glyphs, and the sanitizers catch any read past the input. The same for Super ZZT's boards,
// whose decoding, written back, must decode to what writes back the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "format/failure.h"
#include "tool/commands/show.h"
#include "world/board.h"
#include "world/board_draw.h"
#include "world/super_board.h"
#include "world/super_board_draw.h"
#include "world/verdict.h"

namespace kelvora {
namespace {

void drawEveryWay(const Board& board, std::int16_t torchTicks) {
  for (const bool title : {false, true}) {
    const BoardCells cells = drawBoard(board, title, torchTicks);
    const std::string text = boardText(cells, title);
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    if (lines != BOARD_HEIGHT) {
      std::fprintf(stderr, "board fuzz: %zu lines drawn\n", lines);
      std::abort();
    }
  }
}

void decodeAsBoard(std::span<const unsigned char> bytes) {
  try {
    Board board = decodeBoard(bytes);
    board.dark = !board.dark;
    drawEveryWay(board, 1);
  } catch (const Failure&) {
  }
}

void decodeAsWorld(std::span<const unsigned char> bytes) {
  try {
    const World world = readWorld(bytes, "FUZZ.ZZT");
    for (std::size_t i = 0; i < world.boards.size(); ++i) {
      const std::span<const unsigned char> board = world.boards[i];
      if (board.data() < bytes.data() ||
          board.data() + board.size() > bytes.data() + bytes.size()) {
        std::fprintf(stderr, "board fuzz: board %zu lies outside the file\n", i);
        std::abort();
      }
      try {
        drawEveryWay(decodeBoard(board), world.torchTicks);
      } catch (const Failure&) {
      }
    }
    // The full load's view and the game's verdict on it.
    decodeEveryBoard(world);
    static_cast<void>(worldVerdict(bytes));
  } catch (const Failure&) {
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "board fuzz: %s\n", what);
  std::abort();
}

void checkSuperBoard(const SuperBoard& board) {
  for (const bool title : {false, true}) {
    if (drawSuperBoard(board, title).size() != SUPER_BOARD_TILES) fail("a Super ZZT board's size");
  }
  const std::vector<unsigned char> written = encodeSuperBoard(board);
  if (encodeSuperBoard(decodeSuperBoard(written, 0, "FUZZ.SZT")) != written) {
    fail("a Super ZZT board written back reads otherwise");
  }
}

void decodeAsSuperBoard(std::span<const unsigned char> bytes) {
  try {
    checkSuperBoard(decodeSuperBoard(bytes, 0, "FUZZ.SZT"));
  } catch (const Failure&) {
  }
}

void decodeAsSuperWorld(std::span<const unsigned char> bytes) {
  try {
    const SuperWorld world = readSuperWorld(bytes, "FUZZ.SZT");
    for (std::size_t i = 0; i < world.boards.size(); ++i) {
      try {
        checkSuperBoard(decodeSuperBoard(world.boards[i], static_cast<int>(i), "FUZZ.SZT"));
      } catch (const Failure&) {
      }
    }
  } catch (const Failure&) {
  }
}

}  // namespace
}  // namespace kelvora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  kelvora::decodeAsBoard(bytes);
  kelvora::decodeAsWorld(bytes);
  kelvora::decodeAsSuperBoard(bytes);
  kelvora::decodeAsSuperWorld(bytes);
  return 0;
}
