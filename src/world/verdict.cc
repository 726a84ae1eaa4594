#include "world/verdict.h"

#include <algorithm>

#include "format/failure.h"
#include "world/board.h"
#include "world/header.h"
#include "world/layout.h"

namespace kelvora {

namespace {

using layout::WorldFileHeader;

// BoardDrawTile draws any element past white text as text, and up to this one its background
// still fits the attribute: ZZT 3.2's own worlds use them for text on bright backgrounds. Past
// it no world made for ZZT 3.2 has a reason to go.
constexpr int LAST_DRAWN_AS_TEXT = 61;
// Boards named one by one in a verdict's line before the rest are only counted.
constexpr std::size_t BOARDS_NAMED = 3;
constexpr std::size_t BOARDS_HELD = layout::MAX_BOARD + 1;

}  // namespace

bool hasElementsZzt32Lacks(const Board& board) {
  return std::any_of(board.tiles.begin(), board.tiles.end(),
                     [](const Tile& tile) { return tile.element > LAST_DRAWN_AS_TEXT; });
}

std::string boardDamage(const World& world, std::size_t number, const Board& board) {
  if (board.readPast.empty()) return {};
  if (number >= world.boardsWhole && number < world.boards.size()) {
    if (world.boards[number].empty()) return "not in the file, and the game reads zeros for it";
    return "the file ends in it, and the game reads zeros from " + board.readPast + " on";
  }
  return "the game reads zeros past its bytes, from " + board.readPast + " on";
}

std::optional<std::string> fullLoadRefusal(const World& world) {
  // World.BoardLen and BoardData hold boards 0 to MAX_BOARD, and WorldLoad's loop stores past
  // them into the game's other variables, its heap's among them: ZZT 3.2 stops there with
  // runtime error 203.
  const int counted = world.boardCount + 1;
  if (static_cast<std::size_t>(std::max(counted, 0)) <= BOARDS_HELD) return std::nullopt;
  return "it counts " + std::to_string(counted) + " boards, more than the " +
         std::to_string(BOARDS_HELD) + " the game has room for (runtime error 203 while loading)";
}

std::optional<WorldVerdict> worldVerdict(std::span<const unsigned char> bytes) {
  if (readWorldHeader(bytes).kind != WorldKind::Zzt) return std::nullopt;
  WorldVerdict verdict;
  if (bytes.size() < WorldFileHeader::WORLD_FILE_HEADER_SIZE) {
    verdict.load = LoadVerdict::CannotLoad;
    verdict.reason = HEADER_CUT_SHORT;
    return verdict;
  }
  const World world = readWorld(bytes, "");
  // One board at a time, so that what is held stays within a board's size, however many the
  // file holds.
  for (std::size_t number = 0; number < world.boards.size(); ++number) {
    const Board board = decodeBoard(world.boards[number]);
    verdict.anotherEngine = verdict.anotherEngine || hasElementsZzt32Lacks(board);
    if (!board.readPast.empty() && world.boardCount >= 0) {
      verdict.boards.push_back({static_cast<int>(number), board.readPast});
    }
  }
  if (auto refused = fullLoadRefusal(world)) {
    verdict.load = LoadVerdict::CannotLoad;
    verdict.reason = std::move(*refused);
    verdict.boards.clear();
    return verdict;
  }
  std::vector<std::string> notes;
  const int counted = world.boardCount + 1;
  if (world.boardCount < 0) {
    notes.push_back("it counts no boards (" + std::to_string(world.boardCount) +
                    "), so the game reads none and opens memory that is not the file");
  } else {
    if (world.boardsWhole < static_cast<std::size_t>(counted)) {
      verdict.fileEndsEarly = true;
      notes.push_back("the file ends in board " + std::to_string(world.boardsWhole) + " of the " +
                      std::to_string(counted) + " it counts");
    }
    if (world.currentBoard < 0 || world.currentBoard > world.boardCount) {
      notes.push_back("it starts on board " + std::to_string(world.currentBoard) +
                      ", which it does not count");
    }
  }
  if (!notes.empty() || !verdict.boards.empty()) {
    verdict.load = LoadVerdict::ReadsPast;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      verdict.reason += (i == 0 ? "" : "; ") + notes[i];
    }
  }
  return verdict;
}

bool madeForAnotherEngine(std::span<const unsigned char> bytes) {
  const auto verdict = worldVerdict(bytes);
  return verdict && verdict->anotherEngine;
}

std::string WorldVerdict::words() const {
  std::string said = anotherEngine ? std::string(ANOTHER_ENGINE) : "";
  const auto add = [&said](const std::string& more) { said += (said.empty() ? "" : "; ") + more; };
  switch (load) {
    case LoadVerdict::AsStored:
      break;
    case LoadVerdict::CannotLoad:
      add("the game cannot load it: " + reason);
      break;
    case LoadVerdict::ReadsPast: {
      std::string what = reason;
      if (!boards.empty()) {
        what += std::string(what.empty() ? "" : "; ") + "it reads zeros past the bytes of ";
        for (std::size_t i = 0; i < boards.size() && i < BOARDS_NAMED; ++i) {
          what += std::string(i == 0 ? "" : ", ") + "board " + std::to_string(boards[i].number) +
                  " (from " + boards[i].damage + " on)";
        }
        if (boards.size() > BOARDS_NAMED) {
          what += " and " + std::to_string(boards.size() - BOARDS_NAMED) + " other boards";
        }
      }
      add("the game loads it, but " + what);
      break;
    }
  }
  return said;
}

}  // namespace kelvora
