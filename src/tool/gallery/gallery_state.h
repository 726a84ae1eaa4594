// What a gallery keeps between runs, in its folder: a small state file of one line a world and a
// page, read whole at every run, and beside each world's pictures its view (VIEW_FILE, JSON),
// read only when a page that shows the world is made again.
//
// The state says, for each world, the file it was read from and that file's identity, the
// checksum of its bytes, a stamp of its play folder, and what its card and the main page's list
// show of it (its names, kind, verdict and boards' names), so that a category page is made
// without reading any world's view; for each page, the checksum of its bytes. A run that finds the
// catalogue's files, every world's file and every play folder as the state has them has nothing to
// do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tool/catalogue/world_source.h"
#include "tool/gallery/world_view.h"

namespace kelvora {

constexpr std::string_view STATE_FILE = ".kelvora-gallery";
constexpr std::string_view VIEW_FILE = "view.json";

struct KeptWorld {
  std::string address;
  std::string file;  // the real file read: the archive, or the loose world
  FileIdentity identity;
  std::uint32_t checksum = 0;   // of the world's bytes
  std::string homeFolder;       // its play folder, relative to the catalogue; empty for none
  std::uint32_t homeStamp = 0;  // of its play folder's files; 0 for none
  WorldView card;  // the view without what only its own page shows: exits, darkness, texts
  std::vector<std::string> pictures;
};

struct GalleryState {
  std::string catalogueStamp;                  // of the catalogue's files
  std::string playStamp;                       // of the folder of play folders
  std::map<std::string, KeptWorld> worlds;     // by id
  std::map<std::string, std::uint32_t> pages;  // file: checksum of its bytes
};

// The state in `text`; an empty one when it is none this program wrote, which only costs a run
// that draws everything again.
GalleryState parseGalleryState(std::string_view text);
std::string galleryStateText(const GalleryState& state);

// What a run looks at first, from the state's first lines alone: whether the catalogue's files,
// the play folders and every world's file are as they were. `stamps` gives a file's identity
// (nothing for none) and a play folder's stamp.
struct CurrentStamps {
  std::string catalogue;
  std::string play;
  std::function<std::optional<FileIdentity>(const std::string& file)> fileIdentity;
  std::function<std::uint32_t(const std::string& folder)> homeStamp;
};
// The number of worlds when it all still holds; nothing when anything changed.
std::optional<int> stateStillHolds(std::string_view text, const CurrentStamps& stamps);

std::string identityText(const FileIdentity& identity);

// A world's view as VIEW_FILE keeps it, with the pictures drawn of it.
std::string viewFileText(const WorldView& view, const std::vector<std::string>& pictures);
// Nothing when the text is no view this program wrote.
std::optional<WorldView> parseViewFile(std::string_view text, std::vector<std::string>& pictures);

}  // namespace kelvora
