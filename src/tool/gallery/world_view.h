// What the gallery shows of one world, read from its bytes once: its header, each board's name,
// darkness and ways out, the verdict on whether the game loads it, the text files its archive
// came with, and its boards drawn as PNG pictures.
//
// The view is kept between runs (gallery_state.h), so that a world whose file did not change is
// neither read nor drawn again.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/world_source.h"

namespace kelvora {

struct BoardExit {
  std::string how;  // "north", "south", "west", "east", or "passage at 12,5"
  int board = 0;
};

struct BoardSummary {
  int number = 0;
  std::string name;  // UTF-8
  bool dark = false;
  bool drawn = false;  // a picture of it was made
  std::string damage;  // where the game reads past its bytes; empty for a board read as stored
  std::vector<BoardExit> exits;
};

struct TextFile {
  std::string name;  // the archive's entry, UTF-8
  std::string text;  // UTF-8 from code page 437
};

struct WorldView {
  std::string name;     // the stored name, UTF-8; empty for none
  std::string kind;     // "ZZT", "Super ZZT"
  std::string verdict;  // what keeps the game from loading it; empty when it loads
  int boardCount = 0;
  // Of each board's picture: a ZZT board is 480 by 400 pixels, a Super ZZT board 768 by 1280.
  int pictureWidth = 0;
  int pictureHeight = 0;
  std::vector<BoardSummary> boards;
  std::vector<TextFile> texts;
  std::uint32_t checksum = 0;  // CRC-32 of the world's bytes
};

nlohmann::json viewJson(const WorldView& view);
WorldView viewFromJson(const nlohmann::json& json);

// One picture to write: `file` is its name in the world's picture folder.
struct Picture {
  std::string file;
  Bytes png;
};

// The view of the world `source` holds, and, when `pictures` is given, its pictures: every board
// the library can draw (NN.png), board 0 as the title screen the game opens on and the others as
// in play, and each dark board lit (NN-lit.png). A world that is none, or that the library cannot
// read, gives a view with its verdict and no board.
WorldView readWorldView(const WorldSource& source, const std::string& label,
                        std::vector<Picture>* pictures);

std::string boardPictureName(int number, bool lit);

// CRC-32 (zlib's), to tell a world whose file was touched but whose bytes are the same.
std::uint32_t checksumOf(const Bytes& bytes);

}  // namespace kelvora
