// kelvora-catalogue info: what a world's header and boards say.
#include <iomanip>
#include <ostream>

#include "format/cp437.h"
#include "format/records.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/show.h"
#include "tool/commands/world_home_text.h"
#include "world/board.h"
#include "world/saved_game.h"

namespace kelvora {

namespace {

constexpr std::size_t BOARD_NAME_FIELD = 51;

// A board's title is the first field of its bytes, whatever follows it.
std::string boardTitle(std::span<const unsigned char> board) {
  if (board.size() < BOARD_NAME_FIELD) return "(cut short)";
  const std::size_t length = std::min<std::size_t>(board[0], BOARD_NAME_FIELD - 1);
  return cp437ToUtf8({reinterpret_cast<const char*>(board.data() + 1), length});
}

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
  const World world = readWorld(bytes, cp437ToUtf8(withoutTrailingBlanks(address)));
  out << "Name: " << (world.name.empty() ? "(none)" : cp437ToUtf8(world.name)) << '\n'
      << "Saved game: " << (world.savedGame ? "yes" : "no") << '\n'
      << "Boards: " << world.boards.size() << '\n';
  for (std::size_t i = 0; i < world.boards.size(); ++i) {
    out << std::setw(5) << i << std::setw(8) << world.boards[i].size() << " bytes  "
        << boardTitle(world.boards[i]) << '\n';
  }
  printWorldHome(out, catalogueDirectory, address);
  return 0;
}

}  // namespace kelvora
