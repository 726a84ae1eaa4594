#include "tool/catalogue/planned_records.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <span>

#include "format/address.h"
#include "format/failure.h"
#include "format/listing.h"
#include "format/record_file.h"

namespace kelvora {

void layOut(const PlanEntry& category, Layout& layout) {
  layout.categories.push_back(&category);
  layout.links += category.entries.size();
  for (const PlanEntry& entry : category.entries) {
    if (entry.isCategory()) layOut(entry, layout);
  }
}

Room Room::after(const CatalogueSnapshot& catalogue, std::size_t categoriesNeeded) {
  const auto categories = static_cast<std::int32_t>(catalogue.categories.size());
  // Numbers past the last category that links already use: links listed in them, and category
  // links that lead to them (refused today, but they would lead into the new category, and so
  // make an interrupted import reachable).
  std::vector<bool> taken(catalogue.linksByCategory.size(), false);
  for (std::size_t c = 0; c < taken.size(); ++c) taken[c] = !catalogue.linksByCategory[c].empty();
  for (const LinkRecord& link : catalogue.links) {
    const LinkTarget target =
        linkTarget(fieldText(link.address), static_cast<double>(taken.size() - 1));
    if (link.category != FREE_SLOT && target.kind == LinkKind::Category) {
      taken[static_cast<std::size_t>(target.category)] = true;
    }
  }
  auto first = static_cast<std::size_t>(categories) + 1;
  for (std::size_t c = first; c < first + categoriesNeeded && c < taken.size(); ++c) {
    if (taken[c]) first = c + 1;
  }
  Room room;
  room.firstCategory = static_cast<std::int32_t>(first);
  room.firstRecord = static_cast<std::int32_t>(catalogue.links.size()) + 1;
  room.firstFreeCategory = categories + 1;
  const std::size_t listable =
      std::min(catalogue.links.size(), static_cast<std::size_t>(LAST_LISTABLE_RECORD));
  for (std::size_t i = 0; i < listable; ++i) {
    if (catalogue.links[i].category == FREE_SLOT) {
      room.freeRecords.push_back(static_cast<std::int32_t>(i + 1));
    }
  }
  const auto mainLinks = catalogue.listedLinks(0);
  if (!mainLinks.empty()) room.lastMainRecord = mainLinks.back();
  return room;
}

LinkPlaces Room::places(const Layout& layout) const {
  LinkPlaces places;
  const std::size_t reused = std::min(layout.links, freeRecords.size());
  const auto firstLeft = freeRecords.begin() + static_cast<std::ptrdiff_t>(reused);
  places.links.reserve(layout.links);
  places.links.assign(freeRecords.begin(), firstLeft);
  std::int32_t appended = firstRecord;
  while (places.links.size() < layout.links) places.links.push_back(appended++);
  const auto mainFree = std::upper_bound(firstLeft, freeRecords.end(), lastMainRecord);
  places.mainReused = mainFree != freeRecords.end();
  places.main = places.mainReused ? *mainFree : appended;
  return places;
}

bool Room::fits(const Layout& layout) const {
  const auto lastCategory = firstCategory + static_cast<std::int64_t>(layout.categories.size()) - 1;
  const LinkPlaces where = places(layout);
  const std::int32_t lastRecord =
      where.links.empty() ? where.main : std::max(where.main, where.links.back());
  return lastCategory <= LAST_LISTABLE_RECORD && lastRecord <= LAST_LISTABLE_RECORD;
}

namespace {

std::string bytesOf(const auto& encoded) {
  return std::string(encoded.begin(), encoded.end());
}

// The writes of a plan, in order: the categories, the links, and, once they have reached the
// disk, the main link.
std::vector<PlannedWrite> plannedWrites(const PlanEntry& plan, const Layout& layout,
                                        const Room& room, const LinkPlaces& places) {
  std::int32_t number = room.firstCategory;
  std::map<const PlanEntry*, std::int32_t> numbers;
  std::string categoryBytes;
  const std::string blank = bytesOf(CategoryRecord{fixedField<NAME_WIDTH>("")}.encode());
  for (std::int32_t filler = room.firstFreeCategory; filler < room.firstCategory; ++filler) {
    categoryBytes += blank;
  }
  for (const PlanEntry* category : layout.categories) {
    numbers[category] = number++;
    CategoryRecord record;
    record.name = category->name;
    categoryBytes += bytesOf(record.encode());
  }
  std::string linkBytes;
  for (const PlanEntry* category : layout.categories) {
    for (const PlanEntry& entry : category->entries) {
      LinkRecord link;
      link.name = entry.name;
      link.category = static_cast<std::int16_t>(numbers[category]);
      const std::string address = entry.isCategory()
                                      ? std::string(CATEGORY_LINK) + std::to_string(numbers[&entry])
                                      : entry.address;
      link.address = fixedField<ADDRESS_WIDTH>(address);
      linkBytes += bytesOf(link.encode());
    }
  }
  LinkRecord main;
  main.name = plan.name;
  main.category = 0;
  main.address =
      fixedField<ADDRESS_WIDTH>(std::string(CATEGORY_LINK) + std::to_string(room.firstCategory));
  std::vector<std::int32_t> records = places.links;
  const std::string mainBytes = bytesOf(main.encode());
  if (places.mainReused) {
    // Still free, and so listed nowhere, until its category field is written last.
    LinkRecord held = main;
    held.category = FREE_SLOT;
    linkBytes += bytesOf(held.encode());
    records.push_back(places.main);
  }
  std::vector<PlannedWrite> writes;
  if (!categoryBytes.empty()) {
    writes.push_back({false, room.firstFreeCategory, 0, std::move(categoryBytes), false});
  }
  // One write per file, or per run of consecutive freed records: an import adds thousands of
  // records, and a system call for each costs more than reading the archives they came from.
  const auto size = static_cast<std::size_t>(LinkRecord::SIZE);
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end] == records[end - 1] + 1) ++end;
    writes.push_back({true, records[i], 0, linkBytes.substr(i * size, (end - i) * size), false});
    i = end;
  }
  // Only now does anything of the import become reachable.
  if (!writes.empty()) writes.back().flushAfter = true;
  if (places.mainReused) {
    // Two bytes, which no write cut short leaves as a category a list shows (half of them gives
    // a negative one), where a whole record cut short could mix new and old bytes into a link
    // the main category lists.
    writes.push_back({true, places.main, LinkRecord::CATEGORY_OFFSET,
                      mainBytes.substr(LinkRecord::CATEGORY_OFFSET, 2), true});
  } else {
    writes.push_back({true, places.main, 0, mainBytes, true});
  }
  return writes;
}

}  // namespace

void writePlan(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
               const Room& room) {
  files.writeOrRollBack(plannedWrites(plan, layout, room, room.places(layout)));
}

}  // namespace kelvora
