// The gallery's HTML pages, whole, from what the run gathered: one page a category, in the
// catalogue's own order and names, and one a world. Every page is the same for the same
// catalogue and worlds, so that a run can tell a page that did not change by its bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/gallery/world_view.h"
#include "tool/play/world_home.h"

namespace kelvora {

constexpr std::string_view STYLE_FILE = "gallery.css";
constexpr std::string_view SCRIPT_FILE = "gallery.js";
constexpr std::string_view PICTURE_FOLDER = "pictures";

// A world as a page shows it: a card on a category page, and its own page.
struct WorldEntry {
  std::string id;       // names its page (world-ID.html) and its picture folder
  std::string address;  // UTF-8, as shown
  const WorldView* view = nullptr;
  std::optional<WorldHome> home;  // its play folder's saves, scores and record, when it has one
};

struct ListedLink {
  std::string name;  // the link's name, UTF-8
  enum class Kind { Category, World, Nothing } kind = Kind::Nothing;
  int category = 0;                   // Category
  const WorldEntry* world = nullptr;  // World
};

struct CategoryPageContent {
  int number = 0;
  std::string name;               // UTF-8
  std::vector<std::string> path;  // the category links that lead here from the main category
  std::vector<ListedLink> links;
  // On the main page: every world of the catalogue, once, so that one filter finds any of them.
  std::vector<const WorldEntry*> everyWorld;
  bool search = false;  // the gallery has a search page
};

std::string categoryPageFile(int number);
std::string worldPageFile(const std::string& id);

std::string categoryPage(const CategoryPageContent& content);
std::string worldPage(const WorldEntry& world, const std::string& linkName);

// The one style sheet and the one script every page uses.
std::string_view galleryStyle();
std::string_view galleryScript();

}  // namespace kelvora
