/*
 * Turns what a world's home holds into lines of text. printWorldHome drives it: it finds the play
 * folder, by the world's address first and else by the folder the address itself lies in, reads
 * that folder once, and then writes the play summary, a line for each save and a block for each
 * high-score file. The other functions build the pieces and return strings, apart from
 * printHighScores, which writes to the stream itself. Game text goes through cp437ToUtf8 and file
 * names through shownPath before they are written. Nothing is kept between calls.
 */
#include "tool/commands/world_home_text.h"

#include <sys/stat.h>

#include <array>
#include <iomanip>
#include <optional>
#include <ostream>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/catalogue/shown_text.h"
#include "tool/play/play_folder.h"

namespace kelvora {

namespace {

// It is also the length of the word "Score" in the heading, so the numbers end under its last
// letter; change both together.
constexpr int SCORE_COLUMNS = 5;  // the game's Str(Score:5)

// A missing list and an empty one differ here: without a list the file gets one line saying so,
// while an empty list still gets its heading, with nothing under it.
void printHighScores(std::ostream& out, const HighScoreFile& file) {
  out << "High scores (" << shownPath(file.name) << "):";
  if (!file.list) {
    out << " not a list the game reads (it starts an empty one)\n";
    return;
  }
  out << '\n' << "  Score  Name\n";
  // The entries the game shows, and the places it keeps without a name, said once per run.
  const std::vector<HighScore>& list = *file.list;
  // The loop header has no increment because each branch moves i itself: by one for a named entry,
  // past the whole run for nameless ones.
  for (std::size_t i = 0; i < list.size();) {
    if (!list[i].name.empty()) {
      // setw holds for the next output only, so it is set anew for each score. It pads but does
      // not cut: a score of 50 gets three blanks before it, and -12345 prints whole, one column
      // wider.
      out << "  " << std::setw(SCORE_COLUMNS) << list[i].score << "  " << cp437ToUtf8(list[i].name)
          << '\n';
      ++i;
      continue;
    }
    // The run is [i, end), counted from 0, while places are shown from 1, so end is also the
    // number of the last place. With nameless entries at 1, 2 and 3, i is 1 and end is 4, which
    // prints "places 2 to 4"; one alone at 1 prints "place 2".
    std::size_t end = i;
    while (end < list.size() && list[end].name.empty()) ++end;
    out << "  (place" << (end - i == 1 ? " " : "s ") << i + 1;
    if (end - i > 1) out << " to " << end;
    out << ": no name, not shown by the game)\n";
    // end is past i here, since the entry at i had no name, so the loop moves on.
    i = end;
  }
}

// The play folder that `address` names a file in, when it names one there: the world's home is
// that folder's.
std::optional<std::string> enclosingPlayFolder(const std::string& catalogueDirectory,
                                               std::string_view address) {
  // The address was passed by value, so only this function's view of it loses the prefix.
  if (address.starts_with(ZIPPED_WORLD)) address.remove_prefix(ZIPPED_WORLD.size());
  // The slash belongs to the test: without it, a folder whose name merely begins like PLAY_FOLDER
  // would match too.
  const std::string root = std::string(PLAY_FOLDER) + "/";
  if (!address.starts_with(root)) return std::nullopt;
  // The search starts behind the root's own slash, so it finds the one that closes the next part.
  // With P for PLAY_FOLDER, "P/abc/T.ZZT" gives "P/abc"; "P/abc" names nothing inside a folder and
  // "P//T.ZZT" has an empty folder name, so both give nothing.
  const std::size_t end = address.find('/', root.size());
  if (end == std::string_view::npos || end == root.size()) return std::nullopt;
  const std::string folder(address.substr(0, end));
  struct stat status {};
  const std::string path = catalogueDirectory + "/" + folder;
  // lstat does not follow a symbolic link in the last part of the path, so a link in the folder's
  // place counts as no folder, as does a missing one.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return folder;
}

}  // namespace

std::string localTimeText(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  // sizeof counts the literal's closing zero, so there is room for the longest year an int can
  // hold, sign included: 23 characters and the zero.
  std::array<char, sizeof "-2147483648-12-31 23:59"> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &local);
  return text.data();
}

std::string localTimeText(std::string_view isoUtc) {
  std::tm utc{};
  // strptime needs text that ends in a zero, which a string_view does not promise. The copy is
  // also what is returned when the time cannot be read.
  const std::string text(isoUtc);
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  // A null end means the text broke the pattern; anything left after the Z is refused as well, so
  // a time that is only partly understood is shown as written.
  if (end == nullptr || *end != '\0') return text;
  // timegm takes the fields as UTC, where mktime would take them as local time and shift the
  // result by the zone's offset. In a zone one hour ahead, "2026-12-25T18:24:05Z" becomes
  // "2026-12-25 19:24".
  return localTimeText(::timegm(&utc));
}

std::string playedText(const PlaySummary& plays) {
  // Tested first, so that the last time and the duration are formatted only for a world that was
  // played.
  if (plays.times == 0) return "never";
  return std::to_string(plays.times) + (plays.times == 1 ? " time" : " times") + ", last " +
         localTimeText(plays.last) + ", " + durationText(plays.seconds) + " in all";
}

std::string saveContents(const WorldState& state, const std::optional<std::string>& boardName) {
  std::string text = "board " + std::to_string(state.currentBoard);
  if (boardName) text += " (" + cp437ToUtf8(*boardName) + ")";
  text += ", health " + std::to_string(state.health) + ", ammo " + std::to_string(state.ammo) +
          ", gems " + std::to_string(state.gems);
  // A count that the state does not have is left out, while one that is there and zero is still
  // printed, as "torches 0"; the stones below follow the same rule.
  if (state.torches) text += ", torches " + std::to_string(*state.torches);
  if (state.stonesOfPower) text += ", stones " + std::to_string(*state.stonesOfPower);
  text += ", score " + std::to_string(state.score) + ", keys:";
  bool any = false;
  // The index ties each key to its colour, so KEY_COLOURS must keep the order of state.keys. Each
  // colour brings its own leading blank, as "keys:" ends without one.
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    if (!state.keys[i]) continue;
    text += std::string(" ") + KEY_COLOURS[i];
    any = true;
  }
  if (!any) text += " none";
  return text;
}

void printWorldHome(std::ostream& out, const std::string& catalogueDirectory,
                    std::string_view address) {
  auto folder = PlayFolders(catalogueDirectory).find(address);
  // The assignment inside the condition runs only when the first search found nothing, so a folder
  // found for the address itself wins. It fills folder and tells in one step whether the second
  // way succeeded, which the note beside the folder's name depends on.
  const bool within = !folder && (folder = enclosingPlayFolder(catalogueDirectory, address));
  if (!folder) {
    // Returning here keeps the reads of *folder below valid.
    out << "Play folder: none yet (it is made when the world is first played)\n"
        << "Played: never\n";
    return;
  }
  // Board names are asked for because each save's line shows its board; saveContents leaves the
  // name out where a save has none.
  const WorldHome home = readWorldHome(catalogueDirectory, *folder, {.saveBoardNames = true});
  out << "Play folder: " << shownPath(home.folder)
      << (within ? " (this file lies in it: a world's copy that play gives the game)" : "") << '\n'
      << "Played: " << playedText(home.plays) << '\n'
      << "Saved games: " << home.saves.size() << '\n';
  for (const SaveFile& save : home.saves) {
    // Name and time come before the check of the state, so a file that cannot be read as a save
    // still has its line and agrees with the count above.
    out << "  " << shownPath(save.name) << "  " << localTimeText(save.modified) << "  ";
    if (!save.state) {
      out << "not a saved game the game reads\n";
    } else {
      // The world's name as the save holds it: the game reloads the world by it.
      out << "world " << (save.state->name.empty() ? "(none)" : cp437ToUtf8(save.state->name))
          << ", " << saveContents(*save.state, save.boardName)
          << (save.state->savedGame ? "" : " (not marked as a save)") << '\n';
    }
  }
  if (home.highScores.empty()) out << "High scores: none\n";
  for (const HighScoreFile& file : home.highScores) printHighScores(out, file);
}

}  // namespace kelvora
