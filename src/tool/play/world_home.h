// What a world's play directory holds for the commands that show it: its saved games (.SAV), its
// high-score lists (.HI for ZZT, .HGS for Super ZZT) and its play record, found from the world's
// address without reading the world.
//
// A play directory is NAME-XXXXXXXX (play_folder.h): XXXXXXXX, the hash of the address, finds
// it; NAME, made from the world's file name, tells apart two addresses of one hash, except for a
// link to an archive's only world, whose entry only the archive names.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tool/play/play_record.h"
#include "world/high_scores.h"
#include "world/saved_game.h"

namespace kelvora {

// The play directories of a catalogue directory, listed once.
class PlayFolders {
 public:
  explicit PlayFolders(const std::string& catalogueDirectory);

  // The play directory of the world `address` names, relative to the catalogue directory
  // (".play/TOWN-1a2b3c4d"); nothing when it has none.
  std::optional<std::string> find(std::string_view address) const;
  // What its play record says; none played when it has no play directory.
  PlaySummary plays(std::string_view address) const;
  const std::string& catalogueDirectory() const { return catalogueDirectory_; }
  bool empty() const { return byHash_.empty(); }

 private:
  std::string catalogueDirectory_;
  std::unordered_multimap<std::uint32_t, std::string> byHash_;  // folder names
};

struct SaveFile {
  std::string name;  // as the directory holds it
  std::time_t modified = 0;
  std::optional<WorldState> state;  // when read and it is a world's header
  // The name of the board it was saved on, when asked for and the save holds it.
  std::optional<std::string> boardName;
};

struct HighScoreFile {
  std::string name;
  WorldKind kind = WorldKind::Zzt;
  std::optional<std::vector<HighScore>> list;  // nothing when it is no whole list
};

struct WorldHome {
  std::string folder;                     // relative to the catalogue directory
  std::vector<SaveFile> saves;            // by name
  std::vector<HighScoreFile> highScores;  // by name
  PlaySummary plays;
};

// What of a home to read: the saved games' names and dates are always listed.
struct HomeParts {
  bool saveHeaders = true;
  bool saveBoardNames = false;  // with the headers: the name of each save's current board
  bool highScores = true;
  bool plays = true;
};

// The home in `folder` (relative to `catalogueDirectory`): the parts asked for, the others left
// empty.
WorldHome readWorldHome(const std::string& catalogueDirectory, const std::string& folder,
                        const HomeParts& parts = {});

// The newest saved game's date, and the best score of all the lists.
std::optional<std::time_t> newestSave(const WorldHome& home);
std::optional<std::int16_t> bestScore(const WorldHome& home);

}  // namespace kelvora
