// The files the game writes, made as the game makes them: a saved game as WorldSave writes one
// (the world type, the number of the last board, then TWorldInfo field by field in the order the
// record declares them, the header padded with zeros) and a high-score list as HighScoresSave
// writes one (a file of THighScoreList). The Reconstruction of ZZT (GAMEVARS.PAS, GAME.PAS,
// EDITOR.PAS) and of Super ZZT (GAMEVARS.PAS): the fields are appended one after the other here,
// never put at an offset, so that a reader's offsets are checked, not restated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::testing {

struct GameInfo {
  bool superZzt = false;
  std::int16_t lastBoard = 0;
  std::int16_t ammo = 0;
  std::int16_t gems = 0;
  std::array<bool, 7> keys{};
  std::int16_t health = 100;
  std::int16_t currentBoard = 0;
  std::int16_t torches = 0;  // ZZT; Super ZZT has none
  std::int16_t torchTicks = 0;
  std::int16_t energizerTicks = 0;
  std::int16_t score = 0;
  std::string name;
  std::int16_t boardTimeSec = 0;
  bool isSave = true;
  std::int16_t stonesOfPower = 0;  // Super ZZT
};

// The header of a world or saved game, then `boards` as they follow it.
std::string savedGameBytes(const GameInfo& info, const std::string& boards = "");

// A high-score list of 30 entries: `named` first, then the entries the game fills an empty list
// with (no name, a score of -1).
std::string highScoreBytes(const std::vector<std::pair<std::string, std::int16_t>>& named,
                           bool superZzt = false);

}  // namespace kelvora::testing
