#include "tool/commands/show.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "format/cp437.h"
#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/subcommand.h"
#include "world/board_png.h"
#include "world/header.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

// The terminal's colour numbers for the text-mode colours 0 to 7, whose order differs.
constexpr std::array<int, 8> TERMINAL_COLOR = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int FOREGROUND = 30;
constexpr int BRIGHT_FOREGROUND = 90;
constexpr int BACKGROUND = 40;
constexpr std::string_view RESET = "\x1b[0m";
constexpr std::size_t LONGEST_ESCAPE = std::string_view("\x1b[97;47m").size();
constexpr std::size_t GLYPH_ROOM = 3;  // code page 437's glyphs all lie below U+10000

// The escape that sets each attribute's colours; blinking is never drawn, so 128 of them.
const std::array<std::string, 128>& colorEscapes() {
  static const std::array<std::string, 128> escapes = [] {
    std::array<std::string, 128> made;
    for (std::size_t attribute = 0; attribute < made.size(); ++attribute) {
      const std::size_t foreground = attribute & 0x0F;
      const std::size_t background = attribute >> 4 & 0x07;
      made[attribute] = "\x1b[" +
                        std::to_string((foreground > 7 ? BRIGHT_FOREGROUND : FOREGROUND) +
                                       TERMINAL_COLOR[foreground & 0x07]) +
                        ";" + std::to_string(BACKGROUND + TERMINAL_COLOR[background]) + "m";
    }
    return made;
  }();
  return escapes;
}

// Board `number` as the game shows it: board 0 on the title screen, the others in play.
ShownBoard shownBoard(const World& world, const Board& board, int number,
                      const std::string& label) {
  ShownBoard shown{drawBoard(board, number == 0, world.torchTicks), {}};
  std::string said = boardDamage(world, static_cast<std::size_t>(number), board);
  if (hasElementsZzt32Lacks(board)) {
    said += std::string(said.empty() ? "" : "; ") + std::string(ANOTHER_ENGINE);
  }
  if (!said.empty()) {
    shown.note =
        label + ": board " + std::to_string(number) + ": " + said + "; drawn as ZZT 3.2 draws it";
  }
  return shown;
}

// Makes `directory` unless it is one already.
void makeDirectory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat status {};
  if (error == EEXIST && ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
  throw Failure("cannot make " + shownCut(directory) + ": " + errnoText(error));
}

void refuseSuperZzt(std::span<const unsigned char> bytes, const std::string& label) {
  if (readWorldHeader(bytes).kind == WorldKind::SuperZzt) {
    throw Failure(label + ": a Super ZZT world; its boards are not drawn yet (info lists it)");
  }
}

}  // namespace

std::string worldLabel(const std::string& address) {
  return shownCut(withoutTrailingBlanks(address));
}

ShownBoard worldBoardCells(const std::string& catalogueDirectory, const std::string& address,
                           int board) {
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, address);
  const std::string label = worldLabel(address);
  refuseSuperZzt(bytes, label);
  const World world = readWorld(bytes, label);
  const auto bytesOfBoard = worldBoard(world, board, label);
  if (const auto refused = fullLoadRefusal(world); refused && board != 0) {
    throw Failure(label + ": the game shows only its title screen: " + *refused);
  }
  return shownBoard(world, decodeBoard(bytesOfBoard), board, label);
}

std::string boardFileName(int number, std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z') ||
                      std::string_view(" -_.,()!'&+#@=~").find(c) != std::string_view::npos;
    safe += kept ? c : '_';
  }
  // No name ends in a blank or a dot, which some file systems drop.
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  std::string numbered = std::to_string(number);
  if (numbered.size() < 2) numbered.insert(0, "0");
  return numbered + "-" + safe + ".png";
}

std::string boardText(const BoardCells& cells, bool color) {
  const auto& escapes = colorEscapes();
  // Each glyph's UTF-8 bytes in a fixed room, copied whole and counted by its length.
  struct Glyph {
    std::array<char, GLYPH_ROOM> bytes{};
    std::size_t length = 0;
  };
  static const std::array<Glyph, 256> glyphs = [] {
    std::array<Glyph, 256> made;
    for (std::size_t byte = 0; byte < made.size(); ++byte) {
      const std::string_view utf8 = cp437Glyph(static_cast<unsigned char>(byte));
      utf8.copy(made[byte].bytes.data(), GLYPH_ROOM);
      made[byte].length = utf8.size();
    }
    return made;
  }();
  // Written through a pointer into room enough for the most a board can take, then copied.
  std::array<char, BOARD_TILES*(LONGEST_ESCAPE + GLYPH_ROOM) + BOARD_HEIGHT*(RESET.size() + 1)>
      room;
  char* at = room.data();
  for (int y = 0; y < BOARD_HEIGHT; ++y) {
    int shown = -1;
    for (int x = 0; x < BOARD_WIDTH; ++x) {
      const Cell& cell = cells[static_cast<std::size_t>(y * BOARD_WIDTH + x)];
      if (color && cell.attribute != shown) {
        const std::string& escape = escapes[cell.attribute & 0x7F];
        at = std::copy(escape.begin(), escape.end(), at);
        shown = cell.attribute;
      }
      const Glyph& glyph = glyphs[cell.glyph];
      std::copy(glyph.bytes.begin(), glyph.bytes.end(), at);
      at += glyph.length;
    }
    if (color) at = std::copy(RESET.begin(), RESET.end(), at);
    *at++ = '\n';
  }
  return {room.data(), static_cast<std::size_t>(at - room.data())};
}

std::string linkedWorldAddress(const CatalogueSnapshot& catalogue, std::int32_t record) {
  if (record < 1 || static_cast<std::size_t>(record) > catalogue.links.size()) {
    throw Failure("no link record " + std::to_string(record));
  }
  const LinkRecord& link = catalogue.link(record);
  const std::string_view address = trimmedText(link.address);
  if (link.category == FREE_SLOT ||
      linkTarget(address, catalogue.categoryCount()).kind != LinkKind::World) {
    throw Failure("link record " + std::to_string(record) + " leads to no world");
  }
  return std::string(address);
}

int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out,
            std::ostream& err) {
  if (options.all) {
    const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, options.address);
    const std::string label = worldLabel(options.address);
    refuseSuperZzt(bytes, label);
    const World world = readWorld(bytes, label);
    makeDirectory(*options.png);
    const auto refused = fullLoadRefusal(world);
    // One board at a time: what is held stays within a board's size.
    for (std::size_t number = 0; number < world.boards.size(); ++number) {
      const auto at = static_cast<int>(number);
      if (refused && number != 0) {
        err << "kelvora-catalogue: " << label << ": board " << at
            << " is not drawn: the game shows only the title screen: " << *refused << '\n';
        continue;
      }
      const Board board = decodeBoard(world.boards[number]);
      const ShownBoard shown = shownBoard(world, board, at, label);
      if (!shown.note.empty()) err << "kelvora-catalogue: " << shown.note << '\n';
      writeBoardPng(shown.cells, *options.png + "/" + boardFileName(at, board.name));
    }
    return 0;
  }
  const ShownBoard shown = worldBoardCells(catalogueDirectory, options.address, options.board);
  if (!shown.note.empty()) err << "kelvora-catalogue: " << shown.note << '\n';
  if (options.png) {
    writeBoardPng(shown.cells, *options.png);
    return 0;
  }
  out << boardText(shown.cells, options.color && !options.plain);
  return 0;
}

int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out) {
  return runShow(catalogueDirectory, options, out, std::cerr);
}

namespace {

// A whole number from `least` on that a 32-bit int holds, with a message short enough to read.
CLI::Validator numberFrom(long long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        long long number = 0;
        const bool whole = CLI::detail::lexical_cast(text, number);
        if (whole && number >= least && number <= std::numeric_limits<std::int32_t>::max()) {
          return {};
        }
        return text + " is not a number from " + std::to_string(least) + " on";
      },
      "");
}

}  // namespace

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

Subcommand addShow(CLI::App& app) {
  struct Given {
    ShowOptions options;
    std::string colorWhen = "auto";
    std::string png;
    std::int32_t link = 0;
    // An address's words may come as one argument or as several ("%zGAMES.ZIP" "TOWN.ZZT").
    std::vector<std::string> words;
  };
  auto given = std::make_shared<Given>();
  CLI::App* show =
      app.add_subcommand("show", "draw a board of a world, by default its title screen");
  CLI::Option* board =
      show->add_option("--board", given->options.board,
                       "the board to draw as in play; 0, the default, is the title screen")
          ->check(numberFrom(0))
          ->type_name("N");
  show->add_flag("--plain", given->options.plain, "glyphs only, without colours");
  show->add_option("--color", given->colorWhen,
                   "colours: auto (when the output is a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  CLI::Option* pngOption =
      show->add_option("--png", given->png, "write the board to FILE as a PNG picture instead")
          ->type_name("FILE");
  show->add_flag("--all", given->options.all,
                 "every board, each to DIR/NN-NAME.png, with --png DIR")
      ->needs(pngOption)
      ->excludes(board);
  CLI::Option* link = show->add_option("--link", given->link,
                                       "the world of link record N (as tree --json numbers them)")
                          ->check(numberFrom(1))
                          ->type_name("N");
  CLI::Option* address =
      show->add_option("ADDRESS", given->words,
                       "the world's address, as a link holds it: PATH or %zARCHIVE ENTRY")
          ->excludes(link)
          ->type_name("");
  auto misuse = [address, link]() -> std::string {
    return !*address && !*link ? "show needs an ADDRESS or --link" : "";
  };
  return {show, misuse, [given, link](const SubcommandContext& context) {
            ShowOptions& options = given->options;
            options.address = joined(given->words);
            // A world's boards need no catalogue, unless a link names the world.
            if (*link) {
              options.address = linkedWorldAddress(
                  readCatalogue(openDirectory(context.catalogueDirectory).get()), given->link);
            }
            if (!given->png.empty()) options.png = given->png;
            options.color = given->colorWhen == "always" ||
                            (given->colorWhen == "auto" && ::isatty(STDOUT_FILENO) == 1);
            return runShow(context.catalogueDirectory, options, std::cout);
          }};
}

}  // namespace kelvora
