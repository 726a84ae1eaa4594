#include "tool/catalogue/planned_records.h"

#include <unistd.h>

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

// The main link's category field alone, written over the freed record that already holds the
// rest of it: two bytes, which no write cut short leaves as a category a list shows (half of
// them gives a negative one), where a whole record cut short could mix new and old bytes into a
// link the main category lists.
void writeCategoryField(RecordFile& links, std::int32_t record, const LinkRecord& link) {
  const auto bytes = link.encode();
  const off_t offset =
      (static_cast<off_t>(record) - 1) * LinkRecord::SIZE + LinkRecord::CATEGORY_OFFSET;
  ssize_t put;
  do {
    put = ::pwrite(links.descriptor(), bytes.data() + LinkRecord::CATEGORY_OFFSET, 2, offset);
  } while (put < 0 && errno == EINTR);
  if (put != 2) {
    throw Failure("cannot write " + links.name() + ": " + errnoText(put < 0 ? errno : EIO));
  }
}

void writeRecordsAt(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
                    const Room& room, const LinkPlaces& places) {
  std::int32_t number = room.firstCategory;
  std::map<const PlanEntry*, std::int32_t> numbers;
  std::vector<char> categoryBytes;
  const auto blank = CategoryRecord{fixedField<NAME_WIDTH>("")}.encode();
  for (std::int32_t filler = room.firstFreeCategory; filler < room.firstCategory; ++filler) {
    categoryBytes.insert(categoryBytes.end(), blank.begin(), blank.end());
  }
  for (const PlanEntry* category : layout.categories) {
    numbers[category] = number++;
    CategoryRecord record;
    record.name = category->name;
    const auto bytes = record.encode();
    categoryBytes.insert(categoryBytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<char> linkBytes;
  for (const PlanEntry* category : layout.categories) {
    for (const PlanEntry& entry : category->entries) {
      LinkRecord link;
      link.name = entry.name;
      link.category = static_cast<std::int16_t>(numbers[category]);
      const std::string address = entry.isCategory()
                                      ? std::string(CATEGORY_LINK) + std::to_string(numbers[&entry])
                                      : entry.address;
      link.address = fixedField<ADDRESS_WIDTH>(address);
      const auto bytes = link.encode();
      linkBytes.insert(linkBytes.end(), bytes.begin(), bytes.end());
    }
  }
  LinkRecord main;
  main.name = plan.name;
  main.category = 0;
  main.address =
      fixedField<ADDRESS_WIDTH>(std::string(CATEGORY_LINK) + std::to_string(room.firstCategory));
  std::vector<std::int32_t> records = places.links;
  if (places.mainReused) {
    // Still free, and so listed nowhere, until its category field is written last.
    LinkRecord held = main;
    held.category = FREE_SLOT;
    const auto bytes = held.encode();
    linkBytes.insert(linkBytes.end(), bytes.begin(), bytes.end());
    records.push_back(places.main);
  }
  // One write per file, or per run of consecutive freed records: an import adds thousands of
  // records, and a system call for each costs more than reading the archives they came from.
  files.categories.writeRecords(room.firstFreeCategory, categoryBytes);
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end] == records[end - 1] + 1) ++end;
    files.links.writeRecords(records[i], std::span<const char>(linkBytes).subspan(
                                             i * LinkRecord::SIZE, (end - i) * LinkRecord::SIZE));
    i = end;
  }
  // Only now does anything of the import become reachable.
  files.syncBoth();
  if (places.mainReused) {
    writeCategoryField(files.links, places.main, main);
  } else {
    writeRecord(files.links, places.main, main);
  }
  files.syncBoth();
}

}  // namespace

void writePlan(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
               const Room& room) {
  const LinkPlaces places = room.places(layout);
  std::vector<std::int32_t> reused;
  for (const std::int32_t record : places.links) {
    if (record < room.firstRecord) reused.push_back(record);
  }
  if (places.mainReused) reused.push_back(places.main);
  files.writeOrRollBack([&] { writeRecordsAt(files, plan, layout, room, places); }, reused);
}

}  // namespace kelvora
