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
// How much of a name a tag telling it apart leaves at least, when the tag must be cut.
constexpr std::size_t MIN_TAGGED_NAME = 10;

std::string trimmed(std::string_view text) {
  return std::string(withoutTrailingBlanks(text));
}

// At most `width` bytes of `text`, cut after a whole word when one ends in its second half.
std::string cutAtWord(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  std::string_view cut = text.substr(0, width);
  if (text[width] != ' ') {
    const std::size_t blank = cut.rfind(' ');
    if (blank != std::string_view::npos && blank > width / 2) cut = cut.substr(0, blank);
  }
  return trimmed(cut);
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

// From the worlds' own names, without the tags that tell alike ones apart; a side cut only
// when both do not fit whole, and the shorter one then kept whole.
NameField rangeName(std::string_view first, std::string_view last) {
  std::string name = std::string(first) + " - " + std::string(last);
  if (name.size() > NAME_WIDTH) {
    const std::size_t room = NAME_WIDTH - 3;
    std::size_t firstWidth = RANGE_SIDE_WIDTH;
    if (first.size() < RANGE_SIDE_WIDTH) firstWidth = first.size();
    if (last.size() < room - RANGE_SIDE_WIDTH) firstWidth = room - last.size();
    const std::string shownFirst = cutAtWord(first, firstWidth);
    name = shownFirst + " - " + cutAtWord(last, room - shownFirst.size());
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

// The parts of a path, between "/" or "\\" (a DOS folder in an archive).
std::vector<std::string_view> pathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string joinedParts(const std::vector<std::string_view>& parts, std::size_t from,
                        std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < std::min(parts.size(), from + count); ++i) {
    if (i > from) text += '/';
    text += parts[i];
  }
  return text;
}

// `name` followed by " (TAG)" within the field. The name keeps enough of itself to be read; a
// tag cut to fit keeps the folder it begins with, where its paths differ, or the end of a file
// name, where file names that differ mostly differ.
NameField taggedName(std::string_view name, std::string_view utf8Tag, bool oneFile) {
  std::string tag = utf8ToCp437(utf8Tag);
  std::string shown = trimmed(name);
  if (shown.size() + tag.size() + 3 > NAME_WIDTH) {
    const std::size_t tagRoom = NAME_WIDTH - 3 - MIN_TAGGED_NAME;
    shown = cutAtWord(shown, tag.size() >= tagRoom ? MIN_TAGGED_NAME : NAME_WIDTH - 3 - tag.size());
  }
  const std::size_t most = NAME_WIDTH - 3 - shown.size();
  if (tag.size() > most)
    tag = oneFile ? tag.substr(tag.size() - most) : trimmed(tag.substr(0, most));
  return fixedField<NAME_WIDTH>(shown + " (" + tag + ")");
}

// Entries of one name show where each comes from: the parts of its source in which the sources
// differ, from the first folder that differs, as few as tell it from the others; parts that all
// share are left out. Copies of one collection ("set1/games/TOWN.ZZT", "set2/games/TOWN.ZZT")
// show "set1" and "set2", files of one folder their file names, and both at once
// "set1/B0.ZZT".
void tagAlike(const std::string& name, const std::vector<PlanEntry*>& alike) {
  std::vector<std::vector<std::string_view>> parts;
  for (const PlanEntry* entry : alike) parts.push_back(pathParts(entry->source));
  const auto differsAt = [&](std::size_t i, std::size_t at) {
    return std::any_of(parts.begin(), parts.end(), [&](const auto& other) {
      return at >= other.size() || other[at] != parts[i][at];
    });
  };
  // Each entry's telling parts, in order; the last part when none differs (sources alike but for
  // case, say).
  std::vector<std::vector<std::string_view>> telling(alike.size());
  for (std::size_t i = 0; i < alike.size(); ++i) {
    for (std::size_t at = 0; at < parts[i].size(); ++at) {
      if (differsAt(i, at)) telling[i].push_back(parts[i][at]);
    }
    if (telling[i].empty()) telling[i].push_back(parts[i].back());
  }
  for (std::size_t i = 0; i < alike.size(); ++i) {
    std::size_t count = 1;
    for (; count < telling[i].size(); ++count) {
      const std::string mine = joinedParts(telling[i], 0, count);
      bool shared = false;
      for (std::size_t j = 0; j < alike.size() && !shared; ++j) {
        shared = j != i && joinedParts(telling[j], 0, count) == mine;
      }
      if (!shared) break;
    }
    const bool oneFile = count == 1 && telling[i].front().data() == parts[i].back().data();
    alike[i]->name = taggedName(name, joinedParts(telling[i], 0, count), oneFile);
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
