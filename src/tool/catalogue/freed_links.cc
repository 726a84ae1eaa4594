/*
 * Finds which categories can be reached from the main one and plans the writes that free link
 * records. Both work in memory: the first reads a snapshot, and the second returns writes for the
 * caller to apply.
 */
#include "tool/catalogue/freed_links.h"

#include "format/address.h"

namespace kelvora {

std::set<int> reachedCategories(const CatalogueSnapshot& catalogue,
                                const std::set<std::int32_t>& passedOver) {
  std::set<int> reached{0};
  std::vector<int> open{0};
  const double count = catalogue.categoryCount();
  while (!open.empty()) {
    const int category = open.back();
    open.pop_back();
    for (const std::int32_t record : catalogue.listedLinks(category)) {
      if (passedOver.contains(record)) continue;
      const LinkTarget target = linkTarget(fieldText(catalogue.link(record).address), count);
      // As the program enters them: "%c" and no number enters the main category.
      const bool enters = target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber;
      // insert tells whether the category is new, so each is opened once and links that form a
      // circle cannot keep the walk going.
      if (enters && reached.insert(target.category).second) open.push_back(target.category);
    }
  }
  return reached;
}

std::vector<PlannedWrite> freeingWrites(const std::vector<std::int32_t>& records) {
  std::vector<PlannedWrite> writes;
  const auto freed = static_cast<std::uint16_t>(FREE_SLOT);
  // The low byte goes first, as the record stores the field.
  const std::string category{static_cast<char>(freed & 0xFF), static_cast<char>(freed >> 8)};
  for (const std::int32_t record : records) {
    writes.push_back({true, record, LinkRecord::CATEGORY_OFFSET, category, false});
  }
  // One flush after the last write serves them all.
  if (!writes.empty()) writes.back().flushAfter = true;
  return writes;
}

}  // namespace kelvora
