// kelvora-catalogue pick: the catalogue's worlds handed to fzf, each previewed with show, and
// the chosen one played by this same program's play command, run as a child.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_set>

#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_load.h"
#include "tool/play/world_home.h"

namespace kelvora {

// One line per world the main category reaches, in walk order, each world once (a world listed
// elsewhere is not listed again for its "Recently played" link): the link's record number and
// a tab, then as fzf shows it: its name in a column as wide as the longest and a tab, then the
// names of the categories on the way ("Main Category > Caves") and its address, as UTF-8, two
// blanks between them. fzf shows a tab as one blank (--tabstop=1), so the columns stay aligned,
// and searches the name alone, or all of it when asked. Only the record number comes back, so
// no name or address is ever read back from fzf or given to a shell. A code page 437 tab in a
// name is shown as its glyph.
// With `folders`, a column before the path says how often and when the world was last played;
// with `verdicts`, one after it what the game makes of the world (verdictMark's words, blank for
// a world it loads as stored). With `only`, the worlds whose address (folded) it holds alone.
std::string pickList(const CatalogueSnapshot& catalogue, const PlayFolders* folders = nullptr,
                     KeptVerdicts* verdicts = nullptr,
                     const std::unordered_set<std::string>* only = nullptr);

// The command fzf's shell runs to preview the line whose record number fzf puts for {1}.
std::string previewCommand(const std::string& self, const std::string& catalogueDirectory);

struct PickOptions {
  // Chooses without asking: the best of what fzf finds for this query (fzf --filter).
  std::optional<std::string> filter;
  bool paths = false;  // typing matches the categories' names and the address too
  // Lists only the worlds with text that matches this query (search's syntax).
  std::optional<std::string> search;
  std::string self;  // this program, for the preview and to play the world
};

// Returns the status of the play command, 0 when nothing was chosen at the prompt, and throws
// Failure when fzf is missing, finds nothing or fails.
// With a filter, says on `out` which world it plays.
int runPick(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
            const PickOptions& options, std::ostream& out);

// The path of the running program: /proc/self/exe resolved, else `argv0`.
std::string selfPath(const char* argv0);

}  // namespace kelvora
