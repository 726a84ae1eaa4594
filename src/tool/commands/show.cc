/*
 * Draws boards of a world as text for a terminal or a pipe, or as PNG pictures. addShow turns the
 * command line into ShowOptions, taking the world from an address or from a link record, and
 * runShow reads the world's bytes and chooses the form of output. Notes about a drawing go to the
 * error stream, so the output holds just the board or the summary of files written. The remaining
 * functions serve callers that need one board's cells, a file name or a linked world's address.
 */
#include "tool/commands/show.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

namespace kelvora {

namespace {

// Board `number` as the game shows it: board 0 on the title screen, the others in play.
BoardCells boardCells(const World& world, int number, const std::string& label) {
  const Board board = decodeBoard(worldBoard(world, number, label));
  return drawBoard(board, number == 0, world.torchTicks);
}

constexpr std::string_view PNG_SUFFIX = ".png";

// Makes `directory` unless it is one already, and opens it.
OwnedFd madeDirectory(const std::string& directory) {
  // EEXIST also comes back when a plain file has the name; opening with O_DIRECTORY then fails, so
  // that case ends in the Failure too.
  const bool made = ::mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST;
  const int fd = made ? ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) {
    // Saved first, because building the message may itself change errno. When mkdir failed, open
    // was not tried and this is mkdir's error.
    const int error = errno;
    throw Failure("cannot make " + shownCut(directory) + ": " + errnoText(error));
  }
  return OwnedFd(fd);
}

// A folder of pictures named like one picture is a slip of the user's, not a folder to make.
void refuseFileName(const std::string& directory) {
  // The ends are compared backwards and without regard to case, so "Shots.PNG" counts as a
  // picture's name. The length test has to come first, or a shorter name would be read past its
  // beginning.
  const bool pictureName =
      directory.size() >= PNG_SUFFIX.size() &&
      std::equal(PNG_SUFFIX.rbegin(), PNG_SUFFIX.rend(), directory.rbegin(),
                 [](char suffix, char c) {
                   return suffix == std::tolower(static_cast<unsigned char>(c));
                 });
  struct stat status {};
  // A folder that already exists under such a name is accepted; a name that is free or belongs to
  // a file is refused.
  if (pictureName && !(::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
    throw Failure("--all writes a folder of pictures, and " + shownCut(directory) +
                  " looks like the name of one: give a folder");
  }
}

// Each picture is written into the folder held open from the start, never through a link put
// in it under a picture's name.
void writeEveryPicture(const std::vector<DrawnBoard>& boards, const std::string& directory,
                       std::ostream& out) {
  const OwnedFd folder = madeDirectory(directory);
  // The form used in messages, ending in exactly one slash: "pics" and "pics//" both become
  // "pics/", and "/" stays as it is.
  std::string shown = directory;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  if (shown != "/") shown += '/';
  std::vector<std::string> names;
  for (const DrawnBoard& board : boards) {
    names.push_back(boardFileName(board.number, board.boardName));
    writeBoardPngAt(folder.get(), names.back(), shown + names.back(), board.cells, board.width);
  }
  // Needs at least one board, as the first name is always shown. One board gives "Wrote 1
  // picture", several give the first and last names.
  out << "Wrote " << names.size() << (names.size() == 1 ? " picture" : " pictures") << " in "
      << shownCut(shown) << ": " << shownCut(names.front())
      << (names.size() > 1 ? " to " + shownCut(names.back()) : "") << '\n';
}

}  // namespace

std::string worldLabel(const std::string& address) {
  return shownCut(withoutTrailingBlanks(address));
}

BoardCells worldBoardCells(const std::string& catalogueDirectory, const std::string& address,
                           int board) {
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, address);
  const std::string label = worldLabel(address);
  return boardCells(readWorld(bytes, label), board, label);
}

// Board 3 named "Who's there?" gives "03-Who's there_.png". The number comes first, so boards with
// the same name still get different files, and it is padded to two digits so that listings sort in
// board order up to 99.
std::string boardFileName(int number, std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The ranges are spelled out, so the result does not depend on the locale. A slash is not
    // among the characters kept, so a board's name cannot lead into another folder.
    const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z') ||
                      std::string_view(" -_.,()!'&+#@=~").find(c) != std::string_view::npos;
    safe += kept ? c : '_';
  }
  // No name ends in a blank or a dot, which some file systems drop.
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  // The name may be empty by now: board 12 called "..." becomes "12-.png".
  std::string numbered = std::to_string(number);
  if (numbered.size() < 2) numbered.insert(0, "0");
  return numbered + "-" + safe + ".png";
}

// Draws the whole of a board of the standard size, for callers that have cells but no view.
std::string boardText(const BoardCells& cells, bool color) {
  return boardText(cells, BOARD_WIDTH, BoardView{0, 0, BOARD_WIDTH, BOARD_HEIGHT}, color);
}

std::string linkedWorldAddress(const CatalogueSnapshot& catalogue, std::int32_t record) {
  // Records count from 1. The test for less than 1 comes first, so the cast to an unsigned type
  // never sees a negative number.
  if (record < 1 || static_cast<std::size_t>(record) > catalogue.links.size()) {
    throw Failure("no link record " + std::to_string(record));
  }
  const LinkRecord& link = catalogue.link(record);
  const std::string_view address = trimmedText(link.address);
  // A freed record is refused whatever its address field holds.
  if (link.category == FREE_SLOT ||
      linkTarget(address, catalogue.categoryCount()).kind != LinkKind::World) {
    throw Failure("link record " + std::to_string(record) + " leads to no world");
  }
  return std::string(address);
}

// Has four outcomes: a folder of pictures, one picture, the whole board as text, or the part that
// fits a terminal under a heading line. `all` requires `png` to be set, since it is then the
// folder's name. Failures are thrown, so a return here means 0.
int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out,
            std::ostream& err) {
  const std::string label = worldLabel(options.address);
  if (options.all) {
    // Refused before the world is read, so the mistake costs no work and leaves no folder behind.
    refuseFileName(*options.png);
    const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, options.address);
    std::vector<std::string> notDrawn;
    const std::vector<DrawnBoard> boards = everyDrawnBoard(bytes, label, options.lit, &notDrawn);
    for (const DrawnBoard& board : boards) {
      if (!board.note.empty()) err << "kelvora-catalogue: " << board.note << '\n';
    }
    // Boards that could not be drawn are reported and the others still written; the status stays
    // 0.
    for (const std::string& line : notDrawn) err << "kelvora-catalogue: " << line << '\n';
    writeEveryPicture(boards, *options.png, out);
    return 0;
  }
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, options.address);
  const DrawnBoard board = drawnBoard(bytes, label, options.board, options.lit);
  if (!board.note.empty()) err << "kelvora-catalogue: " << board.note << '\n';
  if (options.png) {
    writeBoardPng(board.cells, board.width, *options.png);
    return 0;
  }
  // `plain` overrides colour, even colour that was asked for with "always".
  const bool color = options.color && !options.plain;
  // Without a terminal there is no size to fit, so the board is printed in full and without a
  // heading, which suits a file or a pipe.
  if (!options.terminal) {
    out << boardText(board.cells, board.width, BoardView{0, 0, board.width, board.height}, color);
    return 0;
  }
  const BoardView view = viewOn(board, *options.terminal);
  out << headingLine(board, label, view, options.terminal->columns) << '\n'
      << boardText(board.cells, board.width, view, color);
  return 0;
}

int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out) {
  return runShow(catalogueDirectory, options, out, std::cerr);
}

namespace {

// A whole number from `least` on that a 32-bit int holds, with a message short enough to read.
CLI::Validator numberFrom(long long least) {
  // A validator answers with an empty string when the text is good and with the message otherwise.
  // The text is parsed into a long long, so 3000000000 is read whole and then refused by the
  // 32-bit limit instead of being cut to fit.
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

// The terminal's size as it reports it, or as LINES and COLUMNS give it, or 80 by 25.
TerminalSize terminalSize(int fd) {
  TerminalSize size;
  winsize window{};
  // Some terminals answer the call with a size of zero, so both numbers have to be positive before
  // the answer is used.
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  // Each variable is judged on its own: LINES=50 with COLUMNS=wide gives 50 rows and leaves the
  // columns at their default. Zero, negative numbers and values above 65535 are ignored.
  for (auto [name, into] : {std::pair{"LINES", &size.rows}, std::pair{"COLUMNS", &size.columns}}) {
    const char* given = std::getenv(name);
    long long number = 0;
    if (given != nullptr && CLI::detail::lexical_cast(std::string(given), number) && number > 0 &&
        number <= std::numeric_limits<std::uint16_t>::max()) {
      *into = static_cast<int>(number);
    }
  }
  return size;
}

}  // namespace

// Joins words with single blanks: "%zGAMES.ZIP" and "TOWN.ZZT" give "%zGAMES.ZIP TOWN.ZZT". No
// words give an empty text.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

Subcommand addShow(CLI::App& app) {
  // Holds what the parser writes before it becomes ShowOptions. It is shared, since parsing and
  // the action both happen after addShow has returned.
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
  show->add_flag("--lit", given->options.lit, "a dark board drawn as if lit");
  show->add_option("--color", given->colorWhen,
                   "colours: auto (when the output is a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  CLI::Option* pngOption =
      show->add_option("--png", given->png, "write the board to FILE as a PNG picture instead")
          ->type_name("FILE");
  // The conflict with --board applies when that option is typed; its default of 0 does not count.
  show->add_flag("--all", given->options.all,
                 "every board, each to DIR/NN-NAME.png, with --png DIR")
      ->needs(pngOption)
      ->excludes(board);
  CLI::Option* link = show->add_option("--link", given->link,
                                       "the world of link record N (as tree --json numbers them)")
                          ->check(numberFrom(1))
                          ->type_name("N");
  CLI::Option* address =
      show->add_option("ADDRESS", given->words, ADDRESS_HELP)->excludes(link)->type_name("");
  // An option converts to true when it was given on the command line. ADDRESS and --link exclude
  // each other, so this leaves exactly one of them to name the world.
  auto misuse = [address, link]() -> std::string {
    return !*address && !*link ? "show needs an ADDRESS or --link N" : "";
  };
  return {show, misuse, [given, link](const SubcommandContext& context) {
            ShowOptions& options = given->options;
            // A world's boards need no catalogue, unless a link names the world.
            if (!*link) {
              // No address from typedAddress ends the command with status 1 before anything is
              // drawn.
              const auto typed = typedAddress(context, given->words);
              if (!typed) return 1;
              options.address = *typed;
            } else {
              options.address = linkedWorldAddress(
                  readCatalogue(openDirectory(context.catalogueDirectory).get()), given->link);
            }
            if (!given->png.empty()) options.png = given->png;
            const bool terminal = ::isatty(STDOUT_FILENO) == 1;
            // "auto" follows the output: colours on a terminal, none in a pipe. "always" keeps
            // them in a pipe too, but does not set a terminal size, so the whole board is still
            // printed there.
            options.color =
                given->colorWhen == "always" || (given->colorWhen == "auto" && terminal);
            if (terminal) options.terminal = terminalSize(STDOUT_FILENO);
            return runShow(context.catalogueDirectory, options, std::cout);
          }};
}

}  // namespace kelvora
