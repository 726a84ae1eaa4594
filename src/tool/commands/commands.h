// The read-only commands of kelvora-catalogue. Each returns its exit status: 0 done, 1 nothing
// found or (for check) problems found.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_load.h"
#include "tool/play/world_home.h"

namespace kelvora {

// One line per problem, "FILE:RECORD: what: message", naming the link or category it is about
// and where the menu shows it, a world several links name told once with each of them; a note
// ("FILE:RECORD: note: ...") tells of what does no harm and does not make the status 1. Lines
// are broken at blanks to fit `columns` (0: never). With `keepVerdicts`, what the game makes of
// each world is kept for tree --json and pick (world_load.h); otherwise nothing is written.
int runCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
             std::ostream& out, std::size_t columns = 0, bool keepVerdicts = false);
// The world links whose bytes another catalogued world has too (a note each) and those whose
// world is found only at another catalogued address (moved: a problem), the index refreshed
// first; 1 when a link was moved. Nothing without an index: a command that only reads makes
// none.
int runIdentityCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
                     std::ostream& out, std::ostream& err);
// Re-points the links of moved worlds (as import does); frees nothing: links each category that
// lists links and that nothing reaches back from the main category as "Recovered N", clears the
// notes of the empty ones (cleared_notes.h) and removes the unfinished files of plays that were
// killed, the catalogue locked, a line for each (or "nothing to fix"), then checks what is left as
// runCheck does, keeping the verdicts it finds.
int runCheckFix(const std::string& catalogueDirectory, std::ostream& out, std::ostream& err,
                std::size_t columns = 0);
// With `folders`, each world link in JSON that was played carries what its play record says:
// "played" with "times", "last" (the newest play's start) and "seconds"; one never played has
// no "played". With `verdicts`, each world link the game does not load as stored, or that was
// made for another engine, carries "verdict": what the game makes of it, in check's words.
int runTree(const CatalogueSnapshot& catalogue, bool json, std::ostream& out,
            const PlayFolders* folders = nullptr, KeptVerdicts* verdicts = nullptr);
// TEXT is UTF-8, as typed: it is compared with the names' code page 437 bytes, and as it is
// with the file names of world links' addresses and, for an alias, with the path it leads to
// in `catalogueDirectory`. Under a heading, each link found in aligned columns: its record
// number, name, address, which of them matched, and the categories on the way to it (cut to
// fit the terminal). Nothing at all when none is found.
int runFind(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
            const std::string& text, std::ostream& out);

}  // namespace kelvora
