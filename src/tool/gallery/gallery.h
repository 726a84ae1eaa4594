// kelvora-catalogue gallery: the catalogue as a static site in a folder, to open from the disk
// with no server: a page a category, a page a world with every board's picture, its saves, high
// scores and text files.
//
// A run is incremental (gallery_state.h). A world whose file has the same identity is not read
// again; one whose bytes are the same is not drawn again; a page is made again only when what it
// shows may have changed, and written only when its bytes did; pages and pictures of worlds no
// longer catalogued are removed. Only files the state names are ever removed, and a folder that
// holds other files but no gallery is refused, so that a gallery written into the wrong folder
// cannot harm what is there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvora {

struct GalleryOptions {
  std::string directory;  // as given
  bool force = false;     // every picture drawn and every page written again
};

struct GalleryReport {
  int worlds = 0;        // catalogued, each once
  int drawn = 0;         // worlds whose pictures were drawn in this run
  int pictures = 0;      // pictures written
  int pagesWritten = 0;  // pages whose bytes changed
  int pagesKept = 0;
  int removed = 0;                    // pages and pictures of worlds no longer catalogued
  bool unchanged = false;             // nothing had changed since the last run: nothing done
  std::vector<std::string> problems;  // one line a world that could not be read, for the user
};

// `progress` is told of each world as it is reached: how many so far, of how many, its name.
using GalleryProgress = std::function<void(int done, int total, const std::string& name)>;

// Writes the gallery of the catalogue in `catalogueDirectory`; a Failure when the folder cannot
// be made or written, or holds files but no gallery.
GalleryReport writeGallery(const std::string& catalogueDirectory, const GalleryOptions& options,
                           const GalleryProgress& progress);

}  // namespace kelvora
