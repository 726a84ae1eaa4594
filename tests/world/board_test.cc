// The board decoder and drawing: each element's glyph and colours cell by cell, line walls,
// runs, the title screen and play, dark boards, what the game reads that its editor never
// writes, and boards whose bytes end early read as the game reads them.
#include "world/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "format/failure.h"
#include "world/board_draw.h"
#include "world/board_fixture.h"
#include "world/layout.h"

namespace kelvora::testing {
namespace {

std::span<const unsigned char> bytesOf(const std::string& text) {
  // The view does not own its bytes: `text` must outlive whatever reads through it, which is why
  // the tests keep their files in named strings.
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Board `number` of `file` drawn, as on the title screen when it is board 0.
BoardCells drawn(const std::string& file, int number = 0) {
  // The whole path from bytes to cells runs here, so a Failure from any step reaches the caller.
  // The name passed in is what the messages begin with.
  const World world = readWorld(bytesOf(file), "TEST.ZZT");
  const Board board = decodeBoard(worldBoard(world, number, "TEST.ZZT"));
  return drawBoard(board, number == 0, world.torchTicks);
}

Cell at(const BoardCells& cells, int x, int y) {
  // The same sum as BoardDraft::put, so a tile put at (10, 7) is looked up at cell 369.
  return cells[static_cast<std::size_t>((y - 1) * BOARD_WIDTH + (x - 1))];
}

// A world whose title board is `title` and whose board 1 is `board`, drawn as board 1.
BoardCells drawnInPlay(const BoardDraft& board) {
  WorldDraft world;
  // Board 0 would be drawn as the title screen, which shows no player at stat 0, so the board
  // under test has to come second.
  world.boards = {boardBytes(BoardDraft{}), boardBytes(board)};
  return drawn(worldFile(world), 1);
}

// Gives the message of the Failure that drawing `number` ends in, or an empty string when it
// draws. Any other exception passes through and fails the test.
std::string failureOf(const std::string& file, int number = 0) {
  try {
    drawn(file, number);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

// Each case puts one element on an otherwise empty board and checks its single cell. Most keep the
// tile's colour. The star adds 1 to it: 0x0E becomes 0x0F, 0x0F would pass 15 and becomes 9, and
// 0xFF wraps to 0.
TEST(BoardDraw, EachElementHasTheGlyphAndColoursTheGameGivesIt) {
  struct Case {
    const char* what;
    int element;
    // From element 47 on this is the character drawn, and the colours come from the element
    // instead.
    int color;
    // Without one, the case shows what is drawn for an element whose look depends on a stat that
    // is not there.
    std::optional<StatDraft> stat;  // placed at the tile
    Cell expected;
  };
  // The text elements are white on a background that moves on by 16 with each element: 47 gives
  // 0x1F, 51 gives 0x5F and 60 gives 0xEF. Element 53 stands apart, on black, where the sum would
  // give 0x7F. Past 61 the sum outgrows a byte and only its low byte is kept: 62 gives 0x10F, so
  // 0x0F, and 135 gives 0x59F, so 0x9F.
  const std::vector<Case> cases = {
      {"empty, whatever its colour", 0, 0x4C, {}, {' ', 0x0F}},
      {"board edge", 1, 0x00, {}, {' ', 0x00}},
      {"player in play", 4, 0x1F, {}, {0x02, 0x1F}},
      {"ammo", 5, 0x03, {}, {0x84, 0x03}},
      {"torch", 6, 0x06, {}, {0x9D, 0x06}},
      {"gem", 7, 0x0D, {}, {0x04, 0x0D}},
      {"key", 8, 0x0E, {}, {0x0C, 0x0E}},
      {"door", 9, 0x1F, {}, {0x0A, 0x1F}},
      {"scroll", 10, 0x0F, {}, {0xE8, 0x0F}},
      {"passage", 11, 0x3F, {}, {0xF0, 0x3F}},
      {"duplicator by its phase", 12, 0x0F, StatDraft{.p1 = 3}, {0xF8, 0x0F}},
      {"duplicator at its last phase", 12, 0x0F, StatDraft{.p1 = 5}, {'O', 0x0F}},
      {"duplicator at phase 6, past its glyphs", 12, 0x0F, StatDraft{.p1 = 6}, {0xFA, 0x0F}},
      {"duplicator past its phases", 12, 0x0F, StatDraft{.p1 = 9}, {0xFA, 0x0F}},
      {"bomb at rest", 13, 0x0E, StatDraft{.p1 = 0}, {0x0B, 0x0E}},
      {"bomb at phase 1, drawn at rest", 13, 0x0E, StatDraft{.p1 = 1}, {0x0B, 0x0E}},
      {"bomb at phase 2", 13, 0x0E, StatDraft{.p1 = 2}, {'2', 0x0E}},
      {"bomb counting down", 13, 0x0E, StatDraft{.p1 = 5}, {'5', 0x0E}},
      {"energizer", 14, 0x05, {}, {0x7F, 0x05}},
      {"star, stepping its colour", 15, 0x0E, {}, {0xB3, 0x0F}},
      {"star, colour wrapping", 15, 0x0F, {}, {0xB3, 0x09}},
      {"star, colour byte wrapping through 0", 15, 0xFF, {}, {0xB3, 0x00}},
      {"clockwise conveyor", 16, 0x0B, {}, {0xB3, 0x0B}},
      {"counter-clockwise conveyor", 17, 0x0B, {}, {'\\', 0x0B}},
      {"bullet", 18, 0x0F, {}, {0xF8, 0x0F}},
      {"water, its blink bit kept", 19, 0xF9, {}, {0xB0, 0xF9}},
      {"forest", 20, 0x20, {}, {0xB0, 0x20}},
      {"solid", 21, 0x0E, {}, {0xDB, 0x0E}},
      {"normal", 22, 0x0E, {}, {0xB2, 0x0E}},
      {"breakable", 23, 0x0A, {}, {0xB1, 0x0A}},
      {"boulder", 24, 0x07, {}, {0xFE, 0x07}},
      {"slider north-south", 25, 0x07, {}, {0x12, 0x07}},
      {"slider east-west", 26, 0x07, {}, {0x1D, 0x07}},
      {"fake wall", 27, 0x0E, {}, {0xB2, 0x0E}},
      {"invisible wall", 28, 0x0E, {}, {' ', 0x0E}},
      {"blink wall", 29, 0x0C, {}, {0xCE, 0x0C}},
      {"transporter north", 30, 0x0F, StatDraft{.stepY = -1}, {'^', 0x0F}},
      {"transporter south", 30, 0x0F, StatDraft{.stepY = 1}, {'v', 0x0F}},
      {"transporter east", 30, 0x0F, StatDraft{.stepX = 1}, {')', 0x0F}},
      {"transporter west", 30, 0x0F, StatDraft{.stepX = -1}, {'(', 0x0F}},
      {"transporter stepping off its animation", 30, 0x0F, StatDraft{.stepX = 9}, {0xC5, 0x0F}},
      {"ricochet", 32, 0x0A, {}, {'*', 0x0A}},
      {"blink ray east-west", 33, 0x0C, {}, {0xCD, 0x0C}},
      {"bear", 34, 0x06, {}, {0x99, 0x06}},
      {"ruffian", 35, 0x0D, {}, {0x05, 0x0D}},
      {"object with its character", 36, 0x0B, StatDraft{.p1 = 'Z'}, {'Z', 0x0B}},
      {"object without a stat", 36, 0x0B, {}, {0x01, 0x0B}},
      {"pusher without a stat", 40, 0x0E, {}, {0x1F, 0x0E}},
      {"transporter without a stat", 30, 0x0F, {}, {' ', 0x0F}},
      {"bomb without a stat", 13, 0x0E, {}, {0x0B, 0x0E}},
      {"slime", 37, 0x0A, {}, {'*', 0x0A}},
      {"shark", 38, 0x07, {}, {'^', 0x07}},
      {"spinning gun", 39, 0x0D, {}, {0x18, 0x0D}},
      {"pusher east", 40, 0x0E, StatDraft{.stepX = 1}, {0x10, 0x0E}},
      {"pusher west", 40, 0x0E, StatDraft{.stepX = -1}, {0x11, 0x0E}},
      {"pusher north", 40, 0x0E, StatDraft{.stepY = -1}, {0x1E, 0x0E}},
      {"pusher south", 40, 0x0E, StatDraft{.stepY = 1}, {0x1F, 0x0E}},
      {"lion", 41, 0x0C, {}, {0xEA, 0x0C}},
      {"tiger", 42, 0x0B, {}, {0xE3, 0x0B}},
      {"blink ray north-south", 43, 0x0C, {}, {0xBA, 0x0C}},
      {"centipede head", 44, 0x09, {}, {0xE9, 0x09}},
      {"centipede segment", 45, 0x09, {}, {'O', 0x09}},
      {"blue text: its colour is its character", 47, 'A', {}, {'A', 0x1F}},
      {"purple text", 51, 'q', {}, {'q', 0x5F}},
      {"white text on black", 53, 0xDB, {}, {0xDB, 0x0F}},
      {"an element past white text, drawn as text", 60, 0x1E, {}, {0x1E, 0xEF}},
      {"the last element drawn as text", 61, 'x', {}, {'x', 0xFF}},
      // Another engine's: the game's attribute cut to its byte, the backgrounds begun again.
      {"the first element past those drawn as text", 62, 0x1E, {}, {0x1E, 0x0F}},
      {"another engine's element", 135, 'w', {}, {'w', 0x9F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDraft board;
    board.put(10, 7, c.element, c.color);
    if (c.stat) {
      // The cases are const and leave the place at 0, so a copy is moved onto the tile; a stat
      // anywhere else would not decide its look.
      StatDraft stat = *c.stat;
      stat.x = 10;
      stat.y = 7;
      board.stat(stat);
    }
    // (10, 7) is clear of the default player at (30, 12), whose glyph would otherwise cover the
    // tile.
    EXPECT_EQ(at(drawnInPlay(board), 10, 7), c.expected);
  }
}

TEST(BoardDraw, LineWallsJoinEveryArrangementOfNeighbouringLinesAndTheEdge) {
  // By neighbour lines north 1, south 2, west 4, east 8.
  const std::array<unsigned char, 16> glyphs = {0xF9, 0xD0, 0xD2, 0xBA, 0xB5, 0xBC, 0xBB, 0xB9,
                                                0xC6, 0xC8, 0xC9, 0xCC, 0xCD, 0xCA, 0xCB, 0xCE};
  constexpr int LINE = 31;
  // The four bits of the mask cover all 16 arrangements, and the mask itself is the index of the
  // expected glyph: 5, north and west, is 0xBC.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE(mask);
    BoardDraft board;
    // This place is away from the rim, so only the four tiles set below can join it.
    board.put(20, 10, LINE, 0x0F);
    // A solid wall where no line is: only lines and the edge join.
    board.put(20, 9, mask & 1 ? LINE : 21, 0x0F).put(20, 11, mask & 2 ? LINE : 21, 0x0F);
    board.put(19, 10, mask & 4 ? LINE : 21, 0x0F).put(21, 10, mask & 8 ? LINE : 21, 0x0F);
    EXPECT_EQ(at(drawnInPlay(board), 20, 10), (Cell{glyphs[static_cast<std::size_t>(mask)], 0x0F}));
  }
  // Outside the board lies its edge, and a board edge inside it joins too.
  BoardDraft corners;
  // The two corners touch all four sides of the board between them. They follow the same table:
  // north and west is 5, so 0xBC, south and east is 10, so 0xC9, and north alone is 1, so 0xD0.
  corners.put(1, 1, LINE, 0x0F).put(60, 25, LINE, 0x0F).put(30, 5, LINE, 0x0F);
  corners.put(30, 4, 1, 0x00);
  const BoardCells cells = drawnInPlay(corners);
  EXPECT_EQ(at(cells, 1, 1).glyph, 0xBC);    // north and west: the edge
  EXPECT_EQ(at(cells, 60, 25).glyph, 0xC9);  // south and east
  EXPECT_EQ(at(cells, 30, 5).glyph, 0xD0);   // north: a board edge tile
}

TEST(BoardDraw, TitleScreenShowsTheMonitorWhereThePlayerStands) {
  BoardDraft board;
  // The default stat 0 stands at (30, 12), so only the first of these two player tiles has it.
  board.put(30, 12, 4, 0x1F).put(31, 12, 4, 0x1F);
  WorldDraft world;
  // Both boards hold the same bytes, so a difference between the two drawings comes from the board
  // number alone.
  world.boards = {boardBytes(board), boardBytes(board)};
  const std::string file = worldFile(world);
  EXPECT_EQ(at(drawn(file, 0), 30, 12), (Cell{' ', 0x07}));
  // A second player tile with no stat 0 on it is drawn as any player.
  EXPECT_EQ(at(drawn(file, 0), 31, 12), (Cell{0x02, 0x1F}));
  EXPECT_EQ(at(drawn(file, 1), 30, 12), (Cell{0x02, 0x1F}));
}

TEST(BoardDraw, DarkBoardShowsOnlyWhatTheGameLightsInTheDark) {
  BoardDraft board;
  board.dark = true;
  // Replaces the default place, so that the distances further down are counted from (5, 5).
  board.stats = {{5, 5}};
  // A solid wall right beside the player, then a torch and a passage far off: the last two show in
  // the dark wherever they are, the wall does not.
  board.put(5, 5, 4, 0x1F).put(6, 5, 21, 0x0E).put(40, 5, 6, 0x06).put(41, 5, 11, 0x3F);
  board.put(42, 5, 21, 0x0E);
  WorldDraft world;
  world.boards = {boardBytes(BoardDraft{}), boardBytes(board)};
  // The draft's torch ticks are still 0 here, so no torch burns.
  const BoardCells unlit = drawn(worldFile(world), 1);
  const Cell darkness{0xB0, 0x07};
  EXPECT_EQ(at(unlit, 5, 5), (Cell{0x02, 0x1F}));
  EXPECT_EQ(at(unlit, 6, 5), darkness);
  EXPECT_EQ(at(unlit, 1, 1), darkness);
  EXPECT_EQ(at(unlit, 40, 5), (Cell{0x9D, 0x06}));
  EXPECT_EQ(at(unlit, 41, 5), (Cell{0xF0, 0x3F}));
  EXPECT_EQ(at(unlit, 42, 5), darkness);
  // A lit torch shows what lies near the player: dx² + 2·dy² below 50.
  world.torchTicks = 100;
  // The ticks are stored in the header, so the file has to be built again; the board's bytes are
  // the same.
  const BoardCells lit = drawn(worldFile(world), 1);
  // One column away counts 1, so the wall that was dark before now shows.
  EXPECT_EQ(at(lit, 6, 5), (Cell{0xDB, 0x0E}));
  // Rows weigh double, so the light reaches four rows but seven columns. A sum of exactly 50 is
  // already dark, which the cell five rows down pins.
  EXPECT_EQ(at(lit, 5, 9), (Cell{' ', 0x0F}));   // 0 + 32
  EXPECT_EQ(at(lit, 5, 10), darkness);           // 0 + 50
  EXPECT_EQ(at(lit, 12, 5), (Cell{' ', 0x0F}));  // 49
  EXPECT_EQ(at(lit, 13, 5), darkness);           // 64
}

TEST(BoardDecode, RunsFillRowByRowAcrossTheirEnds) {
  // Gives only the name, settings and stats. The tiles come from the runs below, which fill the
  // board exactly: 70 + 256 + 4 * 255 + 154 = 1500.
  BoardDraft board;
  // 70 solid tiles: all of row 1 and 10 of row 2; a count of 0 is 256 tiles.
  const std::string bytes = boardBytes(board, {{70, 21, 0x0E},
                                               {0, 22, 0x0A},
                                               {255, 0, 0},
                                               {255, 0, 0},
                                               {255, 0, 0},
                                               {255, 0, 0},
                                               {154, 23, 0x0C}});
  WorldDraft world;
  world.boards = {boardBytes(BoardDraft{}), bytes};
  const BoardCells cells = drawn(worldFile(world), 1);
  EXPECT_EQ(at(cells, 60, 1), (Cell{0xDB, 0x0E}));
  EXPECT_EQ(at(cells, 10, 2), (Cell{0xDB, 0x0E}));
  EXPECT_EQ(at(cells, 11, 2), (Cell{0xB2, 0x0A}));
  // Index 325 counted from 0 is 5 * 60 + 25, so column 26 of row 6. The next cell belongs to the
  // following run, which shows that the count of 0 gave 256 tiles and not 255 or none.
  EXPECT_EQ(at(cells, 26, 6), (Cell{0xB2, 0x0A}));  // tile 70 + 256 - 1
  EXPECT_EQ(at(cells, 27, 6), (Cell{' ', 0x0F}));
  // The last empty tile, index 1345: 22 * 60 + 25 is column 26 of row 23.
  EXPECT_EQ(at(cells, 26, 23), (Cell{' ', 0x0F}));
  EXPECT_EQ(at(cells, 27, 23), (Cell{0xB1, 0x0C}));  // the last run's first tile: 1346
  EXPECT_EQ(at(cells, 60, 25), (Cell{0xB1, 0x0C}));
}

TEST(BoardDraw, ATilesLookIsDecidedByTheFirstStatOnIt) {
  BoardDraft board;
  board.put(10, 7, 36, 0x0B);
  // An object is drawn as its p1, so the glyph tells which of the two stats was used.
  board.stat({.x = 10, .y = 7, .p1 = 'A'}).stat({.x = 10, .y = 7, .p1 = 'B'});
  EXPECT_EQ(at(drawnInPlay(board), 10, 7), (Cell{'A', 0x0B}));
}

TEST(BoardDraw, InPlayThePlayerStandsAtStatZeroWhateverTheTileHolds) {
  BoardDraft board;
  // The player's stat is on a solid wall, with no player tile anywhere on the board.
  board.stats = {{12, 9}};
  board.put(12, 9, 21, 0x0E);  // the game writes its player over whatever the file holds there
  EXPECT_EQ(at(drawnInPlay(board), 12, 9), (Cell{0x02, 0x1F}));
  WorldDraft world;
  world.boards = {boardBytes(board)};
  // On the title screen the same place shows the monitor's blank, again in spite of the wall.
  EXPECT_EQ(at(drawn(worldFile(world), 0), 12, 9), (Cell{' ', 0x07}));
}

TEST(BoardDecode, RunsPastTheLastTileEndTheTilesAndTheBoardReadsOnAfterThem) {
  BoardDraft board;
  // The stat lies behind the tiles, so it comes out right only if reading goes on at the correct
  // byte after the runs.
  board.stat({.x = 3, .y = 4, .p1 = 'A', .program = "@thing\r#end\r"});
  // 1530 tiles in all: BoardOpen stops filling at the last tile and reads on after that run.
  const std::string bytes = boardBytes(
      board, {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 21, 0x0E}});
  const Board decoded = decodeBoard(bytesOf(bytes));
  // The five runs of 255 end at index 1274. The last run, whose count of 0 stands for 256, starts
  // at 1275, and only its first 225 tiles fit.
  EXPECT_EQ(decoded.tiles[1274], (Tile{0, 0}));
  EXPECT_EQ(decoded.tiles[1275], (Tile{21, 0x0E}));
  EXPECT_EQ(decoded.tiles[BOARD_TILES - 1], (Tile{21, 0x0E}));
  // The player and the stat added. Had the reader looked for more runs or skipped bytes, the
  // count, p1 and program would not match.
  ASSERT_EQ(decoded.stats.size(), 2u);
  EXPECT_EQ(decoded.stats[1].p1, 'A');
  EXPECT_EQ(decoded.stats[1].programText(), "@thing\r#end\r");
}

TEST(BoardDecode, ABoundStatSharesTheProgramOfTheStatItNamesAndStoresNone) {
  BoardDraft board;
  board.put(5, 5, 36, 0x0F).put(6, 5, 36, 0x0F).put(7, 5, 36, 0x0F);
  // The player is stat 0, so these four are stats 1 to 4, and `boundTo` uses those numbers.
  board.stat({.x = 5, .y = 5, .p1 = 'a', .program = "@first\r#end\r"});
  board.stat({.x = 6, .y = 5, .p1 = 'b', .boundTo = 1});
  board.stat({.x = 7, .y = 5, .p1 = 'c', .boundTo = 3});  // itself, or later: memory, no program
  board.stat({.x = 8, .y = 5, .p1 = 'd', .program = "@last\r"});
  const std::string bytes = boardBytes(board);
  const Board decoded = decodeBoard(bytesOf(bytes));
  ASSERT_EQ(decoded.stats.size(), 5u);
  // The negative length is kept as read; it is the program that is looked up through it.
  EXPECT_EQ(decoded.stats[2].dataLen, -1);
  EXPECT_EQ(decoded.stats[2].programText(), "@first\r#end\r");
  // Held once: a board of many stats bound to one program costs one program.
  EXPECT_EQ(decoded.stats[2].program, decoded.stats[1].program);
  // Stat 3 names itself, and a stat can share only a program read before it, so it has none.
  EXPECT_EQ(decoded.stats[3].program, nullptr);
  // Nothing followed the bound stats' records: the next stat is read right after them.
  EXPECT_EQ(decoded.stats[4].p1, 'd');
  EXPECT_EQ(decoded.stats[4].programText(), "@last\r");
  WorldDraft world;
  world.boards = {boardBytes(BoardDraft{}), bytes};
  const BoardCells cells = drawn(worldFile(world), 1);
  // Only the program is shared: the bound object is still drawn with its own p1.
  EXPECT_EQ(at(cells, 6, 5), (Cell{'b', 0x0F}));
}

TEST(BoardDecode, StatsPastTheOnesTheGameKeepsAreLeftUnread) {
  BoardDraft board;
  // Stats 0 to 151 fit the game's array; the count claims 300, whose records are not there.
  for (int i = 1; i <= 151; ++i) board.stat({.x = i % 60 + 1, .y = i / 60 + 1, .p1 = i});
  // boardOf would set the count to 151 to match the stats, so the draft is made into a Board first
  // and its count changed there.
  Board made = boardOf(board);
  // The count is the number of the last stat, so 299 claims 300 with the player.
  made.statCount = 299;
  const std::string bytes = boardBytes(made);
  const Board decoded = decodeBoard(bytesOf(bytes));
  EXPECT_EQ(decoded.statCount, 299);
  // Stats 0 to 151 make 152. Each has its own number as p1, so the last one shows that none was
  // skipped.
  ASSERT_EQ(decoded.stats.size(), 152u);
  EXPECT_EQ(decoded.stats[151].p1, 151);
  // A count below 0 has the game read no stat at all.
  made.statCount = -1;
  // The records are still in the bytes but go unread. The temporary string lives to the end of
  // this expression, long enough for the decoding.
  EXPECT_TRUE(decodeBoard(bytesOf(boardBytes(made))).stats.empty());
}

TEST(BoardDecode, ANameLongerThanItsRoomIsItsFirstFiftyCharacters) {
  std::string bytes = boardBytes(BoardDraft{});
  // The first byte is the name's length; 103 claims more than the 50 characters there is room for.
  bytes[0] = static_cast<char>(103);
  // Replaces 50 bytes with 50, so everything after the name stays where it was.
  bytes.replace(1, 50, std::string(50, 'n'));
  EXPECT_EQ(decodeBoard(bytesOf(bytes)).name, std::string(50, 'n'));
}

TEST(WorldRead, ABoardLongerThan32767BytesIsReadByItsUnsignedLength) {
  BoardDraft big;
  big.name = "Big";
  // Each program fits the signed 16-bit length of a stat, whose limit is 32767. Two of them take
  // the board to over 40000 bytes, a length that would be negative if read as signed.
  big.stat({.x = 3, .y = 3, .program = std::string(20000, '\r')});
  big.stat({.x = 4, .y = 3, .program = std::string(20000, '\r')});
  WorldDraft made;
  // The small board at the end is found only if the big one's length was read correctly.
  made.boards = {boardBytes(BoardDraft{}), boardBytes(big), boardBytes(BoardDraft{})};
  const std::string file = worldFile(made);
  const World world = readWorld(bytesOf(file), "TEST.ZZT");
  ASSERT_EQ(world.boards.size(), 3u);
  EXPECT_GT(world.boards[1].size(), 32767u);
  const Board decoded = decodeBoard(world.boards[1]);
  EXPECT_EQ(decoded.name, "Big");
  EXPECT_EQ(decoded.stats.at(2).programText().size(), 20000u);
  EXPECT_EQ(decodeBoard(world.boards[2]).name, "Title screen");
}

TEST(BoardDecode, PastItsBytesTheGameReadsZerosAndTheBoardSaysWhereItFirstDid) {
  BoardDraft board;
  // Not the default name, so that finding it later proves it was read from these bytes.
  board.name = "Cave";
  board.put(1, 1, 22, 0x0E);
  board.stat({.x = 3, .y = 3, .p1 = 'A', .program = "@thing\r#end\r"});
  const std::string good = boardBytes(board);
  // The program of stat 1 is the last thing in the board, so taking off its 12 characters gives
  // the end of the last stat record.
  const std::size_t lastRecordEnd = good.size() - board.stats.back().program.size();
  // Takes off the stat records, the program and the stat count, which leaves the offset where the
  // count begins, after the settings.
  const std::size_t tilesEnd = good.size() - (board.stats.size() * layout::TStat::SIZE) -
                               board.stats.back().program.size() - layout::TBoard::StatCount.width;
  struct Case {
    const char* what;
    // How many bytes of the whole board are kept.
    std::size_t length;
    // The part in which reading first went past the end; empty when it never did.
    std::string readPast;
  };
  // A cut one byte into the two-byte stat count is reported as being in the settings. At 60 bytes
  // the name and the first runs are whole and the later runs are missing.
  const std::vector<Case> cases = {
      {"whole", good.size(), ""},
      {"in the program", good.size() - 3, "the program of stat 1"},
      {"in the last stat", lastRecordEnd - 1, "stat 1"},
      {"in the stat count", tilesEnd + 1, "its settings"},
      {"in the tiles", 60, "its tiles"},
      {"in the name", 10, "its name"},
      {"no bytes at all", 0, "its name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Board decoded = decodeBoard(bytesOf(good).first(c.length));
    EXPECT_EQ(decoded.readPast, c.readPast);
    if (c.length == 0) {
      // Zeros: every run is 256 empties, and a stat count of 0 keeps the player's stat.
      EXPECT_EQ(decoded.name, "");
      EXPECT_TRUE(std::all_of(decoded.tiles.begin(), decoded.tiles.end(), [](const Tile& tile) {
        return tile == Tile{0, 0};
      }));
      ASSERT_EQ(decoded.stats.size(), 1u);
      // The player's record is made of zeros too, so its place is (0, 0), off the board.
      EXPECT_EQ(decoded.stats[0].x, 0);
    } else if (c.length >= lastRecordEnd) {
      // A program cut short keeps the characters that are there and is not filled up with zeros:
      // with 3 bytes gone, the first 9 of 12 are left.
      EXPECT_EQ(decoded.stats.at(1).programText(),
                board.stats.back().program.substr(0, c.length - lastRecordEnd));
    } else if (c.length > layout::TBoard::Name.width) {
      // What comes before the cut is unharmed: the name, and the first run, which is the single
      // tile at (1, 1).
      EXPECT_EQ(decoded.name, "Cave");
      EXPECT_EQ(decoded.tiles[0], (Tile{22, 0x0E}));
    }
  }
}

TEST(WorldRead, AFileThatEndsEarlyHoldsWhatItHasOfEachBoardAndTheRestAreEmpty) {
  const std::string good = boardBytes(BoardDraft{});
  WorldDraft two;
  two.boards = {good, good};
  const std::string file = worldFile(two);
  WorldDraft counts = two;
  // Claims boards 0 to 4 while the file still holds two.
  counts.lastBoard = 4;
  WorldDraft tooMany = two;
  tooMany.lastBoard = 30000;
  struct Case {
    const char* what;
    std::string file;
    // How many boards the world lists, those without any bytes included.
    std::size_t boards;
    // How many of them have all the bytes their length states.
    std::size_t whole;
    // The bytes the last listed board has: 0 when the file ends before it begins.
    std::size_t lastSize;
  };
  // The third case keeps the 512 bytes of the header, board 0 with its two-byte length, and one of
  // the two bytes of board 1's length. Board 1 is then listed, but empty. A header that names
  // board 30000 still gives only MAX_BOARD + 1 boards.
  const std::vector<Case> cases = {
      {"whole", file, 2, 2, good.size()},
      {"ends in board 1", file.substr(0, file.size() - 10), 2, 1, good.size() - 10},
      {"ends in board 1's length", file.substr(0, 512 + 2 + good.size() + 1), 2, 1, 0},
      {"counts boards past its end", worldFile(counts), 5, 2, 0},
      // Past the file's end the boards are alike: no more are kept than the game's table holds.
      {"counts thousands", worldFile(tooMany), layout::MAX_BOARD + 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const World world = readWorld(bytesOf(c.file), "TEST.ZZT");
    EXPECT_EQ(world.boards.size(), c.boards);
    EXPECT_EQ(world.boardsWhole, c.whole);
    EXPECT_EQ(world.boards.back().size(), c.lastSize);
  }
  struct Refused {
    const char* what;
    std::string file;
    std::string message;
  };
  // These files are refused outright, where the ones above read as far as they go. The Super ZZT
  // case only swaps the first two bytes, so the type alone decides it, and the first case stops
  // inside the 512 bytes of the header.
  const std::vector<Refused> refused = {
      {"a header cut short", file.substr(0, 300),
       "TEST.ZZT: the game cannot load it: the file ends in its header (DOS error 100, a read past "
       "the end)"},
      {"a Super ZZT world", "\xFE\xFF" + file.substr(2),
       "TEST.ZZT: a Super ZZT world, which is not drawn"},
      {"not a world", "PK\x03\x04", "TEST.ZZT: not a ZZT world"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf(c.file), c.message);
  }
  // The file is whole here; only the number asked for is out of range. Two boards are numbered 0
  // and 1.
  EXPECT_EQ(failureOf(file, 2), "TEST.ZZT: no board 2 (it has boards 0 to 1)");
}

TEST(WorldRead, HeaderGivesNameSavedGameAndEachBoard) {
  WorldDraft made;
  made.name = "CAVES";
  // Stored in the header as a byte of its own, which the reader has to bring back.
  made.savedGame = true;
  BoardDraft second;
  second.name = "Second";
  made.boards = {boardBytes(BoardDraft{}), boardBytes(second)};
  const std::string file = worldFile(made);
  const World world = readWorld(bytesOf(file), "CAVES.SAV");
  EXPECT_EQ(world.name, "CAVES");
  EXPECT_TRUE(world.savedGame);
  ASSERT_EQ(world.boards.size(), 2u);
  // Board 1 begins after board 0's length and bytes, so its name shows that the reader stepped
  // over the first board correctly.
  EXPECT_EQ(decodeBoard(world.boards[1]).name, "Second");
}

}  // namespace
}  // namespace kelvora::testing
