/*
 * Turns what a user typed into one world address, or into the list of worlds it could mean.
 * typedWorldAddress reads the catalogue, finds out whether the text names a file, and prints the
 * candidates when there are several. typedWorld looks for the text among the addresses first, then
 * compares it with link names in stages. Names are compared as code page 437 text, addresses in
 * the bytes that were typed.
 */
#include "tool/catalogue/typed_world.h"

#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "format/cp437.h"
#include "format/records.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"

namespace kelvora {

namespace {

// More would scroll the message off the screen; the rest are told as a count.
constexpr std::size_t MOST_ALIKE_SHOWN = 12;

struct NamedLink {
  std::int32_t record = 0;
  std::string name;  // code page 437, trailing blanks cut
  std::string folded;
};

// One link per world, the first the walk meets, as the lists show them.
std::vector<NamedLink> worldLinks(const CatalogueSnapshot& catalogue) {
  std::vector<NamedLink> links;
  std::unordered_set<std::string> addresses;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    // insert reports false for an address already met, so the later link is dropped. The key is
    // folded: "TOWN.ZZT" and "town.zzt" are one world.
    if (!addresses.insert(foldCase(trimmedText(step.link->address))).second) return;
    const std::string name(trimmedText(step.link->name));
    links.push_back({step.record, name, foldCase(name)});
  });
  return links;
}

// For a world in an archive it is the archive that must exist; whether it holds the entry is not
// looked at.
bool namesFile(const std::string& catalogueDirectory, std::string_view typed) {
  // Checked before fixedField, as longer text does not fit an address field.
  if (typed.size() > ADDRESS_WIDTH) return false;
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(typed));
  if (launch.refusal) return false;
  return resolveWorldPath(catalogueDirectory,
                          launch.archive.empty() ? launch.world : launch.archive)
      .has_value();
}

}  // namespace

// `address` must come without trailing blanks, since the stored one is trimmed before the
// comparison. The walk has no early end, so after a match the remaining steps just skip the
// comparison.
bool holdsWorldAddress(const CatalogueSnapshot& catalogue, std::string_view address) {
  const std::string wanted = foldCase(address);
  bool found = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    found = found || (step.target.kind == LinkKind::World &&
                      foldCase(trimmedText(step.link->address)) == wanted);
  });
  return found;
}

TypedWorld typedWorld(const CatalogueSnapshot& catalogue, std::string_view typed, bool isFile) {
  const std::string_view trimmed = withoutTrailingBlanks(typed);
  // Blank text must stop here, as an empty prefix begins every name. An address that matches is
  // returned as typed, not in the case the link stores.
  if (trimmed.empty() || holdsWorldAddress(catalogue, trimmed)) return {std::string(typed), {}};
  const std::vector<NamedLink> links = worldLinks(catalogue);
  // Link names are held in code page 437, so the typed UTF-8 is converted before the two can be
  // compared.
  const std::string name = utf8ToCp437(trimmed);
  const std::string folded = foldCase(name);
  using Match = bool (*)(const NamedLink&, const std::string&, const std::string&);
  // These lambdas capture nothing, so each converts to the one function pointer type; each ignores
  // the argument it does not need.
  const Match exact = [](const NamedLink& l, const std::string& n, const std::string&) {
    return l.name == n;
  };
  const Match exactButCase = [](const NamedLink& l, const std::string&, const std::string& f) {
    return l.folded == f;
  };
  const Match prefix = [](const NamedLink& l, const std::string& n, const std::string&) {
    return l.name.starts_with(n);
  };
  const Match prefixButCase = [](const NamedLink& l, const std::string&, const std::string& f) {
    return l.folded.starts_with(f);
  };
  // The order is the rule: strict tests stand before loose ones. A name that is also a file drops
  // the prefix tests, so that it is not taken for the start of some link's name.
  const std::vector<Match> matches =
      isFile ? std::vector<Match>{exact, exactButCase}
             : std::vector<Match>{exact, exactButCase, prefix, prefixButCase};
  // With links "Town" and "Town 2", typing "Town" matches one exactly and gives its address,
  // though it begins both. Typing "tow" fails three tests, then the last finds both and returns
  // them as alike.
  for (const Match match : matches) {
    std::vector<std::int32_t> found;
    for (const NamedLink& link : links) {
      if (match(link, name, folded)) found.push_back(link.record);
    }
    if (found.size() == 1) {
      return {std::string(trimmedText(catalogue.link(found.front()).address)), {}};
    }
    // Several matches end the search, or a looser test could pick another world: "Town" typed
    // against "TOWN", "town" and "Town 2" would otherwise go on to the prefix test and give "Town
    // 2".
    if (!found.empty()) return {std::nullopt, found};
  }
  return {std::string(typed), {}};
}

std::optional<std::string> typedWorldAddress(const std::string& catalogueDirectory,
                                             std::string_view typed, std::ostream& err) {
  const OwnedFd directory = openDirectory(catalogueDirectory);
  if (!hasCatalogue(directory.get())) return std::string(typed);
  const CatalogueSnapshot catalogue = readCatalogue(directory.get());
  const TypedWorld world =
      typedWorld(catalogue, typed, namesFile(catalogueDirectory, withoutTrailingBlanks(typed)));
  if (world.address) return world.address;
  err << "kelvora-catalogue: \"" << shownCut(typed) << "\" names " << world.alike.size()
      << " worlds; give the address of the one you mean:\n";
  std::vector<std::vector<std::string>> rows;
  // The message above gives the full number, so 15 matches print as 12 rows and then "and 3 more".
  for (std::size_t i = 0; i < world.alike.size() && i < MOST_ALIKE_SHOWN; ++i) {
    const LinkRecord& link = catalogue.link(world.alike[i]);
    // The empty first cell indents the list under the message.
    rows.push_back({"", cp437ToUtf8(trimmedText(link.name)), shownCut(trimmedText(link.address))});
  }
  err << alignedRows(rows, peopleColumns(STDERR_FILENO), 1);
  if (world.alike.size() > MOST_ALIKE_SHOWN) {
    err << "  and " << world.alike.size() - MOST_ALIKE_SHOWN << " more (find lists them all)\n";
  }
  return std::nullopt;
}

}  // namespace kelvora
