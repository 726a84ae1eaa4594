// libansilove, which draws the pictures, loaded the first time one is drawn rather than when the
// program starts: it brings libgd and some fifty libraries more, whose loading would be most of
// every command's start, though few commands draw. Loaded once for the run, whichever thread asks
// first; when it cannot be, every ask throws the same Failure, which names the library and why
// ("cannot draw pictures: libansilove.so.1: cannot open shared object file: ..."), and nothing
// but drawing is affected.
#pragma once

struct ansilove_ctx;
struct ansilove_options;

namespace kelvora {

// The calls the pictures use; the loader checks each against libansilove's own header.
struct PictureLibrary {
  int (*init)(ansilove_ctx*, ansilove_options*) = nullptr;
  int (*binary)(ansilove_ctx*, ansilove_options*) = nullptr;
  char* (*error)(ansilove_ctx*) = nullptr;
  int (*clean)(ansilove_ctx*) = nullptr;
};

const PictureLibrary& pictureLibrary();

// For a caller that takes a failure to draw as the fault of that one board, and would otherwise
// go on drawing nothing without a word.
inline void ensurePicturesCanBeDrawn() {
  pictureLibrary();
}

}  // namespace kelvora
