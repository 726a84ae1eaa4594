// Which of the worlds a scan found an import adds: not those the catalogue reaches already
// (by address, or by where the address leads, an alias followed), not a second find of one
// world, and not the copies the launch of old left beside the catalogue.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tool/catalogue/snapshot.h"
#include "tool/import/collection_scan.h"

namespace kelvora {

struct Triage {
  std::vector<FoundWorld> fresh;  // in the scan's order
  std::size_t alreadyCatalogued = 0;
};

// Takes the worlds out of `report`, adding a skip for each one found twice or left by playing.
// Every world found is counted once: as fresh, catalogued or skipped.
Triage triageWorlds(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                    ScanReport& report);

}  // namespace kelvora
