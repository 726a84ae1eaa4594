// kelvora-catalogue tree and find: the catalogue as the program can reach it.
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/cp437.h"
#include "tool/commands.h"
#include "tool/tree_format.h"

namespace kelvora {

namespace {

// Both kinds carry a category number in the target, which printJson uses alike.
bool entersCategory(const LinkTarget& target) {
  return target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber;
}

// A category gets a note only when the walk has listed it before, telling the reader why no links
// follow it here.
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
    // The path leaves out the main category, so its own links are printed at depth 0 and those of
    // a category in it at depth 1.
    printTreeLine(out, step.path->size(), fieldText(step.link->name), fieldText(step.link->address),
                  noteFor(step));
  });
}

// The links start as an explicit empty array, so a category without links prints as [] and not
// null.
nlohmann::json categoryObject(const CatalogueSnapshot& catalogue, int number) {
  return {{"number", number},
          {"name", cp437ToUtf8(catalogue.categoryName(number))},
          {"links", nlohmann::json::array()}};
}

void printJson(const CatalogueSnapshot& catalogue, std::ostream& out) {
  nlohmann::json root = categoryObject(catalogue, 0);
  // The links array of each category open along the walk's path; only the deepest grows, so
  // the arrays above it, which hold these, never move.
  std::vector<nlohmann::json*> open{&root["links"]};
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    // Drops the arrays of categories the walk has left. After a main link opens a category, two
    // arrays are open; its links have a path of 1 and keep both, and the next main link, with a
    // path of 0, cuts back to one. This relies on the walk listing a category's links right after
    // the link that opens it: growing here would add null pointers.
    open.resize(step.path->size() + 1);
    // Texts are converted because dump() throws on strings that are not valid UTF-8. The category
    // stays null for a link that enters none, is a bare number for one already shown, and an
    // object where it is first opened.
    nlohmann::json link = {{"record", step.record},
                           {"name", cp437ToUtf8(trimmedText(step.link->name))},
                           {"address", cp437ToUtf8(trimmedText(step.link->address))},
                           {"category", nullptr}};
    const bool opens = entersCategory(step.target) && !step.shownBefore;
    if (entersCategory(step.target) && step.shownBefore) link["category"] = step.target.category;
    if (opens) link["category"] = categoryObject(catalogue, step.target.category);
    nlohmann::json& added = open.back()->emplace_back(std::move(link));
    // The pointer is taken from the element inside the array, not from `link`, which was moved
    // from and ends with this step.
    if (opens) open.push_back(&added["category"]["links"]);
  });
  out << root.dump(2) << '\n';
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
  // The search runs in CP437, the encoding of the stored names, so the wanted text is converted
  // and folded once and compared with each folded name.
  const std::string wanted = foldCase(utf8ToCp437(text));
  bool found = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    const std::string_view name = trimmedText(step.link->name);
    // Only names are searched, not addresses. An empty text is found in every name and so lists
    // every link the walk reaches.
    if (foldCase(name).find(wanted) == std::string::npos) return;
    found = true;
    std::string path(MAIN_CATEGORY_NAME);
    for (const std::string_view outer : *step.path) path += " > " + cp437ToUtf8(outer);
    out << path << " > " << cp437ToUtf8(name) << "  "
        << cp437ToUtf8(trimmedText(step.link->address)) << '\n';
  });
  // As with grep, the result is 1 when nothing matched, so a script can tell.
  return found ? 0 : 1;
}

}  // namespace kelvora
