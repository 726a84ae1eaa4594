/*
 * Frees the links of a category's tree, or a single link, after working out which categories
 * nothing else leads to. plannedRemoval turns the user's words into entry links and root
 * categories, asks what stays reachable without those entry links, and walks down from the roots
 * through the rest. runRemove prints that plan and, with --yes, writes it while holding the
 * catalogue. Planning changes nothing, so a dry run and a real one share the same path up to the
 * write.
 */
#include "tool/commands/remove.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/freed_links.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/subcommand.h"

namespace kelvora {

namespace {

constexpr int MAIN_CATEGORY = 0;

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Nothing but digits is taken: a sign, a blank or an empty text gives nullopt. The limit of nine
// digits keeps the value at 999999999 or less, so it cannot overflow here and fits the casts to 32
// bits that callers make.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

struct Removal {
  std::vector<std::int32_t> first;  // the links that lead into what goes
  std::set<int> categories;         // the categories nothing else reaches
  std::vector<std::int32_t> links;  // everything freed, `first` first
};

// The links of the main category named `name` but for case.
std::vector<std::int32_t> mainLinksNamed(const CatalogueSnapshot& catalogue,
                                         std::string_view name) {
  // The typed name goes from UTF-8 to code page 437 before case is folded, so that both sides are
  // compared in the same encoding.
  const std::string wanted = foldCase(utf8ToCp437(name));
  std::vector<std::int32_t> found;
  for (const std::int32_t record : catalogue.listedLinks(MAIN_CATEGORY)) {
    if (foldCase(trimmedText(catalogue.link(record).name)) == wanted) found.push_back(record);
  }
  return found;
}

// `what` is tried as a category address, then as a record number, then as a name, so a main
// category link whose name is all digits, up to nine of them, has to be given by its record. The
// result holds at least the entry links; its categories may be empty, as when the link leads to a
// world.
Removal plannedRemoval(const CatalogueSnapshot& catalogue, const std::string& what) {
  const double count = catalogue.categoryCount();
  Removal removal;
  std::vector<int> roots;
  if (what.starts_with(CATEGORY_LINK)) {
    const auto number = wholeNumber(std::string_view(what).substr(CATEGORY_LINK.size()));
    if (!number || *number > static_cast<std::int64_t>(catalogue.categories.size())) {
      throw Failure("no such category: " + shownCut(what));
    }
    if (*number == MAIN_CATEGORY) throw Failure("the main category cannot be removed");
    roots.push_back(static_cast<int>(*number));
    // Every link record is looked at, not just those of reachable categories, since each one that
    // leads to this category would be left pointing into the freed tree. A negative category marks
    // a slot not in use. Records count from 1, hence i + 1.
    for (std::size_t i = 0; i < catalogue.links.size(); ++i) {
      const LinkRecord& link = catalogue.links[i];
      const LinkTarget target = linkTarget(fieldText(link.address), count);
      if (link.category >= 0 && target.kind == LinkKind::Category && target.category == *number) {
        removal.first.push_back(static_cast<std::int32_t>(i + 1));
      }
    }
  } else {
    std::int32_t record = 0;
    if (const auto number = wholeNumber(what)) {
      // The range is tested first, because the lookup of the record's category after it relies on
      // a valid number.
      if (*number < 1 || *number > static_cast<std::int64_t>(catalogue.links.size()) ||
          catalogue.link(static_cast<std::int32_t>(*number)).category < 0) {
        throw Failure("no link in record " + what + " of " + LINK_FILE);
      }
      record = static_cast<std::int32_t>(*number);
    } else {
      const std::vector<std::int32_t> named = mainLinksNamed(catalogue, what);
      if (named.empty()) throw Failure("the main category lists no link named " + shownCut(what));
      // Names need not be unique in a category, so with two matches the user has to choose by
      // record number; picking the first could free the wrong tree.
      if (named.size() > 1) {
        throw Failure("the main category lists " + std::to_string(named.size()) + " links named " +
                      shownCut(what) + "; give the record's number");
      }
      record = named.front();
    }
    removal.first.push_back(record);
    const LinkTarget target = linkTarget(fieldText(catalogue.link(record).address), count);
    // A link to the main category, or to something other than a category, adds no root: that link
    // alone is freed.
    if (target.kind == LinkKind::Category && target.category != MAIN_CATEGORY) {
      roots.push_back(target.category);
    }
  }
  // What still reaches a category once the links that lead into the tree are gone keeps it.
  const std::set<std::int32_t> passedOver(removal.first.begin(), removal.first.end());
  // Example: category 5 is entered by record 7, which is to go, and also by record 12 in a
  // category that stays. With record 7 passed over, 5 is still reached through 12, so it is kept
  // and nothing below it is freed on account of record 7.
  const std::set<int> kept = reachedCategories(catalogue, passedOver);
  std::vector<int> open;
  for (const int root : roots) {
    if (!kept.contains(root) && removal.categories.insert(root).second) open.push_back(root);
  }
  // A category is opened only when its insertion into the set is new, so links that loop back, as
  // from a child to its parent, cannot keep the walk going.
  while (!open.empty()) {
    const int category = open.back();
    open.pop_back();
    for (const std::int32_t record : catalogue.listedLinks(category)) {
      const LinkTarget target = linkTarget(fieldText(catalogue.link(record).address), count);
      // A category link whose number cannot be read is followed as well, to the category
      // linkTarget gives for it.
      const bool enters = target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber;
      if (enters && !kept.contains(target.category) &&
          removal.categories.insert(target.category).second) {
        open.push_back(target.category);
      }
    }
  }
  removal.links = removal.first;
  for (std::size_t i = 0; i < catalogue.links.size(); ++i) {
    const auto record = static_cast<std::int32_t>(i + 1);
    // An entry link may itself lie in a category that goes, as a link back to the root does. The
    // search keeps it from being listed twice. With entry link 9 and links 4, 9 and 11 in the
    // tree, the order is 9, 4, 11.
    if (removal.categories.contains(catalogue.links[i].category) &&
        std::find(removal.first.begin(), removal.first.end(), record) == removal.first.end()) {
      removal.links.push_back(record);
    }
  }
  return removal;
}

}  // namespace

int runRemove(const std::string& catalogueDirectory, const RemoveOptions& options,
              std::ostream& out, std::ostream& err) {
  // A dry run neither creates nor locks: it changes nothing.
  std::optional<CatalogueFiles> files;
  // With --yes the files are opened before the snapshot is taken and held until the function
  // returns, so the plan is made from the same state that the write changes.
  if (options.yes) files.emplace(catalogueDirectory);
  if (files && !files->mended().empty()) err << "kelvora-catalogue: " << files->mended() << '\n';
  const CatalogueSnapshot catalogue =
      files ? files->snapshot() : readCatalogue(openDirectory(catalogueDirectory).get());
  const Removal removal = plannedRemoval(catalogue, options.what);
  for (const std::int32_t record : removal.links) {
    const LinkRecord& link = catalogue.link(record);
    out << (options.yes ? "freed " : "would free ") << LINK_FILE << ':' << record << "  ";
    printTreeLine(out, 0, fieldText(link.name), fieldText(link.address));
  }
  const std::string what = counted(removal.links.size(), "link", "links") + " (" +
                           counted(removal.categories.size(), "category", "categories") +
                           " left unreachable)";
  if (!options.yes) {
    out << "Would free " << what << "; nothing was written (run again with --yes)\n";
    return 0;
  }
  // The links are passed with the entry links in front, the order that cuts the tree off before
  // its inner links are freed.
  files->writeOrRollBack(freeingWrites(removal.links));
  out << "Freed " << what << "\n"
      << "The world files, their saved games and high scores are kept; only links were freed.\n";
  return 0;
}

// The options live in a shared pointer because CLI11 writes into them while parsing, after this
// function has returned, and the action reads them later still.
Subcommand addRemove(CLI::App& app) {
  auto options = std::make_shared<RemoveOptions>();
  CLI::App* remove = app.add_subcommand(
      "remove", "free the links of an import (a category's tree) nothing else reaches");
  remove->add_flag("--yes", options->yes, "free them; without it, only show what would go");
  remove
      ->add_option("WHAT", options->what,
                   "a category (%cN), a link record's number (as tree --json numbers them) or "
                   "the name of a link of the main category")
      ->required()
      ->type_name("");
  return {remove, nullptr, [options](const SubcommandContext& context) {
            return runRemove(context.catalogueDirectory, *options, std::cout, std::cerr);
          }};
}

}  // namespace kelvora
