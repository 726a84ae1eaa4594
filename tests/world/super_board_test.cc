// Super ZZT boards: a real world (../shared/zzt-worlds/whole/szt_MONSTER.SZT) decoded whole and
// checked against a second reading written here from the game's record sizes, written back byte
// for byte, and its title board's picture checked cell by cell; boards made byte by byte for the
// damage the reader refuses and for the elements drawn from their neighbours or stats.
#include "world/super_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "world/board_png.h"
#include "world/picture_fixture.h"
#include "world/super_board_draw.h"
#include "world/super_board_fixture.h"

namespace kelvora::testing {
namespace {

const std::filesystem::path MONSTER =
    std::filesystem::path(KELVORA_ZZT_WORLDS) / "whole" / "szt_MONSTER.SZT";

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The second reading: what WorldLoad and BoardOpen read, walked with the sizes of the records
// in the Reconstruction of Super ZZT written out as numbers.
struct ReadBoard {
  std::string name;
  std::vector<std::pair<int, int>> tiles;  // element, colour; row by row
  int stats = 0;                           // how many the board holds
};

int word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1))
                                                        << 8;
}
int signedWord(const std::string& bytes, std::size_t at) {
  const int value = word(bytes, at);
  return value >= 0x8000 ? value - 0x10000 : value;
}

std::vector<ReadBoard> secondReading(const std::string& file, std::string& worldName) {
  worldName = file.substr(0x1C, static_cast<unsigned char>(file.at(0x1B)));
  const int lastBoard = signedWord(file, 2);
  std::vector<ReadBoard> boards;
  std::size_t at = 1024;
  for (int number = 0; number <= lastBoard; ++number) {
    const std::size_t length = static_cast<std::size_t>(word(file, at));
    const std::string board = file.substr(at + 2, length);
    at += 2 + length;
    ReadBoard read;
    read.name = board.substr(1, static_cast<unsigned char>(board.at(0)));
    std::size_t in = 61;
    while (read.tiles.size() < 96 * 80) {
      const int count = static_cast<unsigned char>(board.at(in));
      for (int i = 0; i < (count == 0 ? 256 : count) && read.tiles.size() < 96 * 80; ++i) {
        read.tiles.emplace_back(static_cast<unsigned char>(board.at(in + 1)),
                                static_cast<unsigned char>(board.at(in + 2)));
      }
      in += 3;
    }
    in += 28;
    read.stats = signedWord(board, in) + 1;
    in += 2;
    for (int i = 0; i < read.stats; ++i) {
      const int dataLen = signedWord(board, in + 23);
      in += 25 + static_cast<std::size_t>(std::max(dataLen, 0));
    }
    EXPECT_EQ(in, board.size()) << "board " << number << " holds more than its stats";
    boards.push_back(read);
  }
  EXPECT_EQ(at, file.size());
  return boards;
}

class RealSuperWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(MONSTER)) GTEST_SKIP() << "no " << MONSTER;
    file = readAll(MONSTER);
  }
  std::string file;
};

TEST_F(RealSuperWorld, DecodesEveryBoardAsASecondReadingDoes) {
  std::string worldName;
  const std::vector<ReadBoard> expected = secondReading(file, worldName);
  const SuperWorld world = readSuperWorld(bytesOf(file), "MONSTER.SZT");
  const std::vector<SuperBoard> boards = decodeEverySuperBoard(world, "MONSTER.SZT");
  EXPECT_EQ(world.name, worldName);
  EXPECT_EQ(world.name, "MONSTER");
  ASSERT_EQ(boards.size(), expected.size());
  EXPECT_EQ(boards.size(), 8u);
  for (std::size_t number = 0; number < boards.size(); ++number) {
    SCOPED_TRACE("board " + std::to_string(number));
    EXPECT_EQ(boards[number].name, expected[number].name);
    EXPECT_EQ(static_cast<int>(boards[number].stats.size()), expected[number].stats);
    ASSERT_EQ(boards[number].tiles.size(), expected[number].tiles.size());
    for (std::size_t at = 0; at < boards[number].tiles.size(); ++at) {
      const Tile tile = boards[number].tiles[at];
      ASSERT_EQ(std::make_pair(int{tile.element}, int{tile.color}), expected[number].tiles[at])
          << "tile " << at;
    }
  }
  EXPECT_EQ(expected[0].name, "Intro Screen");
}

TEST_F(RealSuperWorld, IsWrittenBackByteForByteFromWhatWasDecoded) {
  const SuperWorld world = readSuperWorld(bytesOf(file), "MONSTER.SZT");
  const std::vector<unsigned char> written =
      encodeSuperWorld(world, decodeEverySuperBoard(world, "MONSTER.SZT"));
  ASSERT_EQ(written.size(), file.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), bytesOf(file).begin()));
}

// Each cell of the picture holds only its tile's two colours, every pixel the background where
// the glyph is blank and the foreground where it is a solid block, and cells that look alike
// are drawn alike.
TEST_F(RealSuperWorld, TheTitleBoardsPictureShowsEachTileInItsColours) {
  std::string worldName;
  const std::vector<ReadBoard> expected = secondReading(file, worldName);
  const SuperWorld world = readSuperWorld(bytesOf(file), "MONSTER.SZT");
  const SuperBoard title = decodeSuperBoard(world.boards.at(0), 0, "MONSTER.SZT");
  const std::vector<Cell> cells = drawSuperBoard(title, true);
  CatalogueDir dir;
  writeBoardPng(cells, 96, dir.pathOf("title.png"));
  const Picture picture = readPng(dir.pathOf("title.png"));
  ASSERT_EQ(picture.width, 96u * 8);
  ASSERT_EQ(picture.height, 80u * 16);

  std::map<std::pair<int, int>, std::vector<std::array<int, 3>>> drawnAlike;
  int walls = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 96; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * 96 + x);
      auto [element, color] = expected[0].tiles[at];
      const bool player = x + 1 == title.stats[0].x && y + 1 == title.stats[0].y;
      // The colours BoardDrawTile gives the tile: an empty one white on black, text white on
      // its element's background, the monitor at stat 0 white on blue, a star one step on.
      int attribute = color;
      if (element == 0) attribute = 0x0F;
      if (element >= 73 && element <= 78) attribute = (element - 72) << 4 | 0x0F;
      if (element == 79) attribute = 0x0F;
      if (element == 72) attribute = color + 1 > 15 ? 9 : color + 1;
      if (player) attribute = 0x1F;
      const std::array<int, 3> foreground = vgaColor(attribute & 0x0F);
      const std::array<int, 3> background = vgaColor(attribute >> 4 & 0x07);
      std::vector<std::array<int, 3>> pixels;
      for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 8; ++px) pixels.push_back(picture.pixel(x * 8 + px, y * 16 + py));
      }
      for (const auto& pixel : pixels) {
        ASSERT_TRUE(pixel == foreground || pixel == background)
            << "cell " << x + 1 << "," << y + 1 << " element " << element;
      }
      const std::uint8_t glyph = cells[at].glyph;
      if (element == 0 || glyph == ' ') {
        for (const auto& pixel : pixels) ASSERT_EQ(pixel, background) << x + 1 << "," << y + 1;
      }
      if (element == 21) {
        ++walls;
        for (const auto& pixel : pixels) ASSERT_EQ(pixel, foreground) << x + 1 << "," << y + 1;
      }
      const auto alike = drawnAlike.emplace(std::make_pair(glyph, attribute & 0x7F), pixels);
      ASSERT_EQ(alike.first->second, pixels) << "cell " << x + 1 << "," << y + 1;
    }
  }
  EXPECT_GT(walls, 0);
}

std::string oneBoardWorld(const std::string& board) {
  return superWorldFile(GameInfo{.name = "MADE", .isSave = false}, {board});
}

TEST(SuperBoards, DamageIsRefusedWithWhereTheBoardIsCutShort) {
  SuperBoardDraft draft;
  draft.stats.push_back({.x = 3, .y = 3, .program = "@thing\r"});
  const std::string whole = superBoardBytes(draft);
  const std::size_t tilesEnd = whole.size() - 28 - 2 - 2 * 25 - 7;
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {oneBoardWorld(whole.substr(0, 40)), "board 0 is cut short in its name"},
      {oneBoardWorld(whole.substr(0, tilesEnd - 1)), "board 0 is cut short in its tiles"},
      {oneBoardWorld(whole.substr(0, tilesEnd + 10)), "board 0 is cut short in its settings"},
      {oneBoardWorld(whole.substr(0, whole.size() - 7 - 1)), "board 0 is cut short in stat 1"},
      {oneBoardWorld(whole).substr(0, 1024 + 100), "the file ends in board 0 of the 1 it counts"},
      {oneBoardWorld(whole).substr(0, 1000), "its header is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      const SuperWorld world = readSuperWorld(bytesOf(c.bytes), "MADE.SZT");
      decodeEverySuperBoard(world, "MADE.SZT");
      ADD_FAILURE() << "decoded";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "MADE.SZT: damaged world: " + c.message);
    }
  }
}

TEST(SuperBoards, ProgramsAreReadAsTheGameReadsThemAndWrittenBackAsTheyWere) {
  SuperBoardDraft draft;
  draft.stats.push_back({.x = 3, .y = 3, .program = "@thing\r#end\r"});
  draft.stats.push_back({.x = 4, .y = 3, .boundTo = 1});
  const std::string whole = oneBoardWorld(superBoardBytes(draft));
  const SuperWorld world = readSuperWorld(bytesOf(whole), "MADE.SZT");
  const SuperBoard board = decodeSuperBoard(world.boards.at(0), 0, "MADE.SZT");
  ASSERT_EQ(board.stats.size(), 3u);
  EXPECT_EQ(board.stats[1].program, "@thing\r#end\r");
  // A bound stat keeps no copy of the program it shares.
  EXPECT_EQ(board.stats[2].dataLen, -1);
  EXPECT_EQ(board.stats[2].program, "");
  const std::vector<unsigned char> written = encodeSuperWorld(world, {board});
  EXPECT_EQ(std::string(written.begin(), written.end()), whole);

  // A program that runs past the board's end is cut there, as the game reads on into memory.
  draft.stats.pop_back();
  std::string cut = superBoardBytes(draft);
  cut.resize(cut.size() - 5);
  const std::string cutFile = oneBoardWorld(cut);
  const SuperWorld cutWorld = readSuperWorld(bytesOf(cutFile), "MADE.SZT");
  const SuperBoard shorter = decodeSuperBoard(cutWorld.boards.at(0), 0, "MADE.SZT");
  ASSERT_EQ(shorter.stats.size(), 2u);
  EXPECT_EQ(shorter.stats[1].program, "@thing\r");
}

Cell cellAt(const std::vector<Cell>& cells, int x, int y) {
  return cells.at(static_cast<std::size_t>((y - 1) * 96 + (x - 1)));
}

TEST(SuperBoards, ElementsAreDrawnFromTheirNeighboursStatsAndNumbers) {
  SuperBoardDraft draft;
  draft.stats = {{10, 10}};
  // A line in the top left corner joins the board's edge on two sides and a line below it.
  draft.put(1, 1, 31, 0x0F).put(1, 2, 31, 0x0F);
  // A line beside an object that stands on a line joins it; one beside a bare object does not.
  draft.put(20, 20, 31, 0x0F).put(21, 20, 36, 0x0E);
  draft.stats.push_back({.x = 21, .y = 20, .p1 = 'A', .under = {31, 0x0F}});
  draft.put(20, 30, 31, 0x0F).put(21, 30, 36, 0x0E);
  draft.stats.push_back({.x = 21, .y = 30, .p1 = 'B'});
  // Webs join webs; text shows its colour byte as the glyph on its element's background.
  draft.put(40, 40, 63, 0x07).put(41, 40, 63, 0x07);
  draft.put(50, 50, 73, 'h').put(51, 50, 79, 'i').put(52, 50, 88, 0x1C);
  draft.put(60, 60, 72, 0x0F);
  const std::string world = oneBoardWorld(superBoardBytes(draft));
  const SuperWorld read = readSuperWorld(bytesOf(world), "MADE.SZT");
  const SuperBoard board = decodeSuperBoard(read.boards.at(0), 0, "MADE.SZT");
  const std::vector<Cell> title = drawSuperBoard(board, true);
  const std::vector<Cell> play = drawSuperBoard(board, false);
  struct Case {
    int x;
    int y;
    Cell cell;
    const char* what;
  };
  const std::vector<Case> cases = {
      {10, 10, {0x02, 0x1F}, "the monitor at stat 0"},
      {1, 1, {0xB9, 0x0F}, "a line joining the edge west and north, and a line south"},
      {1, 2, {0xBC, 0x0F}, "a line joining the edge west and a line north"},
      {20, 20, {0xC6, 0x0F}, "a line joining the line an object east stands on"},
      {20, 30, {0xF9, 0x0F}, "a line beside a bare object"},
      {21, 20, {'A', 0x0E}, "an object as its character"},
      {40, 40, {0xC4, 0x07}, "a web joining a web east"},
      {50, 50, {'h', 0x1F}, "blue text"},
      {51, 50, {'i', 0x0F}, "white text on black"},
      {52, 50, {'?', 0x1C}, "an element past the last drawn as text"},
      {60, 60, {0xB3, 0x09}, "a star one colour on"},
      {5, 5, {' ', 0x0F}, "an empty tile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cellAt(title, c.x, c.y), c.cell) << c.what;
  }
  EXPECT_EQ(cellAt(play, 10, 10), (Cell{0x02, 0x1F})) << "the player at stat 0";
}

}  // namespace
}  // namespace kelvora::testing
