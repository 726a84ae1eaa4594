#include "tool/import/plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "format/address.h"
#include "format/cp437.h"
#include "format/listing.h"

namespace kelvora {

namespace {

// Each side of a range's name, when "first - last" would not fit, so that both still show.
constexpr std::size_t RANGE_SIDE_WIDTH = (NAME_WIDTH - 3) / 2;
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

}  // namespace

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

}  // namespace kelvora
