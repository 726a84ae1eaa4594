// The read-only commands of kelvora-catalogue. Each returns its exit status: 0 done, 1 nothing
// found or (for check) problems found.
#pragma once

#include <iosfwd>
#include <string>

#include "tool/catalogue/snapshot.h"

namespace kelvora {

// One line per problem, "FILE:RECORD: message".
int runCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
             std::ostream& out);
int runTree(const CatalogueSnapshot& catalogue, bool json, std::ostream& out);
// TEXT is UTF-8, as typed: it is compared with the names' code page 437 bytes, and as it is
// with the file names of world links' addresses; each line says which of the two matched.
int runFind(const CatalogueSnapshot& catalogue, const std::string& text, std::ostream& out);

}  // namespace kelvora
