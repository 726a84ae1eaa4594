/*
 * Reads a world's bytes into a WorldView: its names, boards with exits, verdict, checksum and the
 * text files of its archive, with board pictures drawn when asked for. readWorldView picks the
 * engine by the header and passes the view to drawZztWorld or drawSuperZztWorld, which both list
 * their boards through viewEveryBoard. A Failure in one text, one board or the world's body is
 * caught at that level, so what was gathered before it stays in the view. viewJson and
 * viewFromJson store and restore the same fields and must change together.
 */
#include "tool/gallery/world_view.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/gallery/html.h"
#include "world/board.h"
#include "world/board_draw.h"
#include "world/board_png.h"
#include "world/header.h"
#include "world/super_board.h"
#include "world/super_board_draw.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

// E_PASSAGE in the Reconstruction of ZZT's GAMEVARS.PAS; its stat's P3 is the board it leads to.
constexpr std::uint8_t PASSAGE = 11;
// In the order of a board's neighborBoards, since neighbourExits uses one index for both.
constexpr std::array<const char*, 4> NEIGHBOUR_SIDES = {"north", "south", "west", "east"};

// What a collector reads beside a world; a file of more, or more files, is left out, so that an
// archive cannot fill the gallery with text.
constexpr zip_uint64_t MOST_TEXT_BYTES = 256 << 10;
constexpr std::size_t MOST_TEXT_FILES = 8;

bool isTextFileName(std::string_view entry) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole entry is taken as the
  // name.
  const std::string name = foldCase(entry.substr(entry.rfind('/') + 1));
  const auto endsWith = [&name](std::string_view end) {
    // The name must be longer than the ending, so a file called just ".txt" does not count.
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  return endsWith(".txt") || endsWith(".doc") || endsWith(".nfo") || name.rfind("readme", 0) == 0;
}

std::vector<TextFile> archiveTexts(const std::string& archive, const std::string& label) {
  std::vector<TextFile> texts;
  // zip_discard closes the archive without writing anything back, on every way out of the
  // function.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(openArchive(archive, label, ZIP_RDONLY),
                                                     &zip_discard);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // The limit counts the texts taken, not the entries looked at, so skipped files do not use it
  // up.
  for (zip_int64_t i = 0; i < count && texts.size() < MOST_TEXT_FILES; ++i) {
    zip_stat_t status;
    const auto index = static_cast<zip_uint64_t>(i);
    // libzip marks which fields it filled; the size may be relied on below only when its flag is
    // set.
    if (zip_stat_index(zip.get(), index, 0, &status) != 0 || (status.valid & ZIP_STAT_SIZE) == 0) {
      continue;
    }
    const std::string name = status.name;
    if (name.empty() || name.back() == '/' || !isTextFileName(name)) continue;
    // This is the unpacked size, compared with 262144 bytes before anything is unpacked.
    if (status.size > MOST_TEXT_BYTES) continue;
    try {
      EntryChoice entry;
      entry.found = true;
      entry.index = index;
      entry.name = name;
      const Bytes bytes = readEntry(zip.get(), entry, label);
      texts.push_back({shownPath(name), textFromCp437(std::string(bytes.begin(), bytes.end()))});
    } catch (const Failure&) {
      // A text that cannot be read is only not shown; the world still is.
    }
  }
  return texts;
}

std::vector<BoardExit> neighbourExits(const std::array<std::uint8_t, 4>& neighbours) {
  std::vector<BoardExit> exits;
  for (std::size_t side = 0; side < neighbours.size(); ++side) {
    // A 0 means no neighbour on that side: {0, 5, 0, 2} gives south to board 5 and east to board
    // 2.
    if (neighbours[side] != 0) exits.push_back({NEIGHBOUR_SIDES[side], neighbours[side]});
  }
  return exits;
}

std::vector<BoardExit> boardExits(const Board& board) {
  std::vector<BoardExit> exits = neighbourExits(board.neighborBoards);
  for (const Stat& stat : board.stats) {
    // Stats count columns and rows from 1, while tiles is a flat array by rows from 0: x 3, y 2 is
    // index BOARD_WIDTH + 2. A stat outside the board has no tile here and must be skipped before
    // the index is formed.
    if (stat.x < 1 || stat.x > BOARD_WIDTH || stat.y < 1 || stat.y > BOARD_HEIGHT) continue;
    const Tile& tile =
        board.tiles[static_cast<std::size_t>((stat.y - 1) * BOARD_WIDTH + stat.x - 1)];
    // The tile under the stat tells what it belongs to, and p3 leads to a board only for a
    // passage. The number is kept even if the world has no such board; the page says so.
    if (tile.element != PASSAGE) continue;
    exits.push_back(
        {"passage at " + std::to_string(stat.x) + "," + std::to_string(stat.y), stat.p3});
  }
  return exits;
}

// Each board the header counts, viewed by `view`, which draws it too when `pictures` is given.
// A board that cannot be read is listed without a picture: its reason is the world's verdict's.
void viewEveryBoard(WorldView& world, const std::function<void(BoardSummary&)>& view) {
  // Each number gets its entry, read or not, so boards[n] is always board n; the pages look up an
  // exit's name by that index.
  for (int number = 0; number < world.boardCount; ++number) {
    BoardSummary board;
    board.number = number;
    try {
      view(board);
      // Set only after view has returned. It says that the board was read, and it is true even
      // when no pictures were asked for. A name set before a failure stays.
      board.drawn = true;
    } catch (const Failure&) {
    }
    world.boards.push_back(std::move(board));
  }
}

void drawSuperZztWorld(const Bytes& bytes, const std::string& label, WorldView& view,
                       std::vector<Picture>* pictures) {
  const SuperWorld world = readSuperWorld(bytes, label);
  view.name = cp437ToUtf8(world.name);
  // The stored count leaves out board 0: a stored 4 means boards 0 to 4, five in all.
  view.boardCount = static_cast<int>(world.boardCount) + 1;
  view.pictureWidth = SUPER_BOARD_WIDTH * CELL_PIXEL_WIDTH;
  view.pictureHeight = SUPER_BOARD_HEIGHT * CELL_PIXEL_HEIGHT;
  viewEveryBoard(view, [&](BoardSummary& board) {
    const SuperBoard decoded =
        decodeSuperBoard(superWorldBoard(world, board.number, label), board.number, label);
    board.name = cp437ToUtf8(decoded.name);
    board.exits = neighbourExits(decoded.neighborBoards);
    if (pictures) {
      pictures->push_back(
          {boardPictureName(board.number, false),
           boardPng(drawSuperBoard(decoded, board.number == 0), SUPER_BOARD_WIDTH)});
    }
  });
}

void drawZztWorld(const Bytes& bytes, const std::string& label, WorldView& view,
                  std::vector<Picture>* pictures) {
  const World world = readWorld(bytes, label);
  view.name = cp437ToUtf8(world.name);
  view.boardCount = static_cast<int>(world.boardCount) + 1;
  view.pictureWidth = BOARD_WIDTH * CELL_PIXEL_WIDTH;
  view.pictureHeight = BOARD_HEIGHT * CELL_PIXEL_HEIGHT;
  viewEveryBoard(view, [&](BoardSummary& board) {
    const int number = board.number;
    const Board decoded = decodeBoard(worldBoard(world, number, label));
    board.name = cp437ToUtf8(decoded.name);
    board.damage = boardDamage(world, static_cast<std::size_t>(number), decoded);
    board.dark = decoded.dark;
    board.exits = boardExits(decoded);
    // Board 0 as the title screen the game opens on; the others as in play.
    const bool title = number == 0;
    if (pictures) {
      pictures->push_back(
          {boardPictureName(number, false), boardPng(drawBoard(decoded, title, world.torchTicks))});
      // The second picture comes from a copy with the dark flag cleared, so the first and the
      // summary keep the board as stored. Its name must match the one the page's button asks for.
      if (decoded.dark) {
        Board lit = decoded;
        lit.dark = false;
        pictures->push_back(
            {boardPictureName(number, true), boardPng(drawBoard(lit, title, world.torchTicks))});
      }
    }
  });
}

}  // namespace

std::uint32_t checksumOf(const Bytes& bytes) {
  // This call gives zlib's starting value, which is also the result for empty input.
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  // zlib counts in uInt; a world is far below its range, but the loop costs nothing.
  while (done < bytes.size()) {
    // At most 1 GiB goes in at a time, and each part continues from the checksum so far, so the
    // split does not change the result.
    const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, part);
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string boardPictureName(int number, bool lit) {
  std::string name = std::to_string(number);
  // Pads to two digits, so 7 gives 07.png or 07-lit.png, while 12 and 100 stay as they are. The
  // pages build their addresses with this same function.
  if (name.size() < 2) name.insert(0, "0");
  return name + (lit ? "-lit.png" : ".png");
}

WorldView readWorldView(const WorldSource& source, const std::string& label,
                        std::vector<Picture>* pictures) {
  WorldView view;
  view.checksum = checksumOf(source.bytes);
  const WorldHeader header = readWorldHeader(source.bytes);
  // Taken from the header first, so the world still has a name if reading the rest fails.
  if (header.name) view.name = cp437ToUtf8(*header.name);
  if (!source.archive.empty()) view.texts = archiveTexts(source.archive, label);
  switch (header.kind) {
    case WorldKind::NotAWorld:
      // The kind stays empty, which the page shows as "none"; the texts gathered above are kept.
      view.verdict = "not a ZZT world";
      return view;
    case WorldKind::SuperZzt:
      view.kind = "Super ZZT";
      try {
        drawSuperZztWorld(source.bytes, label, view, pictures);
      } catch (const Failure& failure) {
        // The boards listed before the failure, if any, stay in the view beside the message.
        view.verdict = failure.what();
      }
      return view;
    case WorldKind::Zzt:
      view.kind = "ZZT";
      break;
  }
  // A verdict does not stop the drawing below: a world with a complaint may still have boards that
  // can be shown.
  if (const auto verdict = worldVerdict(source.bytes)) {
    view.verdict = verdict->words();
    if (verdict->anotherEngine) view.kind = "another engine";
  }
  try {
    drawZztWorld(source.bytes, label, view, pictures);
  } catch (const Failure& failure) {
    // The verdict's words come first; the failure's message is used only when there are none.
    if (view.verdict.empty()) view.verdict = failure.what();
  }
  return view;
}

nlohmann::json viewJson(const WorldView& view) {
  nlohmann::json boards = nlohmann::json::array();
  for (const BoardSummary& board : view.boards) {
    nlohmann::json exits = nlohmann::json::array();
    // Each exit is a pair of how and board, read back by position in viewFromJson, so the order is
    // part of the format.
    for (const BoardExit& exit : board.exits) exits.push_back({exit.how, exit.board});
    boards.push_back({{"number", board.number},
                      {"name", board.name},
                      {"dark", board.dark},
                      {"drawn", board.drawn},
                      {"damage", board.damage},
                      {"exits", exits}});
  }
  nlohmann::json texts = nlohmann::json::array();
  for (const TextFile& text : view.texts) texts.push_back({text.name, text.text});
  // Every element is a pair that begins with a string, which makes nlohmann::json build an object
  // and not an array.
  return {{"name", view.name},
          {"pictureWidth", view.pictureWidth},
          {"pictureHeight", view.pictureHeight},
          {"kind", view.kind},
          {"verdict", view.verdict},
          {"boardCount", view.boardCount},
          {"boards", boards},
          {"texts", texts},
          {"checksum", view.checksum}};
}

WorldView viewFromJson(const nlohmann::json& json) {
  WorldView view;
  // at() throws on a missing key and get() on a wrong type, so JSON that lacks a field is refused
  // instead of giving a view with defaults. A new field therefore makes JSON stored without it
  // unreadable.
  view.name = json.at("name").get<std::string>();
  view.kind = json.at("kind").get<std::string>();
  view.verdict = json.at("verdict").get<std::string>();
  view.boardCount = json.at("boardCount").get<int>();
  view.pictureWidth = json.at("pictureWidth").get<int>();
  view.pictureHeight = json.at("pictureHeight").get<int>();
  view.checksum = json.at("checksum").get<std::uint32_t>();
  for (const auto& board : json.at("boards")) {
    BoardSummary shown;
    shown.number = board.at("number").get<int>();
    shown.name = board.at("name").get<std::string>();
    shown.dark = board.at("dark").get<bool>();
    shown.drawn = board.at("drawn").get<bool>();
    shown.damage = board.at("damage").get<std::string>();
    for (const auto& exit : board.at("exits")) {
      shown.exits.push_back({exit.at(0).get<std::string>(), exit.at(1).get<int>()});
    }
    view.boards.push_back(std::move(shown));
  }
  for (const auto& text : json.at("texts")) {
    view.texts.push_back({text.at(0).get<std::string>(), text.at(1).get<std::string>()});
  }
  return view;
}

}  // namespace kelvora
