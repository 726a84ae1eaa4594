// kelvora-catalogue info: what a world's header and boards say.
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <vector>

#include "format/cp437.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/show.h"
#include "tool/commands/subcommand.h"
#include "tool/commands/world_home_text.h"
#include "world/board.h"
#include "world/saved_game.h"
#include "world/super_board.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

// Listed as a ZZT world's boards are; a Super ZZT board is never dark.
void printSuperZzt(std::span<const unsigned char> bytes, const std::string& label,
                   const WorldState& state, std::ostream& out) {
  const SuperWorld world = readSuperWorld(bytes, label);
  // Every board is decoded first, so that a damaged one is reported before anything is printed.
  const std::vector<SuperBoard> boards = decodeEverySuperBoard(world, label);
  // A world without a name shows "(none)"; others are converted from code page 437, as are the
  // board names below.
  out << "Name: " << (world.name.empty() ? "(none)" : cp437ToUtf8(world.name)) << '\n'
      << "Super ZZT world\n"
      << "Saved game: " << (world.savedGame ? "yes" : "no") << '\n';
  out << "Boards: " << boards.size() << '\n' << "board    bytes  stats  dark  name\n";
  for (std::size_t i = 0; i < boards.size(); ++i) {
    // The widths 5, 9 and 7 end each number under the last letter of its heading, at columns 5, 14
    // and 21. The eight blanks stand in for the "dark" column, so names start at column 30 as in
    // the ZZT listing. The bytes are the stored board's, the stats the decoded one's.
    out << std::setw(5) << i << std::setw(9) << world.boards[i].size() << std::setw(7)
        << boards[i].stats.size() << "        " << cp437ToUtf8(boards[i].name) << '\n';
  }
  if (state.savedGame) out << "Holds: " << saveContents(state) << '\n';
}

}  // namespace

// Reads the world's bytes once and lets the kind found in them choose the listing. Both listings
// end with the world's home and status 0; a Failure thrown on the way passes to main, which
// reports it and returns 1.
int runInfo(const std::string& catalogueDirectory, const std::string& address, std::ostream& out) {
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, address);
  // Bytes that give no state, or one of another kind, go on to be read as a ZZT world.
  if (const auto state = readWorldState(bytes); state && state->kind == WorldKind::SuperZzt) {
    printSuperZzt(bytes, worldLabel(address), *state, out);
    printWorldHome(out, catalogueDirectory, address);
    return 0;
  }
  const std::string label = worldLabel(address);
  const World world = readWorld(bytes, label);
  out << "Name: " << (world.name.empty() ? "(none)" : cp437ToUtf8(world.name)) << '\n'
      << "Saved game: " << (world.savedGame ? "yes" : "no") << '\n';
  // The line is left out both when there is no verdict and when the verdict has no words.
  if (const auto verdict = worldVerdict(bytes); verdict && !verdict->words().empty()) {
    out << "The game: " << verdict->words() << '\n';
  }
  out << "Boards: " << world.boards.size() << '\n' << "board    bytes  stats  dark  name\n";
  // One board at a time: what is held stays within a board's size.
  for (std::size_t i = 0; i < world.boards.size(); ++i) {
    // If decoding throws at board 3, the rows of boards 0 to 2 are already printed, unlike in the
    // Super ZZT listing.
    const Board board = decodeBoard(world.boards[i]);
    out << std::setw(5) << i << std::setw(9) << world.boards[i].size() << std::setw(7)
        << board.stats.size() << (board.dark ? "  dark  " : "        ") << cp437ToUtf8(board.name)
        << '\n';
    std::string marks = boardDamage(world, i, board);
    if (hasElementsZzt32Lacks(board)) {
      // The separator is added only after a damage mark, so one remark stands alone and two read
      // as "first; second" within one pair of brackets.
      marks += std::string(marks.empty() ? "" : "; ") + std::string(ANOTHER_ENGINE);
    }
    if (!marks.empty()) out << "         (" << marks << ")\n";
  }
  printWorldHome(out, catalogueDirectory, address);
  return 0;
}

// The words are shared because parsing fills them after this function has returned: the option
// refers to the vector, and the copy held by the run callback keeps it alive. The null in the
// middle means there is no misuse check, which main tests for before calling.
Subcommand addInfo(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* info = app.add_subcommand(
      "info", "print a world's name, if it is a saved game, and its boards' sizes");
  info->add_option("ADDRESS", *words, ADDRESS_HELP)->required()->type_name("");
  return {info, nullptr, [words](const SubcommandContext& context) {
            const auto address = typedAddress(context, *words);
            // Without an address the command ends with status 1 before any world is read.
            if (!address) return 1;
            return runInfo(context.catalogueDirectory, *address, std::cout);
          }};
}

}  // namespace kelvora
