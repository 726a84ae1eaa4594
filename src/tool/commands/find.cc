// kelvora-catalogue find: the world and category links whose name or file names hold a text.
#include <ostream>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/commands.h"

namespace kelvora {

namespace {

// What find compares with the text of a world link's address: the names of its files, not the
// "%z" that marks an archive.
std::string_view searchedAddress(const WalkStep& step) {
  if (step.target.kind != LinkKind::World) return {};
  std::string_view address = trimmedText(step.link->address);
  if (address.starts_with(ZIPPED_WORLD)) address.remove_prefix(ZIPPED_WORLD.size());
  return address;
}

std::string_view matchNote(bool byName, bool byAddress) {
  if (byName && byAddress) return "in the name and the address";
  return byName ? "in the name" : "in the address";
}

}  // namespace

int runFind(const CatalogueSnapshot& catalogue, const std::string& text, std::ostream& out) {
  // Names are code page 437; addresses are file names, the same UTF-8 as the text typed.
  const std::string wantedName = foldCase(utf8ToCp437(text));
  const std::string wantedAddress = foldCase(text);
  bool found = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    const std::string_view name = trimmedText(step.link->name);
    const bool byName = foldCase(name).find(wantedName) != std::string::npos;
    const std::string_view address = searchedAddress(step);
    const bool byAddress =
        !address.empty() && foldCase(address).find(wantedAddress) != std::string::npos;
    if (!byName && !byAddress) return;
    found = true;
    std::string path(MAIN_CATEGORY_NAME);
    for (const std::string_view outer : *step.path) path += " > " + cp437ToUtf8(outer);
    out << path << " > " << cp437ToUtf8(name) << "  " << shownPath(trimmedText(step.link->address))
        << "  (" << matchNote(byName, byAddress) << ")\n";
  });
  return found ? 0 : 1;
}

}  // namespace kelvora
