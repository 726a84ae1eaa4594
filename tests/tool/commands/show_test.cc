// show and info: worlds found by address (loose, in archives, through links), the board as
// text with and without colours, as a PNG picture, and the real binary's statuses.
#include "tool/commands/show.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_source.h"
#include "tool/tool_fixture.h"
#include "world/board.h"
#include "world/board_fixture.h"
#include "world/board_png.h"
#include "world/picture_fixture.h"

namespace kelvora::testing {
namespace {

// The tests of addresses tell worlds apart by the name stored inside, which shows which file was
// really read whatever its path. The single board is a default one.
std::string namedWorld(const std::string& name) {
  WorldDraft world;
  world.name = name;
  world.boards = {boardBytes(BoardDraft{})};
  return worldFile(world);
}

// The stored name of the world `address` leads to, or the failure's message.
std::string nameAt(const std::string& directory, const std::string& address) {
  // Success and failure both come back as text, so one column in the table of cases can hold
  // either. A failure to parse the world is reported in the same way as a failure to find it.
  try {
    const std::vector<unsigned char> bytes = readWorldBytes(directory, address);
    return readWorld(bytes, address).name;
  } catch (const Failure& failure) {
    return failure.what();
  }
}

TEST(WorldBytes, AddressesFindWorldsAsTheLaunchDoes) {
  CatalogueDir dir;
  const std::string& root = dir.path();
  writeFile(root + "/TOWN.ZZT", namedWorld("TOWN"));
  // Directory and file are in mixed case on purpose: the address below asks for them all in
  // capitals.
  writeFile(root + "/games/Caves.zzt", namedWorld("CAVES"));
  // The last two entries differ only by case. An address that matches one of them exactly gets
  // that one, and an address that matches neither exactly is ambiguous.
  writeZip(root + "/GAMES.ZIP", {{"WORLDS/A.ZZT", namedWorld("A")},
                                 {"Mixed.ZZT", namedWorld("MIXED")},
                                 {"DUP.ZZT", namedWorld("UPPER")},
                                 {"dup.zzt", namedWorld("LOWER")}});
  writeZip(root + "/ONE.ZIP", {{"README.TXT", "hello"}, {"ONLY.ZZT", namedWorld("ONLY")}});
  writeZip(root + "/long folder/x.zip", {{"X.ZZT", namedWorld("X")}});
  std::filesystem::create_directories(root + "/.alias");
  // The target is relative to .alias, so it stays inside the catalogue and may be followed. The
  // alias also gives the archive a name without a space, which an address needs because a space
  // ends the archive's name.
  std::filesystem::create_symlink("../long folder/x.zip", root + "/.alias/LONGNA~1.ZIP");
  CatalogueDir outside;
  writeFile(outside.path() + "/AWAY.ZZT", namedWorld("AWAY"));
  // This link leads to a real world in another directory, so its refusal is about where it leads
  // and not about a missing file.
  std::filesystem::create_symlink(outside.path() + "/AWAY.ZZT", root + "/AWAY.ZZT");

  struct Case {
    std::string address;
    std::string found;  // the world's stored name, or the message
  };
  // A loose address ends at its first space, so "TOWN.ZZT extra words" finds TOWN. After %z the
  // first space ends the archive's name and all the rest is the entry, so "A.ZZT B.ZZT" is looked
  // up as one name. An archive named alone will do only if it holds a single world: README.TXT
  // does not count in ONE.ZIP, while GAMES.ZIP has four.
  const std::vector<Case> cases = {
      {"TOWN.ZZT", "TOWN"},
      {"town.zzt   ", "TOWN"},
      {"TOWN.ZZT extra words", "TOWN"},
      {"GAMES/CAVES.ZZT", "CAVES"},
      {"%zGAMES.ZIP WORLDS/A.ZZT", "A"},
      {"%zgames.zip worlds/a.zzt", "A"},
      {"%zGAMES.ZIP MIXED.ZZT", "MIXED"},
      {"%zGAMES.ZIP DUP.ZZT", "UPPER"},
      {"%zGAMES.ZIP dup.zzt", "LOWER"},
      {"%zGAMES.ZIP Dup.Zzt",
       "GAMES.ZIP holds 2 entries named Dup.Zzt but for case, which is ambiguous"},
      {"%zGAMES.ZIP", "GAMES.ZIP holds 4 worlds: the link must name one"},
      {"%zONE.ZIP", "ONLY"},
      {"%z.alias/LONGNA~1.ZIP X.ZZT", "X"},
      {"%zGAMES.ZIP NONE.ZZT", "GAMES.ZIP holds no NONE.ZZT"},
      {"%zGAMES.ZIP A.ZZT B.ZZT", "GAMES.ZIP holds no A.ZZT B.ZZT"},
      {"%z", "\"%z\": the launch refuses this address: no archive"},
      {"MISSING.ZZT", "no such world: MISSING.ZZT"},
      {"AWAY.ZZT", "AWAY.ZZT leads outside the catalogue directory"},
      {"../outside.zzt", "\"../outside.zzt\": the launch refuses this address: a \"..\" component"},
      {"games", "games is a directory, not a world"},
      {"%c1", "\"%c1\": an address beginning with %c leads to a category"},
      {"", "\"\": no world has an empty address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(nameAt(catalogueDirectoryPath(root), c.address), c.found);
  }
}

// A title screen with a yellow wall along its top, "Hi" in white text and the player.
BoardDraft titleBoard() {
  BoardDraft board;
  // Board coordinates start at 1, so the loop includes BOARD_WIDTH and y = 1 is the top row.
  for (int x = 1; x <= BOARD_WIDTH; ++x) board.put(x, 1, 21, 0x0E);
  // For the text tiles, 53 and 48, the last argument is the letter, since the tile itself fixes
  // the colour. For the wall and the player it is the colour.
  board.put(3, 3, 53, 'H').put(4, 3, 53, 'i').put(5, 3, 48, 'X').put(30, 12, 4, 0x1F);
  return board;
}

// None or fewer than none gives an empty string.
std::string repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(BoardText, GlyphsInUtf8AndColoursOnlyWhereTheyChange) {
  const std::string file = worldFile(titleBoard());
  const World world =
      readWorld({reinterpret_cast<const unsigned char*>(file.data()), file.size()}, "TITLE.ZZT");
  const BoardCells cells = drawBoard(decodeBoard(world.boards[0]), true, world.torchTicks);

  const std::string plain = boardText(cells, false);
  const std::string wall = repeated("\xE2\x96\x88", BOARD_WIDTH);
  const std::string blank = repeated(" ", BOARD_WIDTH);
  EXPECT_EQ(plain.substr(0, plain.find('\n')), wall);
  EXPECT_EQ(plain.substr(plain.find('\n') + 1, BOARD_WIDTH + 1), blank + "\n");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), BOARD_HEIGHT);
  EXPECT_NE(plain.find("\n  HiX" + repeated(" ", 55) + "\n"), std::string::npos);

  const std::string colored = boardText(cells, true);
  // Bright yellow on black, once for the whole row, then reset before the row ends.
  EXPECT_EQ(colored.substr(0, colored.find('\n') + 1), "\x1b[93;40m" + wall + "\x1b[0m\n");
  // Empty tiles bright white on black; white text the same; green text white on green.
  EXPECT_NE(colored.find("\x1b[97;40m  Hi\x1b[97;42mX\x1b[97;40m   "), std::string::npos);
}

TEST(BoardText, EachTextModeColourHasItsTerminalColour) {
  // The text-mode order (blue, green, cyan, red, magenta, brown, grey) is not the terminal's.
  struct Case {
    std::uint8_t attribute;
    const char* escape;
  };
  // The low four bits are the foreground and the next three the background. Blue is 1 in text mode
  // but 4 on the terminal, so 0x01 gives 34 and 0x04 gives 31; the eight lit colours start at 90.
  // In 0xCE the low half, 14, is bright yellow, 93; the high half, 12, loses its blink bit of 8
  // and leaves 4, red, 41.
  const std::vector<Case> cases = {
      {0x00, "\x1b[30;40m"},
      {0x01, "\x1b[34;40m"},
      {0x02, "\x1b[32;40m"},
      {0x03, "\x1b[36;40m"},
      {0x04, "\x1b[31;40m"},
      {0x05, "\x1b[35;40m"},
      {0x06, "\x1b[33;40m"},
      {0x07, "\x1b[37;40m"},
      {0x08, "\x1b[90;40m"},
      {0x09, "\x1b[94;40m"},
      {0x0A, "\x1b[92;40m"},
      {0x0B, "\x1b[96;40m"},
      {0x0C, "\x1b[91;40m"},
      {0x0D, "\x1b[95;40m"},
      {0x0E, "\x1b[93;40m"},
      {0x0F, "\x1b[97;40m"},
      {0x10, "\x1b[30;44m"},
      {0x20, "\x1b[30;42m"},
      {0x30, "\x1b[30;46m"},
      {0x40, "\x1b[30;41m"},
      {0x50, "\x1b[30;45m"},
      {0x60, "\x1b[30;43m"},
      {0x70, "\x1b[30;47m"},
      // Blinking is not drawn: the blink bit leaves the background as it is lit.
      {0xCE, "\x1b[93;41m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    BoardCells cells;
    cells.fill({'x', 0x0F});
    // The first cell decides the first escape, so it alone carries the colour under test.
    cells[0] = {'x', c.attribute};
    EXPECT_TRUE(boardText(cells, true).starts_with(std::string(c.escape) + "x"))
        << boardText(cells, true).substr(0, 12);
  }
}

TEST(ShowCommand, DrawsTheTitleScreenWithColoursOnlyWhenAsked) {
  CatalogueDir dir;
  dir.write("TITLE.ZZT", worldFile(titleBoard()));
  const ToolRun plain = runTool(dir.path(), {"show", "TITLE.ZZT"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  // Without a --color option, output that is captured holds no escape at all.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(plain.out.starts_with(repeated("\xE2\x96\x88", BOARD_WIDTH) + "\n"));

  const ToolRun always = runTool(dir.path(), {"show", "--color=always", "TITLE.ZZT"});
  EXPECT_TRUE(always.out.starts_with("\x1b[93;40m")) << always.out;
  // --plain wins over --color=always, even though it comes first on the command line.
  for (const auto& glyphsOnly :
       {std::vector<std::string>{"show", "--plain", "--color=always", "TITLE.ZZT"},
        std::vector<std::string>{"show", "--color=never", "TITLE.ZZT"}}) {
    EXPECT_EQ(runTool(dir.path(), glyphsOnly).out, plain.out);
  }
}

TEST(ShowCommand, WritesThePictureInTheTextModeFontAndColours) {
  CatalogueDir dir;
  BoardDraft board = titleBoard();
  // The last cell of the board, so the check at its corner also shows that rows and columns are
  // not shifted on the way.
  board.put(60, 25, 47, 'B');  // white on blue
  writeZip(dir.path() + "/TITLE.ZIP", {{"TITLE.ZZT", worldFile(board)}});
  const ToolRun run = runTool(dir.path(), {"show", "--png", "title.png", "%zTITLE.ZIP TITLE.ZZT"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The picture goes to its file alone; the board is not printed as well.
  EXPECT_EQ(run.out, "");
  const Picture picture = readPng(dir.pathOf("title.png"));
  // Each cell is 8 pixels wide and 16 high: 60 * 8 = 480 and 25 * 16 = 400. These must hold before
  // pixel() may index the bytes.
  ASSERT_EQ(picture.width, 480u);
  ASSERT_EQ(picture.height, 400u);
  // A solid wall fills its cell with bright yellow; an empty tile is black; text on blue has
  // blue behind its letter, in the cell's top row of pixels.
  EXPECT_EQ(picture.pixel(0, 0), (std::array<int, 3>{0xFF, 0xFF, 0x55}));
  // The bottom right pixel of the wall's last cell: 8 * 59 + 7 = 479, in the sixteenth row.
  EXPECT_EQ(picture.pixel(8 * 59 + 7, 15), (std::array<int, 3>{0xFF, 0xFF, 0x55}));
  // The middle of the cell in column 11 of row 6, where the board is empty.
  EXPECT_EQ(picture.pixel(8 * 10 + 4, 16 * 5 + 8), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(picture.pixel(8 * 59, 16 * 24), (std::array<int, 3>{0, 0, 0xAA}));
}

// The file the dynamic loader takes for libansilove, as the program would find it.
std::string ansiloveFile() {
  void* library = ::dlopen("libansilove.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(::dlerror());
  link_map* loaded = nullptr;
  ::dlinfo(library, RTLD_DI_LINKMAP, &loaded);
  const std::string file = std::filesystem::canonical(loaded->l_name).string();
  ::dlclose(library);
  return file;
}

// The library is loaded only when a picture is drawn, so that it cannot be loaded fails the
// drawing commands with one line and nothing else. The gallery would otherwise take it for
// boards that cannot be drawn and keep them undrawn while their worlds stay the same.
TEST(ShowCommand, WithoutLibansiloveOnlyDrawingFailsAndSaysWhyInOneLine) {
  CatalogueDir dir;
  dir.write("TITLE.ZZT", worldFile(titleBoard()));
  dir.write(CATEGORY_FILE, "");
  dir.write(LINK_FILE, linkRecord("Title", 0, "TITLE.ZZT"));
  const std::string library = ansiloveFile();
  const auto withoutLibrary = [&](const std::vector<std::string>& args) {
    return runToolWithFileEmptied(library, dir.path(), args);
  };
  const std::optional<ToolRun> text = withoutLibrary({"show", "TITLE.ZZT"});
  if (!text) GTEST_SKIP() << "skipped: no mount namespace of its own for the program";
  EXPECT_EQ(text->status, 0) << text->err;
  EXPECT_EQ(text->out, runTool(dir.path(), {"show", "TITLE.ZZT"}).out);

  for (const auto& drawing :
       {std::vector<std::string>{"show", "--png", "title.png", "TITLE.ZZT"},
        std::vector<std::string>{"show", "--all", "--png", "boards", "TITLE.ZZT"},
        std::vector<std::string>{"gallery", "site"}}) {
    SCOPED_TRACE(::testing::PrintToString(drawing));
    const ToolRun run = *withoutLibrary(drawing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("kelvora-catalogue: cannot draw pictures: ")) << run.err;
    EXPECT_NE(run.err.find("libansilove.so.1"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.is_regular_file() && entry.path().extension() != ".ZZT" &&
                 entry.path().extension() != ".dat")
        << entry.path();
  }
  const ToolRun gallery = runTool(dir.path(), {"gallery", "site"});
  EXPECT_EQ(gallery.status, 0) << gallery.err;
  EXPECT_NE(gallery.out.find("1 world drawn (1 picture)"), std::string::npos) << gallery.out;
}

TEST(ShowCommand, AnotherBoardIsDrawnAsInPlayWithThePlayerWhereStatZeroStands) {
  CatalogueDir dir;
  WorldDraft world;
  BoardDraft second;
  // Stat 0 is where the player stands, here column 7 of row 3.
  second.stats = {{7, 3}};
  world.boards = {boardBytes(BoardDraft{}), boardBytes(second)};
  dir.write("TWO.ZZT", worldFile(world));
  // Rows count from 1: y - 1 newlines are skipped. The text must have that many, because a failed
  // find would wrap to 0 and return the first row again.
  const auto row = [](const std::string& text, int y) {
    std::size_t at = 0;
    for (int i = 1; i < y; ++i) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  };
  const ToolRun inPlay = runTool(dir.path(), {"show", "--board", "1", "TWO.ZZT"});
  EXPECT_EQ(inPlay.status, 0) << inPlay.err;
  // Six blanks, the player's glyph in column 7, then 53 blanks, 60 cells in all.
  EXPECT_EQ(row(inPlay.out, 3), "      \xE2\x98\xBB" + repeated(" ", 53));
  const ToolRun title = runTool(dir.path(), {"show", "TWO.ZZT"});
  // Without --board the title screen is drawn, and no player shows on it: the whole row is blank.
  EXPECT_EQ(row(title.out, 12), repeated(" ", BOARD_WIDTH));
}

TEST(ShowCommand, APictureReplacesALargerFileWhole) {
  CatalogueDir dir;
  dir.write("TITLE.ZZT", worldFile(titleBoard()));
  ASSERT_EQ(runTool(dir.path(), {"show", "--png", "fresh.png", "TITLE.ZZT"}).status, 0);
  // One MiB, far more than the picture, so anything left of the old file would show in the
  // comparison.
  dir.write("old.png", std::string(1 << 20, 'x'));
  const ToolRun run = runTool(dir.path(), {"show", "--png", "old.png", "TITLE.ZZT"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The same board gives the same bytes each time, which is what lets two files be compared whole.
  EXPECT_EQ(dir.read("old.png"), dir.read("fresh.png"));
}

TEST(ShowCommand, AllWritesEveryBoardAsAPictureNamedByItsNumberAndName) {
  CatalogueDir dir;
  WorldDraft world;
  BoardDraft odd;
  odd.name = "../Caf\x82: a/b?";
  BoardDraft blank;
  blank.name = "";
  world.boards = {boardBytes(titleBoard()), boardBytes(odd), boardBytes(blank)};
  dir.write("ALL.ZZT", worldFile(world));
  const ToolRun run = runTool(dir.path(), {"show", "--all", "--png", "boards", "ALL.ZZT"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote 3 pictures in boards/: 00-Title screen.png to 02-.png\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.pathOf("boards"))) {
    names.push_back(entry.path().filename().string());
    const Picture picture = readPng(entry.path().string());
    EXPECT_EQ(picture.width, 480u) << names.back();
    EXPECT_EQ(picture.height, 400u) << names.back();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"00-Title screen.png", "01-.._Caf__ a_b_.png", "02-.png"}));
  // Board 0 as its title screen, as show draws it alone.
  ASSERT_EQ(runTool(dir.path(), {"show", "--png", "title.png", "ALL.ZZT"}).status, 0);
  EXPECT_EQ(dir.read("boards/00-Title screen.png"), dir.read("title.png"));

  // A board the file ends in is drawn as the game has it, and said so in one line; a world the
  // game cannot load leaves no picture. --all needs --png and takes no --board.
  std::string cut = worldFile(world);
  cut.pop_back();
  dir.write("CUT.ZZT", cut);
  const ToolRun damaged = runTool(dir.path(), {"show", "--all", "--png", "cut", "CUT.ZZT"});
  EXPECT_EQ(damaged.status, 0);
  EXPECT_EQ(damaged.err,
            "kelvora-catalogue: CUT.ZZT: board 2: the file ends in it, and the game reads zeros "
            "from stat 0 on; drawn as ZZT 3.2 draws it\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.pathOf("cut")),
                          std::filesystem::directory_iterator()),
            3);
  dir.write("HEAD.ZZT", cut.substr(0, 300));
  EXPECT_EQ(runTool(dir.path(), {"show", "--all", "--png", "head", "HEAD.ZZT"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.pathOf("head")));
  EXPECT_EQ(runTool(dir.path(), {"show", "--all", "ALL.ZZT"}).status, 2);
  // A folder named like a picture is taken for a slip, unless it is a folder already.
  for (const char* picture : {"town.png", "TOWN.PNG"}) {
    const ToolRun slip = runTool(dir.path(), {"show", "--all", "--png", picture, "ALL.ZZT"});
    EXPECT_EQ(slip.status, 1);
    EXPECT_EQ(slip.err, "kelvora-catalogue: --all writes a folder of pictures, and " +
                            std::string(picture) + " looks like the name of one: give a folder\n");
    EXPECT_FALSE(dir.exists(picture));
  }
  std::filesystem::create_directory(dir.pathOf("old.png"));
  EXPECT_EQ(runTool(dir.path(), {"show", "--all", "--png", "old.png//", "ALL.ZZT"}).out,
            "Wrote 3 pictures in old.png/: 00-Title screen.png to 02-.png\n");
  EXPECT_TRUE(dir.exists("old.png/02-.png"));
  EXPECT_EQ(runTool(dir.path(), {"show", "--all", "--board", "1", "--png", "x", "ALL.ZZT"}).status,
            2);
}

TEST(ShowCommand, ABoardTheGameReadsPastIsDrawnAsTheGameHasItAndSaidSoOnce) {
  CatalogueDir dir;
  const std::string good = worldFile(titleBoard());
  dir.write("CUT.ZZT", good.substr(0, good.size() - 40));
  BoardDraft board = titleBoard();
  board.stat({.x = 3, .y = 3, .program = "@thing\r"});
  std::string shortBoard = boardBytes(board);
  // Its last stat's record cut: the world's own count still holds.
  shortBoard.resize(shortBoard.size() - board.stats.back().program.size() - 1);
  WorldDraft world;
  world.boards = {shortBoard};
  dir.write("SHORT.ZZT", worldFile(world));
  dir.write("TITLE.ZZT", good);
  BoardDraft weave = titleBoard();
  weave.put(4, 4, 135, 'w');  // an element of Weave's, past ZZT 3.2's last
  dir.write("WEAVE.ZZT", worldFile(weave));
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"show", "CUT.ZZT"},
       "CUT.ZZT: board 0: the file ends in it, and the game reads zeros from its settings on"},
      {{"show", "SHORT.ZZT"},
       "SHORT.ZZT: board 0: the game reads zeros past its bytes, from stat 1 on"},
      {{"show", "WEAVE.ZZT"},
       "WEAVE.ZZT: board 0: made for another engine: elements ZZT 3.2 lacks"},
  };
  const std::string title = runTool(dir.path(), {"show", "--plain", "TITLE.ZZT"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "kelvora-catalogue: " + c.said + "; drawn as ZZT 3.2 draws it\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), BOARD_HEIGHT);
  }
  // The stat the game reads from zeros stands nowhere on the board: the tiles are as stored.
  EXPECT_EQ(runTool(dir.path(), {"show", "--plain", "SHORT.ZZT"}).out, title);
}

TEST(ShowCommand, DamageAndMissingWorldsExitOneWithOneLine) {
  CatalogueDir dir;
  const std::string good = worldFile(titleBoard());
  dir.write("TITLE.ZZT", good);
  dir.write("HEAD.ZZT", good.substr(0, 300));
  dir.write(CATEGORY_FILE, "");
  dir.write(LINK_FILE, linkRecord("Title", 0, "TITLE.ZZT") + linkRecord("Sub", 0, "%c1"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"show", "HEAD.ZZT"},
       "HEAD.ZZT: the game cannot load it: the file ends in its header (DOS error 100, a read past "
       "the end)"},
      {{"info", "HEAD.ZZT"},
       "HEAD.ZZT: the game cannot load it: the file ends in its header (DOS error 100, a read past "
       "the end)"},
      {{"show", "--board", "1", "TITLE.ZZT"}, "TITLE.ZZT: no board 1 (it has boards 0 to 0)"},
      {{"show", "NONE.ZZT"}, "no such world: NONE.ZZT"},
      // A C1 control (CSI) and a byte that is not UTF-8, shown escaped.
      {{"show",
        "NO\xC2\x9B"
        "2J.ZZT"},
       "no such world: NO\\xC2\\x9B2J.ZZT"},
      {{"info", "%zNO\xFF.ZIP", "A.ZZT"}, "no such archive: NO\\xFF.ZIP"},
      {{"show", "--link", "2"}, "link record 2 leads to no world"},
      {{"show", "--link", "3"}, "no link record 3"},
      {{"show", "--png", "/nonexistent/x.png", "TITLE.ZZT"},
       "cannot write /nonexistent/x.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kelvora-catalogue: " + c.message + "\n");
  }
  for (const auto& usage : {std::vector<std::string>{"show"},
                            std::vector<std::string>{"show", "--link", "1", "TITLE.ZZT"},
                            std::vector<std::string>{"show", "--color=sometimes", "TITLE.ZZT"},
                            std::vector<std::string>{"info"}}) {
    SCOPED_TRACE(::testing::PrintToString(usage));
    const ToolRun run = runTool(dir.path(), usage);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  const ToolRun byLink = runTool(dir.path(), {"show", "--link", "1"});
  EXPECT_EQ(byLink.status, 0);
  EXPECT_EQ(byLink.out, runTool(dir.path(), {"show", "TITLE.ZZT"}).out);
  // An address typed unquoted reaches the command as two words.
  writeZip(dir.pathOf("TITLE.ZIP"), {{"TITLE.ZZT", dir.read("TITLE.ZZT")}});
  const ToolRun twoWords = runTool(dir.path(), {"show", "%zTITLE.ZIP", "TITLE.ZZT"});
  EXPECT_EQ(twoWords.status, 0) << twoWords.err;
  EXPECT_EQ(twoWords.out, byLink.out);
  EXPECT_EQ(runTool(dir.path(), {"info", "%zTITLE.ZIP", "TITLE.ZZT"}).status, 0);
}

TEST(InfoCommand, ListsNameSavedGameAndEachBoardsSizeStatsDarknessAndName) {
  CatalogueDir dir;
  WorldDraft world;
  world.name = "CAVES";
  world.savedGame = true;
  BoardDraft second;
  // The byte 0x82 is an e with an acute accent in the text-mode character set; info prints it in
  // UTF-8 as C3 A9.
  second.name = "Caf\x82";
  second.dark = true;
  // These two join stat 0, so info counts 3. The size follows: 190 bytes for a plain board, two
  // more stat records of 33 bytes and a program of 1000 give 1256.
  second.stat({.x = 3, .y = 3, .program = std::string(1000, '\r')}).stat({.x = 4, .y = 3});
  world.boards = {boardBytes(BoardDraft{}), boardBytes(second)};
  dir.write("CAVES.SAV", worldFile(world));
  const ToolRun run = runTool(dir.path(), {"info", "CAVES.SAV"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Asking about a world does not create its play folder, and the last two lines say so in place
  // of figures.
  EXPECT_EQ(run.out,
            "Name: CAVES\nSaved game: yes\nBoards: 2\n"
            "board    bytes  stats  dark  name\n"
            "    0      190      1        Title screen\n"
            "    1     1256      3  dark  Caf\xC3\xA9\n"
            "Play folder: none yet (it is made when the world is first played)\n"
            "Played: never\n");
}

// Whoever can write in the folder of pictures can plant links there under the names show will
// write; each is replaced by the picture, and what it led to is left alone.
TEST(ShowCommand, PicturesReplaceLinksPlantedUnderTheirNamesAndNeverWriteThroughThem) {
  CatalogueDir dir;
  CatalogueDir elsewhere;
  elsewhere.write("precious", "keep me");
  WorldDraft world;
  world.boards = {boardBytes(titleBoard()), boardBytes(BoardDraft{})};
  dir.write("TWO.ZZT", worldFile(world));
  std::filesystem::create_directory(dir.pathOf("shared"));
  for (const char* name : {"shared/00-Title screen.png", "shared/01-Title screen.png", "one.png"}) {
    std::filesystem::create_symlink(elsewhere.pathOf("precious"), dir.pathOf(name));
  }
  EXPECT_EQ(runTool(dir.path(), {"show", "--all", "--png", "shared", "TWO.ZZT"}).status, 0);
  EXPECT_EQ(runTool(dir.path(), {"show", "--png", "one.png", "TWO.ZZT"}).status, 0);
  EXPECT_EQ(elsewhere.read("precious"), "keep me");
  for (const char* name : {"shared/00-Title screen.png", "shared/01-Title screen.png", "one.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.pathOf(name))))
        << name;
    EXPECT_EQ(readPng(dir.pathOf(name)).width, 480u) << name;
  }
  EXPECT_EQ(dir.read("one.png"), dir.read("shared/00-Title screen.png"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.pathOf("shared")), {}), 2);
}

// A write that does not fit (here past a file size limit, as on a full disk) fails the command
// and leaves the picture that was there, whole, and no part of the new one; the new one is
// larger than the limit, the old one not.
TEST(ShowCommand, APictureThatDoesNotFitFailsAndLeavesTheOldOneWhole) {
  CatalogueDir dir;
  dir.write("TITLE.ZZT", worldFile(titleBoard()));
  const std::string old(64, 'o');
  dir.write("title.png", old);
  const ToolRun run = runTool(dir.path(), {"show", "--png", "title.png", "TITLE.ZZT"}, 100);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvora-catalogue: cannot write title.png: File too large\n");
  EXPECT_EQ(dir.read("title.png"), old);
  EXPECT_EQ(dir.entries(), 2u);
  const ToolRun all = runTool(dir.path(), {"show", "--all", "--png", "boards", "TITLE.ZZT"}, 100);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.pathOf("boards")), {}), 0);
}

// A still picture shows a blinking tile as it looks while lit: its background as the colour
// without the blink bit, never the bright one the bit would make of it.
TEST(ShowCommand, ABlinkingTileIsDrawnOnItsOwnBackground) {
  CatalogueDir dir;
  BoardCells cells;
  cells.fill({' ', 0x8F});  // white on black, blinking
  cells[1] = {' ', 0xCF};   // white on red, blinking
  writeBoardPng(cells, dir.pathOf("blink.png"));
  const Picture picture = readPng(dir.pathOf("blink.png"));
  ASSERT_EQ(picture.width, 480u);
  EXPECT_EQ(picture.pixel(4, 8), vgaColor(0));
  EXPECT_EQ(picture.pixel(8 + 4, 8), vgaColor(4));
}

TEST(ShowCommand, EveryBoardOfARealSuperZztWorldIsPicturedWhole) {
  const std::filesystem::path monster =
      std::filesystem::path(KELVORA_ZZT_WORLDS) / "whole" / "szt_MONSTER.SZT";
  if (!std::filesystem::exists(monster)) GTEST_SKIP() << "no " << monster;
  CatalogueDir dir;
  std::filesystem::copy_file(monster, dir.pathOf("MONSTER.SZT"));
  const ToolRun run = runTool(dir.path(), {"show", "--all", "--png", "boards", "MONSTER.SZT"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote 8 pictures in boards/: 00-Intro Screen.png to 07-Level 7.png\n");
  for (int number = 0; number <= 7; ++number) {
    const std::string name =
        number == 0 ? "00-Intro Screen.png"
                    : "0" + std::to_string(number) + "-Level " + std::to_string(number) + ".png";
    const Picture picture = readPng(dir.pathOf("boards/" + name));
    EXPECT_EQ(picture.width, 96u * 8) << name;
    EXPECT_EQ(picture.height, 80u * 16) << name;
  }
  ASSERT_EQ(runTool(dir.path(), {"show", "--board", "3", "--png", "3.png", "MONSTER.SZT"}).status,
            0);
  EXPECT_EQ(dir.read("3.png"), dir.read("boards/03-Level 3.png"));
}

}  // namespace
}  // namespace kelvora::testing
