#include "tool/import/plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "format/address.h"
#include "format/cp437.h"
#include "format/listing.h"

namespace kelvora {

namespace {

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

// How much of `name` tells it from `other`, without regard to case: up to and including the
// first byte in which they differ.
std::size_t tellingLength(std::string_view name, std::string_view other) {
  const std::string a = foldCase(name);
  const std::string b = foldCase(other);
  std::size_t length = 0;
  while (length < a.size() && length < b.size() && a[length] == b[length]) ++length;
  return std::min(length + 1, name.size());
}

// The first `length` bytes of `name`, a run of digits whole, since "Game 1" would read as a name
// before "Game 9" where "Game 10" is meant, and never ending in a blank.
std::string rangeSide(std::string_view name, std::size_t length) {
  length = std::min(length, name.size());
  while (length > 0 && length < name.size() &&
         ((isDigit(name[length - 1]) && isDigit(name[length])) || name[length - 1] == ' ')) {
    ++length;
  }
  std::string side(name.substr(0, length));
  // An index letter, as on a dictionary's spine: names sort without regard to case.
  if (side.size() == 1 && side[0] >= 'a' && side[0] <= 'z')
    side[0] = static_cast<char>(side[0] - 'a' + 'A');
  return side;
}

}  // namespace

NameField rangeName(std::string_view first, std::string_view last, std::string_view before,
                    std::string_view after) {
  std::size_t length = tellingLength(first, last);
  if (!before.empty()) length = std::max(length, tellingLength(first, before));
  if (!after.empty()) length = std::max(length, tellingLength(last, after));
  const std::string from = rangeSide(first, length);
  const std::string to = rangeSide(last, length);
  const bool words = (from + to).find_first_of(" -") != std::string::npos;
  const std::string_view between = words ? " - " : "-";
  std::string name = from + std::string(between) + to;
  if (name.size() > NAME_WIDTH) {
    const std::size_t room = NAME_WIDTH - between.size();
    const std::size_t half = room / 2;
    std::size_t fromWidth = half;
    if (from.size() < half) fromWidth = from.size();
    if (to.size() < room - half) fromWidth = room - to.size();
    const std::string shownFrom = cutAtWord(from, fromWidth);
    name = shownFrom + std::string(between) + cutAtWord(to, room - shownFrom.size());
  }
  return fixedField<NAME_WIDTH>(name);
}

namespace {

// Splits sorted entries into as few ranges as hold them, of sizes that differ by one at most,
// and again over the ranges while there are too many of them to list.
std::vector<PlanEntry> fitToList(std::vector<PlanEntry> entries) {
  while (entries.size() > LIST_CAPACITY) {
    const std::size_t groups = (entries.size() + LIST_CAPACITY - 1) / LIST_CAPACITY;
    std::vector<std::size_t> starts{0};
    for (std::size_t g = 0; g < groups; ++g) {
      starts.push_back(starts.back() + entries.size() / groups +
                       (g < entries.size() % groups ? 1 : 0));
    }
    // Named before any entry moves: a range's name reads its neighbours' names.
    std::vector<NameField> names;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::string_view before =
          g > 0 ? std::string_view(entries[starts[g] - 1].lastName) : std::string_view();
      const std::string_view after =
          g + 1 < groups ? std::string_view(entries[starts[g + 1]].firstName) : std::string_view();
      names.push_back(rangeName(entries[starts[g]].firstName, entries[starts[g + 1] - 1].lastName,
                                before, after));
    }
    std::vector<PlanEntry> ranges;
    for (std::size_t g = 0; g < groups; ++g) {
      std::vector<PlanEntry> group(
          std::make_move_iterator(entries.begin() + static_cast<long>(starts[g])),
          std::make_move_iterator(entries.begin() + static_cast<long>(starts[g + 1])));
      ranges.push_back(categoryEntry(names[g], std::move(group)));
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

constexpr std::string_view CUT_MARK = "...";

// Where a tag too long for the field is cut: its start kept, where a folder begins to differ
// from its neighbours' folders; its end, where the part that tells it apart stands (the file's
// name, or the folder below the parts it shares with some), from a whole part where one fits;
// or both, for tags whose ends alone would meet.
enum class TagCut { KeepStart, KeepEnd, KeepBoth };

std::string cutTag(const std::string& tag, std::size_t most, TagCut cut) {
  if (tag.size() <= most) return tag;
  if (cut == TagCut::KeepStart) return trimmed(std::string_view(tag).substr(0, most));
  const std::size_t room = most - CUT_MARK.size();
  std::size_t tail = room;
  if (cut == TagCut::KeepBoth) {
    const std::size_t slash = tag.rfind('/');
    tail = std::min(room / 2, slash == std::string::npos ? room : tag.size() - slash);
  }
  std::string_view end = std::string_view(tag).substr(tag.size() - tail);
  if (cut == TagCut::KeepEnd) {
    if (const auto slash = end.find('/'); slash != std::string_view::npos) end = end.substr(slash);
  }
  return std::string(tag.substr(0, room - tail)) + std::string(CUT_MARK) + std::string(end);
}

// `name` followed by " (TAG)" within the field, the name keeping enough of itself to be read.
NameField taggedName(std::string_view name, std::string_view utf8Tag, TagCut cut) {
  const std::string tag = utf8ToCp437(utf8Tag);
  std::string shown = trimmed(name);
  if (shown.size() + tag.size() + 3 > NAME_WIDTH) {
    const std::size_t tagRoom = NAME_WIDTH - 3 - MIN_TAGGED_NAME;
    shown = cutAtWord(shown, tag.size() >= tagRoom ? MIN_TAGGED_NAME : NAME_WIDTH - 3 - tag.size());
  }
  return fixedField<NAME_WIDTH>(shown + " (" + cutTag(tag, NAME_WIDTH - 3 - shown.size(), cut) +
                                ")");
}

// Entries of one name, or of names alike but for case, show where each comes from: the parts
// of its source in which the sources differ, from the first folder that differs, as few as tell
// it from the others; parts that all share are left out. Copies of one collection
// ("set1/games/TOWN.ZZT", "set2/games/TOWN.ZZT") show "set1" and "set2", files of one folder
// their file names, and both at once "set1/B0.ZZT".
void tagAlike(const std::vector<PlanEntry*>& alike) {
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
  std::vector<std::string> tags;
  std::vector<TagCut> cuts;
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
    tags.push_back(joinedParts(telling[i], 0, count));
    const bool oneFile = count == 1 && telling[i].front().data() == parts[i].back().data();
    cuts.push_back(count > 1 || oneFile ? TagCut::KeepEnd : TagCut::KeepStart);
  }
  std::vector<NameField> names;
  for (std::size_t i = 0; i < alike.size(); ++i) {
    names.push_back(taggedName(alike[i]->firstName, tags[i], cuts[i]));
  }
  // Cut tags can meet ("first set/B0.ZZT" and "second set/B0.ZZT" both ".../B0.ZZT"): those keep
  // both ends.
  for (std::size_t i = 0; i < alike.size(); ++i) {
    const bool met = std::count(names.begin(), names.end(), names[i]) > 1;
    alike[i]->name = met ? taggedName(alike[i]->firstName, tags[i], TagCut::KeepBoth) : names[i];
  }
}

// Tags the entries of one list, sorted by name, whose names are alike but for case (the same
// among them); true when it tagged any, as the list must then be sorted again. Sorted, such
// names stand together, whatever their case.
bool tellApart(std::vector<PlanEntry>& entries) {
  bool tagged = false;
  for (std::size_t start = 0, end = 0; start < entries.size(); start = end) {
    const std::string folded = foldCase(entries[start].firstName);
    end = start + 1;
    while (end < entries.size() && foldCase(entries[end].firstName) == folded) ++end;
    if (end - start < 2) continue;
    std::vector<PlanEntry*> alike;
    for (std::size_t i = start; i < end; ++i) alike.push_back(&entries[i]);
    tagAlike(alike);
    tagged = true;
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
