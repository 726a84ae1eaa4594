// kelvora-catalogue tree and find: the catalogue as the program can reach it.
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/commands/commands.h"
#include "tool/catalogue/shown_text.h"

namespace kelvora {

namespace {

bool entersCategory(const LinkTarget& target) {
  return target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber;
}

std::string_view noteFor(const WalkStep& step) {
  switch (step.target.kind) {
    case LinkKind::World:
      return {};
    case LinkKind::Category:
    case LinkKind::NotANumber:
      return step.shownBefore ? "shown above" : "";
    case LinkKind::Negative:
    case LinkKind::PastLast:
      return "no such category";
    case LinkKind::Fractional:
      return "lists nothing";
  }
  return {};
}

void printText(const CatalogueSnapshot& catalogue, std::ostream& out) {
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    printTreeLine(out, step.path->size(), fieldText(step.link->name), fieldText(step.link->address),
                  noteFor(step));
  });
}

// The bytes of a text, as numbers, beside a text that does not give them back exactly.
void addBytesWhenInexact(nlohmann::json& object, const char* field, std::string_view bytes,
                         bool exact) {
  if (exact) return;
  nlohmann::json& list = object[field] = nlohmann::json::array();
  for (const char c : bytes) list.push_back(static_cast<unsigned char>(c));
}

// A name's glyphs give its bytes back but for byte 0, drawn as a blank.
void addName(nlohmann::json& object, std::string_view name) {
  object["name"] = cp437ToUtf8(name);
  addBytesWhenInexact(object, "nameBytes", name, utf8ToCp437(cp437ToUtf8(name)) == name);
}

nlohmann::json categoryObject(const CatalogueSnapshot& catalogue, int number) {
  nlohmann::json category = {{"number", number}};
  addName(category, catalogue.categoryName(number));
  category["links"] = nlohmann::json::array();
  return category;
}

void printJson(const CatalogueSnapshot& catalogue, std::ostream& out) {
  nlohmann::json root = categoryObject(catalogue, 0);
  // The links array of each category open along the walk's path; only the deepest grows, so
  // the arrays above it, which hold these, never move.
  std::vector<nlohmann::json*> open{&root["links"]};
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    open.resize(step.path->size() + 1);
    const std::string_view address = trimmedText(step.link->address);
    nlohmann::json link = {{"record", step.record}};
    addName(link, trimmedText(step.link->name));
    link["address"] = shownPath(address);
    addBytesWhenInexact(link, "addressBytes", address, shownExactly(address));
    link["category"] = nullptr;
    const bool opens = entersCategory(step.target) && !step.shownBefore;
    if (entersCategory(step.target) && step.shownBefore) link["category"] = step.target.category;
    if (opens) link["category"] = categoryObject(catalogue, step.target.category);
    nlohmann::json& added = open.back()->emplace_back(std::move(link));
    if (opens) open.push_back(&added["category"]["links"]);
  });
  out << root.dump(2) << '\n';
}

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

int runTree(const CatalogueSnapshot& catalogue, bool json, std::ostream& out) {
  if (json) {
    printJson(catalogue, out);
  } else {
    printText(catalogue, out);
  }
  return 0;
}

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
