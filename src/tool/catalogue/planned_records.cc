#include "tool/catalogue/planned_records.h"

#include <map>

#include "format/address.h"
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
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(catalogue.links.size()) + 1,
          categories + 1};
}

bool Room::fits(const Layout& layout) const {
  const auto lastCategory = firstCategory + static_cast<std::int64_t>(layout.categories.size()) - 1;
  const auto lastRecord = firstRecord + static_cast<std::int64_t>(layout.links);  // + main link
  return lastCategory <= LAST_LISTABLE_RECORD && lastRecord <= LAST_LISTABLE_RECORD;
}

void writePlan(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
               const Room& room) {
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
  // One write per file: an import adds thousands of records, and a system call for each costs
  // more than reading the archives they came from.
  files.categories.writeRecords(room.firstFreeCategory, categoryBytes);
  files.links.writeRecords(room.firstRecord, linkBytes);
  const auto next = room.firstRecord + static_cast<std::int32_t>(layout.links);
  // Only now does anything of the import become reachable.
  files.syncBoth();
  LinkRecord main;
  main.name = plan.name;
  main.category = 0;
  main.address =
      fixedField<ADDRESS_WIDTH>(std::string(CATEGORY_LINK) + std::to_string(room.firstCategory));
  writeRecord(files.links, next, main);
  files.syncBoth();
}

}  // namespace kelvora
