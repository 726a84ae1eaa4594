// kelvora-catalogue tree: the catalogue as the program can reach it.
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/commands.h"
#include "tool/commands/subcommand.h"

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

nlohmann::json playedObject(const PlaySummary& plays) {
  return {{"times", plays.times}, {"last", plays.last}, {"seconds", plays.seconds}};
}

void printJson(const CatalogueSnapshot& catalogue, std::ostream& out, const PlayFolders* folders,
               KeptVerdicts* verdicts) {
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
    if (folders != nullptr && step.target.kind == LinkKind::World) {
      // Only a world played carries it: thousands of empty objects would cost tree its speed.
      const PlaySummary plays = folders->plays(address);
      if (plays.times > 0) link["played"] = playedObject(plays);
    }
    if (verdicts != nullptr && step.target.kind == LinkKind::World) {
      // Only a world the game does not take as stored carries it, as only one played has plays.
      const auto said = verdicts->said(address);
      if (said && !said->words.empty()) link["verdict"] = cp437ToUtf8(said->words);
    }
    const bool opens = entersCategory(step.target) && !step.shownBefore;
    if (entersCategory(step.target) && step.shownBefore) link["category"] = step.target.category;
    if (opens) link["category"] = categoryObject(catalogue, step.target.category);
    nlohmann::json& added = open.back()->emplace_back(std::move(link));
    if (opens) open.push_back(&added["category"]["links"]);
  });
  out << root.dump(2) << '\n';
}

}  // namespace

int runTree(const CatalogueSnapshot& catalogue, bool json, std::ostream& out,
            const PlayFolders* folders, KeptVerdicts* verdicts) {
  if (json) {
    printJson(catalogue, out, folders, verdicts);
  } else {
    printText(catalogue, out);
  }
  return 0;
}

Subcommand addTree(CLI::App& app) {
  auto json = std::make_shared<bool>(false);
  CLI::App* tree =
      app.add_subcommand("tree", "print the catalogue as reachable from the main category");
  tree->add_flag("--json", *json, "print it as JSON");
  return {tree, nullptr, [json](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            const PlayFolders folders(context.catalogueDirectory);
            std::error_code error;
            KeptVerdicts verdicts(
                std::filesystem::canonical(context.catalogueDirectory, error).string());
            return runTree(catalogue, *json, std::cout, &folders, error ? nullptr : &verdicts);
          }};
}

}  // namespace kelvora
