/*
 * Puts a played world at the top of a history category in the catalogue. recordPlayed checks the
 * address, opens the files and takes a snapshot, then either creates the category with its first
 * entry or moves the existing entries down. The new state is worked out from the snapshot before
 * anything is written. The order of the writes matters, so that a run cut short leaves an entry
 * doubled instead of losing an older one.
 */
#include "tool/catalogue/history.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <set>

#include "format/address.h"
#include "format/failure.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/planned_records.h"

namespace kelvora {

namespace {

// Sets a refused address apart from a catalogue without room, which gives 1.
constexpr int USAGE_STATUS = 2;
constexpr int MAIN_CATEGORY_NUMBER = 0;

// Addresses that differ only in case or trailing blanks count as one world: "TOWN.ZZT " and
// "town.zzt" share a key.
std::string addressKey(std::string_view address) {
  return foldCase(withoutTrailingBlanks(address));
}

// The first play: the category and its one entry written as an import writes them, the main
// category's link last.
int createHistory(CatalogueFiles& files, const CatalogueSnapshot& catalogue,
                  std::string_view address, std::ostream& err) {
  // The new category needs a link in the main list, so a full list ends this before anything is
  // planned.
  if (catalogue.linksByCategory[MAIN_CATEGORY_NUMBER].size() >= LIST_CAPACITY) {
    err << "kelvora-catalogue: the main category is full: no room for \"" << HISTORY_NAME << "\"\n";
    return 1;
  }
  PlanEntry entry;
  entry.name = entryName(catalogue, address, std::nullopt);
  entry.address = std::string(address);
  PlanEntry plan;
  plan.name = fixedField<NAME_WIDTH>(HISTORY_NAME);
  plan.entries.push_back(std::move(entry));
  Layout layout;
  layOut(plan, layout);
  const Room room = Room::after(catalogue, layout.categories.size());
  // Checked before writePlan, so that a lack of records leaves the files untouched.
  if (!room.fits(layout)) {
    err << "kelvora-catalogue: the history needs a record past " << LAST_LISTABLE_RECORD
        << ", which no list shows\n";
    return 1;
  }
  writePlan(files, plan, layout, room);
  return 0;
}

int updateHistory(CatalogueFiles& files, const CatalogueSnapshot& catalogue, int history,
                  std::string_view address, int keep, std::ostream& err) {
  const HistoryWrites update = historyWrites(catalogue, history, address, keep);
  // Happens when the history lists no link and no record can be added: there is nowhere to put
  // even the newest entry. No writes without couldNotGrow means the history is already as it
  // should be.
  if (update.writes.empty() && update.couldNotGrow) {
    err << "kelvora-catalogue: " << LINK_FILE << " has no record below " << LAST_LISTABLE_RECORD + 1
        << " left for \"" << HISTORY_NAME << "\"\n";
    return 1;
  }
  std::vector<PlannedWrite> writes;
  for (const RecordWrite& write : update.writes) {
    const auto bytes = write.link.encode();
    // The next write copies this entry over the one above it: this one must be there first.
    writes.push_back({true, write.record, 0, std::string(bytes.begin(), bytes.end()), true});
  }
  files.writeOrRollBack(writes);
  // The world was recorded all the same, at the cost of the oldest entry, so this is a notice and
  // the status stays 0.
  if (update.couldNotGrow) {
    err << "kelvora-catalogue: \"" << HISTORY_NAME << "\" cannot grow past "
        << catalogue.listedLinks(history).size()
        << (catalogue.listedLinks(history).size() == 1 ? " world: " : " worlds: ") << LINK_FILE
        << " is full\n";
  }
  return 0;
}

}  // namespace

std::optional<std::string> playedAddressProblem(std::string_view address) {
  address = withoutTrailingBlanks(address);
  if (address.empty()) return "no world has an empty address";
  // Tested before the address is put into its field of fixed width below.
  if (address.size() > ADDRESS_WIDTH) {
    return "an address holds at most " + std::to_string(ADDRESS_WIDTH) + " bytes";
  }
  if (address.starts_with(CATEGORY_LINK)) return "an address beginning with %c leads to a category";
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  if (launch.refusal) return "the launch refuses this address: " + *launch.refusal;
  return std::nullopt;
}

std::optional<int> findHistory(const CatalogueSnapshot& catalogue) {
  const double count = catalogue.categoryCount();
  for (const std::int32_t record : catalogue.listedLinks(MAIN_CATEGORY_NUMBER)) {
    const LinkRecord& link = catalogue.link(record);
    // The link and the category it leads to must both bear the name. If either was renamed,
    // recordPlayed finds no history and creates another.
    if (trimmedText(link.name) != HISTORY_NAME) continue;
    const LinkTarget target = linkTarget(fieldText(link.address), count);
    // A category past what a link's category field holds can list nothing.
    if (target.kind == LinkKind::Category && target.category != MAIN_CATEGORY_NUMBER &&
        target.category <= std::numeric_limits<std::int16_t>::max() &&
        catalogue.categoryName(target.category) == HISTORY_NAME) {
      return target.category;
    }
  }
  return std::nullopt;
}

NameField entryName(const CatalogueSnapshot& catalogue, std::string_view address,
                    std::optional<int> history) {
  const std::string wanted = addressKey(address);
  // A name the history gave the world is only kept when no other link names it now.
  std::optional<NameField> outside;
  std::optional<NameField> inside;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    if (addressKey(fieldText(step.link->address)) != wanted) return;
    // The first name met in each group is kept. One from outside the history wins, so renaming a
    // world's own link renames its entry at the next play.
    std::optional<NameField>& found = history && step.link->category == *history ? inside : outside;
    if (!found) found = step.link->name;
  });
  if (outside) return *outside;
  if (inside) return *inside;
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  // An address that names an archive alone has no world part, so the archive's name serves.
  return nameFromFileName(launch.world.empty() ? launch.archive : launch.world);
}

HistoryWrites historyWrites(const CatalogueSnapshot& catalogue, int history,
                            std::string_view address, int keep) {
  address = withoutTrailingBlanks(address);
  const auto listed = catalogue.listedLinks(history);

  LinkRecord newest;
  newest.name = entryName(catalogue, address, history);
  newest.category = static_cast<std::int16_t>(history);
  newest.address = fixedField<ADDRESS_WIDTH>(address);
  std::vector<LinkRecord> entries{newest};
  // Keeping the first of each world is also what mends an entry a crash left doubled.
  std::set<std::string> seen{addressKey(address)};
  for (const std::int32_t record : listed) {
    const LinkRecord& link = catalogue.link(record);
    // With A, B, C listed and B played, the entries become B, A, C: the old B is dropped because
    // its key is already in `seen`.
    if (seen.insert(addressKey(fieldText(link.address))).second) entries.push_back(link);
  }
  // Entries beyond `keep` fall off the old end, and their records are freed in the loop below.
  entries.resize(std::min(entries.size(), static_cast<std::size_t>(keep)));

  HistoryWrites update;
  std::vector<std::int32_t> records(listed.begin(), listed.end());
  // At most one more: the entries are the listed ones and the newest.
  if (entries.size() > records.size()) {
    // Records are numbered from 1: after 40 links the next is 41.
    const auto appended = static_cast<std::int32_t>(catalogue.links.size()) + 1;
    if (appended <= LAST_LISTABLE_RECORD) {
      records.push_back(appended);
    } else {
      update.couldNotGrow = true;
      // Without a new record the oldest entry gives way to the newest.
      entries.resize(records.size());
    }
  }

  // From the bottom up, so that each write copies the entry listed above it.
  for (std::size_t slot = records.size(); slot-- > 0;) {
    // With A, B, C listed and D played, a new record takes C, then C's takes B, B's takes A, and
    // A's takes D. Stopped midway, one entry stands twice and none of the three is gone.
    const std::int32_t record = records[slot];
    // A record is appended only when entries outnumber records, so a new one always has an entry,
    // and catalogue.link is never asked for a record the snapshot lacks.
    const bool isNew = static_cast<std::size_t>(record) > catalogue.links.size();
    LinkRecord wanted;
    if (slot < entries.size()) {
      wanted = entries[slot];
    } else {
      // Freed as Delete Link frees: name and address stay.
      wanted = catalogue.link(record);
      wanted.category = FREE_SLOT;
    }
    // Records that would not change are skipped, so playing the top world again usually writes
    // nothing.
    if (!isNew && wanted.encode() == catalogue.link(record).encode()) continue;
    update.writes.push_back({record, wanted});
  }
  return update;
}

int recordPlayed(const std::string& catalogueDirectory, std::string_view address, int keep,
                 std::ostream& err, const LockWait& wait) {
  address = withoutTrailingBlanks(address);
  // A refused address ends here, before the catalogue is opened.
  if (const auto problem = playedAddressProblem(address)) {
    err << "kelvora-catalogue: played: " << *problem << '\n';
    return USAGE_STATUS;
  }
  CatalogueFiles files(catalogueDirectory, wait);
  if (!files.mended().empty()) err << "kelvora-catalogue: " << files.mended() << '\n';
  // Taken from the files just opened, after any mending, so the plan rests on the state the writes
  // will meet.
  const CatalogueSnapshot catalogue = files.snapshot();
  if (const auto history = findHistory(catalogue)) {
    return updateHistory(files, catalogue, *history, address, keep, err);
  }
  return createHistory(files, catalogue, address, err);
}

}  // namespace kelvora
