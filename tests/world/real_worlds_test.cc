// The world library on real worlds and a real engine's screens (../shared/zzt-worlds, whose
// README says how they were made): every captured board drawn as show draws it, cell by cell
// against what the engine drew, every world there decoded whole, the library's verdict against
// what the real ZZT 3.2 did with each whole world, the boards the game reads past drawn and
// said, and the fixtures' writer checked against real worlds' bytes.
//
// Board K of a world is captured as board 0 of its BK.zzt, which the engine shows on its title
// screen, so each is drawn as a title board. Where the README says the engine drew its own
// repair of a board, this library reads what ZZT 3.2's records hold instead (GAMEVARS.PAS,
// BoardOpen): kr_LTITLE's board 1, whose name claims 103 characters, is drawn from its tiles
// where the engine drew an empty board, so it is not compared; kr_BRDSKIP's board 1 is 58841
// bytes long, which ZZT 3.2 reads as unsigned, so that world has three boards here and its
// B1.zzt decodes, though the engine refused it and nothing was captured. A run of count 0 is 256
// tiles, as in ZZT 3.2, where the engine skips it; no board here has one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "format/cp437.h"
#include "format/failure.h"
#include "world/board.h"
#include "world/board_draw.h"
#include "world/board_fixture.h"
#include "world/layout.h"
#include "world/verdict.h"

namespace kelvora::testing {
namespace {

const std::filesystem::path WORLDS = KELVORA_ZZT_WORLDS;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The code points of UTF-8 text.
std::u32string codePoints(const std::string& utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    points += point;
    i += length;
  }
  return points;
}

// The engine's glyph for a code page 437 byte: the usual table but for 0xED (README).
char32_t engineGlyph(std::uint8_t byte) {
  return byte == 0xED ? 0x03D5 : cp437ToCodePoint(byte);
}

struct Captured {
  std::string world;
  int board = 0;
};

// The boards INDEX.tsv lists as captured.
std::vector<Captured> capturedBoards() {
  std::vector<Captured> boards;
  const std::vector<std::string> lines = linesOf(readAll(WORLDS / "INDEX.tsv"));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> columns;
    std::istringstream in(lines[i]);
    for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
    if (columns.size() >= 6 && columns[5] == "captured") {
      boards.push_back({columns[0], std::stoi(columns[3])});
    }
  }
  return boards;
}

BoardCells titleCells(const std::string& file, const std::string& label) {
  const World world = readWorld(bytesOf(file), label);
  return drawBoard(decodeBoard(worldBoard(world, 0, label)), true, world.torchTicks);
}

TEST(RealWorlds, EveryStillCellOfEveryCapturedBoardIsDrawnAsTheEngineDrewIt) {
  if (!std::filesystem::is_directory(WORLDS)) {
    GTEST_SKIP() << "skipped: no real worlds at " << WORLDS << " to compare with";
  }
  const std::vector<Captured> boards = capturedBoards();
  ASSERT_FALSE(boards.empty()) << "INDEX.tsv lists no captured board";
  int compared = 0;
  int matched = 0;
  int still = 0;
  for (const Captured& captured : boards) {
    const std::string name = "B" + std::to_string(captured.board);
    const std::string label = captured.world + "/" + name + ".zzt";
    SCOPED_TRACE(label);
    if (captured.world == "kr_LTITLE" && captured.board == 1) continue;  // the engine's repair
    const std::filesystem::path folder = WORLDS / captured.world;
    const BoardCells cells = titleCells(readAll(folder / (name + ".zzt")), label);
    const std::vector<std::string> glyphs = linesOf(readAll(folder / (name + ".txt")));
    const std::vector<std::string> attributes = linesOf(readAll(folder / (name + ".attr")));
    const std::vector<std::string> moving = linesOf(readAll(folder / (name + ".moving")));
    ASSERT_EQ(glyphs.size(), static_cast<std::size_t>(BOARD_HEIGHT));
    ASSERT_EQ(attributes.size(), static_cast<std::size_t>(BOARD_HEIGHT));
    ASSERT_EQ(moving.size(), static_cast<std::size_t>(BOARD_HEIGHT));
    int wrong = 0;
    for (int y = 0; y < BOARD_HEIGHT; ++y) {
      const std::u32string row = codePoints(glyphs[static_cast<std::size_t>(y)]);
      std::istringstream hex(attributes[static_cast<std::size_t>(y)]);
      ASSERT_EQ(row.size(), static_cast<std::size_t>(BOARD_WIDTH));
      for (int x = 0; x < BOARD_WIDTH; ++x) {
        unsigned attribute = 0;
        hex >> std::hex >> attribute;
        if (moving[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '*') continue;
        ++still;
        const Cell& cell = cells[static_cast<std::size_t>(y * BOARD_WIDTH + x)];
        const char32_t expected = row[static_cast<std::size_t>(x)];
        if (engineGlyph(cell.glyph) == expected && cell.attribute == attribute) {
          ++matched;
        } else if (++wrong <= 5) {
          ADD_FAILURE() << "cell (" << x + 1 << ", " << y + 1 << "): drawn glyph 0x" << std::hex
                        << int{cell.glyph} << " attribute 0x" << int{cell.attribute}
                        << ", the engine drew U+" << static_cast<std::uint32_t>(expected)
                        << " in 0x" << attribute;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "cells drawn otherwise than the engine drew them";
    ++compared;
  }
  std::cout << "real worlds: " << compared << " boards compared, " << matched << " of " << still
            << " still cells matched\n";
  RecordProperty("boards_compared", compared);
  RecordProperty("cells_matched", matched);
}

TEST(RealWorlds, EveryWorldThereDecodesWholeAndDraws) {
  if (!std::filesystem::is_directory(WORLDS)) {
    GTEST_SKIP() << "skipped: no real worlds at " << WORLDS << " to decode";
  }
  int worlds = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(WORLDS)) {
    if (entry.path().extension() != ".zzt") continue;
    const std::string label =
        entry.path().parent_path().filename().string() + "/" + entry.path().filename().string();
    SCOPED_TRACE(label);
    const std::string file = readAll(entry.path());
    try {
      const World world = readWorld(bytesOf(file), label);
      const std::vector<Board> boards = decodeEveryBoard(world);
      for (std::size_t number = 0; number < boards.size(); ++number) {
        drawBoard(boards[number], number == 0, world.torchTicks);
      }
      ++worlds;
    } catch (const Failure& failure) {
      ADD_FAILURE() << "refused: " << failure.what();
    }
  }
  EXPECT_GT(worlds, 0);
}

// A real board whose last run is made to run past the last tile (a count raised to 255) looks
// just as before: BoardOpen stops filling at the last tile.
TEST(RealWorlds, ALastRunPastTheLastTileChangesNothingTheGameShows) {
  if (!std::filesystem::is_directory(WORLDS)) {
    GTEST_SKIP() << "skipped: no real worlds at " << WORLDS << " to change";
  }
  int changed = 0;
  for (const Captured& captured : capturedBoards()) {
    const std::string label = captured.world + "/B" + std::to_string(captured.board) + ".zzt";
    SCOPED_TRACE(label);
    const std::string file =
        readAll(WORLDS / captured.world / ("B" + std::to_string(captured.board) + ".zzt"));
    // Board 0 starts after the header and its length; its runs after its name.
    const std::size_t runs =
        layout::WorldFileHeader::WORLD_FILE_HEADER_SIZE + 2 + layout::TBoard::TILES_OFFSET;
    std::size_t at = runs;
    for (std::size_t filled = 0; filled < BOARD_TILES; at += layout::TRleTile::SIZE) {
      const auto count = static_cast<unsigned char>(file.at(at));
      filled += count == 0 ? 256 : count;
      if (filled >= BOARD_TILES) break;
    }
    if (static_cast<unsigned char>(file[at]) == 255) continue;
    std::string longer = file;
    longer[at] = static_cast<char>(255);
    EXPECT_EQ(titleCells(longer, label), titleCells(file, label));
    ++changed;
  }
  EXPECT_GT(changed, 0);
}

// The columns of a tab-separated table, its first line (the names) left out.
std::vector<std::vector<std::string>> tableRows(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = linesOf(readAll(path));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> columns;
    std::istringstream in(lines[i]);
    for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
    rows.push_back(std::move(columns));
  }
  return rows;
}

// GAME-VERDICTS.tsv says what the real ZZT 3.2 did with each world of whole/: played it (it
// loaded it whole and saved a game), or did not. A world it played is never one the library
// says it cannot load, nor one made for another engine; of one it did not play, the library
// says no more than WorldLoad proves.
TEST(RealWorlds, TheLibrarysVerdictIsTheGamesOnEveryWorldTheGameWasGiven) {
  if (!std::filesystem::is_regular_file(WORLDS / "GAME-VERDICTS.tsv")) {
    GTEST_SKIP() << "skipped: no GAME-VERDICTS.tsv at " << WORLDS << " to compare with";
  }
  int played = 0;
  int other = 0;
  for (const std::vector<std::string>& row : tableRows(WORLDS / "GAME-VERDICTS.tsv")) {
    ASSERT_EQ(row.size(), 5u);
    const std::string& file = row[0];
    const std::string& game = row[4];
    SCOPED_TRACE(file + ": " + game);
    const std::string bytes = readAll(WORLDS / "whole" / file);
    ASSERT_FALSE(bytes.empty());
    const auto verdict = worldVerdict(bytesOf(bytes));
    if (game.starts_with("Super ZZT")) {
      EXPECT_FALSE(verdict) << "a Super ZZT world is not ZZT 3.2's to judge";
      continue;
    }
    ASSERT_TRUE(verdict);
    if (game == "played") {
      EXPECT_NE(verdict->load, LoadVerdict::CannotLoad) << verdict->words();
      EXPECT_FALSE(verdict->anotherEngine);
      ++played;
    } else if (game.starts_with("not played (made for Weave")) {
      EXPECT_TRUE(verdict->anotherEngine) << verdict->words();
      EXPECT_TRUE(verdict->words().starts_with(ANOTHER_ENGINE)) << verdict->words();
      ++other;
    } else {
      ASSERT_EQ(game, "not played");
      // WorldLoad fails only where its header read ends early or its board count overruns the
      // game's tables; no other refusal is the game's.
      if (verdict->load == LoadVerdict::CannotLoad) {
        EXPECT_TRUE(verdict->reason.starts_with("the file ends in its header") ||
                    verdict->reason.ends_with("(runtime error 203 while loading)"))
            << verdict->reason;
      }
    }
  }
  EXPECT_EQ(played, 50);
  EXPECT_EQ(other, 5);
}

// Worlds ZZT 3.2 plays though they look damaged: each board the game reads past is drawn, with
// what lies past its bytes as empties, and marked with where the game read past it (the words
// show and info print); the tiles the file does hold (counted here from its runs, independently
// of the library) are drawn as stored.
TEST(RealWorlds, EachBoardTheGameReadsPastIsDrawnAndSaidAsTheGameHasIt) {
  const std::filesystem::path whole = WORLDS / "whole";
  if (!std::filesystem::is_directory(whole)) {
    GTEST_SKIP() << "skipped: no whole worlds at " << whole << " to draw";
  }
  struct Case {
    std::string file;
    int board;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"kr_LOCKED.ZZT", 1, "the game reads zeros past its bytes, from its name on"},
      {"kr_delayed_crash_LOCKED2.ZZT", 1, "the game reads zeros past its bytes, from its name on"},
      {"kr_EDREAD1.ZZT", 1, "the file ends in it, and the game reads zeros from its name on"},
      {"kr_delayed_crash_SNPLAYER.ZZT", 1,
       "the file ends in it, and the game reads zeros from its settings on"},
      {"kr_crash_CR1.ZZT", 0, "not in the file, and the game reads zeros for it"},
      {"kr_crash_CR17.ZZT", 0, "the game reads zeros past its bytes, from its name on"},
      {"kr_crash_CR6.ZZT", 0, "the game reads zeros past its bytes, from the program of stat 0 on"},
      {"kr_crash_CR7.ZZT", 0, "the game reads zeros past its bytes, from stat 3 on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " board " + std::to_string(c.board));
    const std::string bytes = readAll(whole / c.file);
    // Where board c.board lies in the file, and how many of its tiles whole runs there hold.
    std::size_t at = layout::WorldFileHeader::WORLD_FILE_HEADER_SIZE;
    std::size_t length = 0;
    for (int number = 0; number <= c.board; ++number) {
      at += length;
      length = at + 2 <= bytes.size()
                   ? static_cast<unsigned char>(bytes[at]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
                   : 0;
      at += 2;
    }
    const std::size_t end = std::min(bytes.size(), at + length);
    std::size_t held = 0;
    for (std::size_t run = at + layout::TBoard::TILES_OFFSET;
         run + layout::TRleTile::SIZE <= end && held < BOARD_TILES; run += layout::TRleTile::SIZE) {
      const auto count = static_cast<unsigned char>(bytes[run]);
      held += count == 0 ? 256 : count;
    }
    held = std::min(held, BOARD_TILES);

    const World world = readWorld(bytesOf(bytes), c.file);
    const Board decoded = decodeBoard(worldBoard(world, c.board, c.file));
    EXPECT_EQ(boardDamage(world, static_cast<std::size_t>(c.board), decoded), c.said);
    const auto verdict = worldVerdict(bytesOf(bytes));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->load, LoadVerdict::ReadsPast);
    const BoardCells cells = drawBoard(decoded, c.board == 0, world.torchTicks);
    for (std::size_t i = held; i < BOARD_TILES; ++i) {
      if (cells[i] != Cell{' ', 0x0F}) {
        ADD_FAILURE() << "tile " << i << " past the " << held << " the file holds is not empty";
        break;
      }
    }
    // The tiles it holds: those of elements drawn from their tile alone, as stored.
    for (std::size_t i = 0; i < held; ++i) {
      const Tile tile = decoded.tiles[i];
      if (tile.element == 21 || tile.element == 22) {  // solid and normal walls
        EXPECT_EQ(cells[i].attribute, tile.color) << "tile " << i;
      }
    }
  }
}

// The fixtures' writer, fed what the reader decoded from a real world, gives the file back
// byte for byte: both follow the game's layout, not merely each other.
TEST(RealWorlds, TheFixturesWriterWritesRealWorldsBackByteForByte) {
  if (!std::filesystem::is_directory(WORLDS)) {
    GTEST_SKIP() << "skipped: no real worlds at " << WORLDS << " to write back";
  }
  // Worlds as ZZT 3.2 saves them, with programs, many stats and many runs; others here keep
  // stale bytes past a string's length or past a board's stats, which the game ignores.
  for (const char* name : {"mmo_ORCLROOM", "kr_crash_RLEFLOW", "kr_OVERFLOW", "kr_crash_OBJ_OOB"}) {
    SCOPED_TRACE(name);
    const std::string file = readAll(WORLDS / name / "B0.zzt");
    const World world = readWorld(bytesOf(file), name);
    std::string written = headerBytes(world);
    for (const Board& decoded : decodeEveryBoard(world)) {
      const std::string board = boardBytes(decoded);
      written += static_cast<char>(board.size() & 0xFF);
      written += static_cast<char>(board.size() >> 8 & 0xFF);
      written += board;
    }
    ASSERT_EQ(written.size(), file.size());
    std::size_t differs = 0;
    while (differs < file.size() && written[differs] == file[differs]) ++differs;
    EXPECT_EQ(differs, file.size()) << "the first byte written otherwise is at " << differs;
  }
}

}  // namespace
}  // namespace kelvora::testing
