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
#include "world/verdict.h"

namespace kelvora {

namespace {

// Its header only: its boards (96 by 80 tiles, and their own layout) are not read yet.
void printSuperZzt(const WorldState& state, std::ostream& out) {
  out << "Name: " << (state.name.empty() ? "(none)" : cp437ToUtf8(state.name)) << '\n'
      << "Super ZZT world\n"
      << "Saved game: " << (state.savedGame ? "yes" : "no") << '\n'
      << "Boards: " << state.lastBoard + 1 << " (Super ZZT boards are not listed)\n";
  if (state.savedGame) out << "Holds: " << saveContents(state) << '\n';
}

}  // namespace

int runInfo(const std::string& catalogueDirectory, const std::string& address, std::ostream& out) {
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, address);
  if (const auto state = readWorldState(bytes); state && state->kind == WorldKind::SuperZzt) {
    printSuperZzt(*state, out);
    printWorldHome(out, catalogueDirectory, address);
    return 0;
  }
  const std::string label = worldLabel(address);
  const World world = readWorld(bytes, label);
  out << "Name: " << (world.name.empty() ? "(none)" : cp437ToUtf8(world.name)) << '\n'
      << "Saved game: " << (world.savedGame ? "yes" : "no") << '\n';
  if (const auto verdict = worldVerdict(bytes); verdict && !verdict->words().empty()) {
    out << "The game: " << verdict->words() << '\n';
  }
  out << "Boards: " << world.boards.size() << '\n' << "board    bytes  stats  dark  name\n";
  // One board at a time: what is held stays within a board's size.
  for (std::size_t i = 0; i < world.boards.size(); ++i) {
    const Board board = decodeBoard(world.boards[i]);
    out << std::setw(5) << i << std::setw(9) << world.boards[i].size() << std::setw(7)
        << board.stats.size() << (board.dark ? "  dark  " : "        ") << cp437ToUtf8(board.name)
        << '\n';
    std::string marks = boardDamage(world, i, board);
    if (hasElementsZzt32Lacks(board)) {
      marks += std::string(marks.empty() ? "" : "; ") + std::string(ANOTHER_ENGINE);
    }
    if (!marks.empty()) out << "         (" << marks << ")\n";
  }
  printWorldHome(out, catalogueDirectory, address);
  return 0;
}

Subcommand addInfo(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* info = app.add_subcommand(
      "info",
      "print a world's name, whether it is a saved game, and each board's size, stats and name");
  info->add_option("ADDRESS", *words, "the world's address, as a link holds it")
      ->required()
      ->type_name("");
  return {info, nullptr, [words](const SubcommandContext& context) {
            return runInfo(context.catalogueDirectory, joined(*words), std::cout);
          }};
}

}  // namespace kelvora
