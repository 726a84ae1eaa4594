#include "tool/import/plan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <ostream>
#include <set>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "format/listing.h"
#include "format/record_file.h"
#include "tool/import/alias.h"
#include "tool/catalogue/files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/import/triage.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/launch_address.h"

namespace kelvora {

namespace {

// Each side of a range's name, when "first - last" would not fit, so that both still show.
constexpr std::size_t RANGE_SIDE_WIDTH = (NAME_WIDTH - 3) / 2;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);
// The most of a name that a tag telling it apart takes, room for an 8.3 name and a bit more.
constexpr std::size_t TAG_WIDTH = 16;
// How many parts of a path a tag may show, when fewer do not tell the names apart.
constexpr std::size_t MAX_TAG_PARTS = 3;

std::string trimmed(std::string_view text) {
  return std::string(withoutTrailingBlanks(text));
}

PlanEntry worldEntry(const FoundWorld& world, bool inArchiveCategory) {
  PlanEntry entry;
  entry.name = world.name;
  entry.address = world.address;
  entry.firstName = entry.lastName = trimmed(fieldText(world.name));
  entry.source = inArchiveCategory       ? world.entry
                 : world.archive.empty() ? world.path
                                         : world.archive;
  return entry;
}

PlanEntry categoryEntry(NameField name, std::vector<PlanEntry> entries) {
  PlanEntry entry;
  entry.name = name;
  entry.firstName = entries.front().firstName;
  entry.lastName = entries.back().lastName;
  entry.entries = std::move(entries);
  return entry;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool nameLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!isDigit(a[i]) || !isDigit(b[j])) {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
      continue;
    }
    const std::size_t aEnd = std::min(a.find_first_not_of("0123456789", i), a.size());
    const std::size_t bEnd = std::min(b.find_first_not_of("0123456789", j), b.size());
    std::string_view x = a.substr(i, aEnd - i);
    std::string_view y = b.substr(j, bEnd - j);
    x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
    y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
    i = aEnd;
    j = bEnd;
  }
  if (i < a.size() || j < b.size()) return j < b.size() && i == a.size();
  return a < b;
}

namespace {

// Sorts by name, then by address for names alike, each folded once rather than per comparison.
template <typename Item>
void sortByName(std::vector<Item>& items) {
  struct Keyed {
    std::string name;
    std::string address;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys.push_back({foldCase(trimmed(fieldText(items[i].name))), foldCase(items[i].address), i});
  }
  std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.name != b.name) return nameLess(a.name, b.name);
    if (a.address != b.address) return a.address < b.address;
    return a.index < b.index;
  });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (const Keyed& key : keys) sorted.push_back(std::move(items[key.index]));
  items = std::move(sorted);
}

NameField rangeName(std::string_view first, std::string_view last) {
  std::string name = std::string(first) + " - " + std::string(last);
  if (name.size() > NAME_WIDTH) {
    name = trimmed(first.substr(0, RANGE_SIDE_WIDTH)) + " - " +
           trimmed(last.substr(0, RANGE_SIDE_WIDTH));
  }
  return fixedField<NAME_WIDTH>(name);
}

// Splits sorted entries into as few ranges as hold them, of sizes that differ by one at most,
// and again over the ranges while there are too many of them to list.
std::vector<PlanEntry> fitToList(std::vector<PlanEntry> entries) {
  while (entries.size() > LIST_CAPACITY) {
    const std::size_t groups = (entries.size() + LIST_CAPACITY - 1) / LIST_CAPACITY;
    std::vector<PlanEntry> ranges;
    std::size_t start = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t size = entries.size() / groups + (g < entries.size() % groups ? 1 : 0);
      std::vector<PlanEntry> group(
          std::make_move_iterator(entries.begin() + static_cast<long>(start)),
          std::make_move_iterator(entries.begin() + static_cast<long>(start + size)));
      start += size;
      const NameField name = rangeName(group.front().firstName, group.back().lastName);
      ranges.push_back(categoryEntry(name, std::move(group)));
    }
    entries = std::move(ranges);
  }
  return entries;
}

// The last `parts` parts of `path`, or all it has.
std::string_view lastParts(std::string_view path, std::size_t parts) {
  std::size_t start = path.size();
  for (std::size_t i = 0; i < parts && start != std::string_view::npos && start > 0; ++i) {
    start = path.find_last_of("/\\", start - 1);
  }
  return start == std::string_view::npos || start == path.size() ? path : path.substr(start + 1);
}

// `name` followed by " (TAG)" within the field, the tag's end kept when it must be cut, since
// file names that differ mostly differ there.
NameField taggedName(std::string_view name, std::string_view utf8Tag) {
  std::string tag = utf8ToCp437(utf8Tag);
  if (tag.size() > TAG_WIDTH) tag = tag.substr(tag.size() - TAG_WIDTH);
  const std::size_t room = NAME_WIDTH - tag.size() - 3;
  return fixedField<NAME_WIDTH>(trimmed(name.substr(0, room)) + " (" + tag + ")");
}

// Entries of one name show where each comes from: the last part of its source, or as many
// parts as it takes to tell them apart.
void tagAlike(const std::string& name, const std::vector<PlanEntry*>& alike) {
  std::set<std::string_view> tags;
  for (std::size_t parts = 1; tags.size() < alike.size() && parts <= MAX_TAG_PARTS; ++parts) {
    tags.clear();
    for (const PlanEntry* entry : alike) tags.insert(lastParts(entry->source, parts));
    if (tags.size() < alike.size() && parts < MAX_TAG_PARTS) continue;
    for (PlanEntry* entry : alike) {
      entry->name = taggedName(name, lastParts(entry->source, parts));
      entry->firstName = entry->lastName = trimmed(fieldText(entry->name));
    }
  }
}

bool equalButForCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Tags the entries of one list, sorted by name, that share a name; true when it tagged any, as
// the list must then be sorted again. Sorted, names alike but for case stand together, and among
// them the ones that are the same.
bool tellApart(std::vector<PlanEntry>& entries) {
  bool tagged = false;
  for (std::size_t start = 0, end = 0; start < entries.size(); start = end) {
    end = start + 1;
    while (end < entries.size() &&
           equalButForCase(entries[end].firstName, entries[start].firstName)) {
      ++end;
    }
    if (end - start < 2) continue;
    std::map<std::string, std::vector<PlanEntry*>> byName;
    for (std::size_t i = start; i < end; ++i) byName[entries[i].firstName].push_back(&entries[i]);
    for (const auto& [name, alike] : byName) {
      if (alike.size() < 2) continue;
      tagAlike(name, alike);
      tagged = true;
    }
  }
  return tagged;
}

NameField archiveCategoryName(std::string_view archivePath) {
  std::string_view base = archivePath.substr(archivePath.find_last_of('/') + 1);
  if (base.size() > 4) base.remove_suffix(4);  // ".zip", in any case
  return fixedField<NAME_WIDTH>(utf8ToCp437(base));
}

// "Imported YYYY-MM-DD", numbered from the second one the main category would list.
std::string defaultName(const CatalogueSnapshot& catalogue) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "Imported %Y-%m-%d", &local);
  std::set<std::string> listed;
  for (const std::int32_t record : catalogue.linksByCategory[0]) {
    listed.insert(foldCase(trimmedText(catalogue.link(record).name)));
  }
  std::string name = text;
  for (int number = 2; listed.contains(foldCase(name)); ++number) {
    name = std::string(text) + " (" + std::to_string(number) + ")";
  }
  return name;
}

// How many of `worlds` (taken in name order) one import could still add.
std::size_t worldsThatFit(std::vector<FoundWorld> worlds, std::string_view name,
                          const CatalogueSnapshot& catalogue) {
  sortByName(worlds);
  std::size_t low = 0;
  std::size_t high = worlds.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    const std::vector<FoundWorld> some(worlds.begin(), worlds.begin() + static_cast<long>(middle));
    Layout layout;
    const PlanEntry plan = planImport(some, name);
    layOut(plan, layout);
    if (Room::after(catalogue, layout.categories.size()).fits(layout)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

void printPlan(std::ostream& out, const PlanEntry& category, std::size_t depth,
               std::int32_t& nextCategory) {
  for (const PlanEntry& entry : category.entries) {
    if (entry.isCategory()) {
      printTreeLine(out, depth, fieldText(entry.name), "%c" + std::to_string(nextCategory++));
      printPlan(out, entry, depth + 1, nextCategory);
    } else {
      printTreeLine(out, depth, fieldText(entry.name), entry.address);
    }
  }
}

std::size_t countWorlds(const PlanEntry& category) {
  std::size_t worlds = 0;
  for (const PlanEntry& entry : category.entries) {
    worlds += entry.isCategory() ? countWorlds(entry) : 1;
  }
  return worlds;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  void update(std::size_t scanned, std::size_t total, std::size_t worlds) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (scanned != total && now - last_ < PROGRESS_INTERVAL) return;
    last_ = now;
    // In one piece: a message fitted to the terminal passes a redrawn line on only whole.
    err_ << "\r\x1b[Kscanned " + std::to_string(scanned) + " of " + std::to_string(total) +
                " files, " + plural(worlds, "world", "worlds") + " found"
         << std::flush;
    drawn_ = true;
  }
  void clear() {
    if (drawn_) err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::string skipSummary(const std::vector<Skip>& skips) {
  std::string summary = "skipped " + std::to_string(skips.size());
  std::map<std::string_view, std::size_t> byLabel;
  for (const Skip& skip : skips) ++byLabel[skipReasonLabel(skip.reason)];
  std::string separator = " (";
  for (const auto& [label, count] : byLabel) {
    summary += separator + std::to_string(count) + " " + std::string(label);
    separator = ", ";
  }
  if (!byLabel.empty()) summary += ")";
  return summary;
}

void reportSkips(std::ostream& err, const std::vector<Skip>& skips) {
  for (const Skip& skip : skips) {
    err << "kelvora-catalogue: skipped " << shownPath(skip.file) << ": "
        << skipReasonText(skip.reason);
    if (!skip.detail.empty()) err << ": " << skip.detail;
    err << '\n';
  }
}

}  // namespace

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

PlanEntry planImport(const std::vector<FoundWorld>& worlds, std::string_view name) {
  std::map<std::string, std::vector<const FoundWorld*>> byArchive;
  std::vector<PlanEntry> entries;
  for (const FoundWorld& world : worlds) {
    if (world.archive.empty()) {
      entries.push_back(worldEntry(world, false));
    } else {
      byArchive[world.archive].push_back(&world);
    }
  }
  for (const auto& [archive, members] : byArchive) {
    if (members.size() == 1) {
      entries.push_back(worldEntry(*members.front(), false));
      continue;
    }
    std::vector<PlanEntry> inside;
    for (const FoundWorld* world : members) inside.push_back(worldEntry(*world, true));
    sortByName(inside);
    if (tellApart(inside)) sortByName(inside);
    PlanEntry category = categoryEntry(archiveCategoryName(archive), fitToList(std::move(inside)));
    category.firstName = category.lastName = trimmed(fieldText(category.name));
    category.source = archive;
    entries.push_back(std::move(category));
  }
  sortByName(entries);
  if (tellApart(entries)) sortByName(entries);
  PlanEntry top;
  top.name = fixedField<NAME_WIDTH>(utf8ToCp437(name));
  top.entries = fitToList(std::move(entries));
  return top;
}

int runImport(const std::string& catalogueDirectory, const ImportOptions& options,
              std::ostream& out, std::ostream& err) {
  const std::vector<std::string> roots = relativeRoots(catalogueDirectory, options.paths);

  // Dry runs neither create nor lock: they change nothing.
  std::optional<CatalogueFiles> files;
  if (!options.dryRun) files.emplace(catalogueDirectory);
  const CatalogueSnapshot catalogue =
      files ? files->snapshot() : readCatalogue(openDirectory(catalogueDirectory).get());

  ProgressLine progress(err, options.showProgress);
  AliasFolder aliases(catalogueDirectory);
  for (const LinkRecord& link : catalogue.links) aliases.reserve(trimmedText(link.address));
  ScanReport report = scanCollection(
      catalogueDirectory, roots,
      [&](std::size_t scanned, std::size_t total, std::size_t worlds) {
        progress.update(scanned, total, worlds);
      },
      aliases);
  progress.clear();
  const std::string name = options.name.empty() ? defaultName(catalogue) : options.name;

  const Triage triage = triageWorlds(catalogueDirectory, catalogue, report);
  const std::vector<FoundWorld>& fresh = triage.fresh;
  reportSkips(err, report.skips);
  const std::string tail = plural(triage.alreadyCatalogued, "world", "worlds") +
                           " already catalogued; " + skipSummary(report.skips);
  if (fresh.empty()) {
    out << fitted("Nothing to add: " + tail, options.summaryColumns) << '\n';
    return 0;
  }

  const PlanEntry plan = planImport(fresh, name);
  Layout layout;
  layOut(plan, layout);
  const Room room = Room::after(catalogue, layout.categories.size());
  if (catalogue.linksByCategory[0].size() >= LIST_CAPACITY) {
    err << "kelvora-catalogue: the main category lists " << LIST_CAPACITY
        << " links already, so the link to the import would not show; nothing was written\n";
    return 1;
  }
  if (!room.fits(layout)) {
    err << "kelvora-catalogue: " << fresh.size() << " new worlds need records past "
        << LAST_LISTABLE_RECORD << ", which no list can show; "
        << worldsThatFit(fresh, name, catalogue)
        << " would fit in this catalogue; nothing was written\n";
    return 1;
  }
  const std::string added = plural(countWorlds(plan), "world", "worlds") + " in " +
                            plural(layout.categories.size(), "new category", "new categories");
  if (options.dryRun) {
    std::int32_t next = room.firstCategory + 1;
    printTreeLine(out, 0, fieldText(plan.name), "%c" + std::to_string(room.firstCategory));
    printPlan(out, plan, 1, next);
    out << fitted("Would add " + added + "; " + tail, options.summaryColumns) << '\n';
    return 0;
  }
  std::set<std::string> used;
  for (const FoundWorld& world : fresh) {
    if (!world.alias.empty()) used.insert(world.alias);
  }
  // Before any link names them; left behind by a failure, they are found again next time.
  aliases.make(used);
  files->writeOrRollBack([&] { writePlan(*files, plan, layout, room); });
  out << fitted("Added " + added + "; " + tail, options.summaryColumns) << '\n';
  return 0;
}

}  // namespace kelvora
