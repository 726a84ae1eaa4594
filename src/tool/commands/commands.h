// The read-only commands of kelvora-catalogue. Each returns its exit status: 0 done, 1 nothing
// found or (for check) problems found.
#pragma once

#include <iosfwd>
#include <string>

#include "tool/catalogue/snapshot.h"
#include "tool/play/world_home.h"

namespace kelvora {

// One line per problem, "FILE:RECORD: message"; a note ("FILE:RECORD: note: message") tells of
// what does no harm and does not make the status 1.
int runCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
             std::ostream& out);
// Frees every link listed in a category the main category cannot reach (as Delete Link frees
// one), the catalogue locked, one line for each, then checks what is left as runCheck does.
int runCheckFix(const std::string& catalogueDirectory, std::ostream& out, std::ostream& err);
// With `folders`, each world link in JSON that was played carries what its play record says:
// "played" with "times", "last" (the newest play's start) and "seconds"; one never played has
// no "played".
int runTree(const CatalogueSnapshot& catalogue, bool json, std::ostream& out,
            const PlayFolders* folders = nullptr);
// TEXT is UTF-8, as typed: it is compared with the names' code page 437 bytes, and as it is
// with the file names of world links' addresses and, for an alias, with the path it leads to
// in `catalogueDirectory`. Under a heading, each link found in aligned columns: its record
// number, name, address, which of them matched, and the categories on the way to it (cut to
// fit the terminal). Nothing at all when none is found.
int runFind(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
            const std::string& text, std::ostream& out);

}  // namespace kelvora
