// kelvora-catalogue gallery: the catalogue as pages to open in a browser.
#include "tool/gallery/gallery.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "tool/catalogue/shown_text.h"
#include "tool/commands/subcommand.h"

namespace kelvora {

namespace {

constexpr int BAR_WIDTH = 30;
// Keeps the redrawn line on one row of an 80-column terminal: with counts such as 120/340 and a
// name of 36 columns it comes to 77. "\r" returns only to the start of the current row, so a line
// that wrapped would leave its upper part behind.
constexpr std::size_t BAR_NAME_WIDTH = 36;

// One line, drawn over itself: the bar, the count and the world being drawn.
void drawProgress(int done, int total, const std::string& name) {
  // An empty total counts as a full bar, which avoids dividing by zero. Multiplying first keeps
  // the fraction: 7 of 20 gives 210 / 20 = 10 marks. `done` must not pass `total`, or the padding
  // below turns negative and its cast asks for an enormous string.
  const int filled = total == 0 ? BAR_WIDTH : done * BAR_WIDTH / total;
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(BAR_WIDTH - filled), ' ') + "] " +
                     std::to_string(done) + "/" + std::to_string(total) + " " +
                     shownCut(name, BAR_NAME_WIDTH);
  // Erases to the end of the row, so a short name leaves no tail of a longer one drawn before it.
  line += "\x1b[K";
  // The last call wipes the bar instead of drawing it full, leaving a clean row for the summary.
  if (done == total) line = "\r\x1b[K";
  std::cerr << line << std::flush;
}

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Subcommand addGallery(CLI::App& app) {
  // Shared with the returned callback, because the parser fills these fields and the callback
  // reads them after this function has returned.
  auto options = std::make_shared<GalleryOptions>();
  CLI::App* gallery = app.add_subcommand(
      "gallery", "write the catalogue as web pages into DIR, to open from the disk");
  gallery->add_option("DIR", options->directory, "the folder to write the pages into")
      ->required()
      ->type_name("");
  gallery->add_flag("--force", options->force, "draw every picture and write every page again");
  return {gallery, nullptr, [options](const SubcommandContext& context) {
            // Tests stderr, where the bar is drawn, so redirecting stdout keeps the bar and
            // redirecting stderr keeps escape sequences out of the file.
            const bool terminal = ::isatty(STDERR_FILENO) == 1;
            const GalleryReport report =
                writeGallery(context.catalogueDirectory, *options,
                             terminal ? GalleryProgress(drawProgress) : GalleryProgress());
            // Problems are reported ahead of the summary and do not change the exit status, which
            // is 0 on both paths below.
            for (const std::string& problem : report.problems) {
              std::cerr << "kelvora-catalogue: " << shownCut(problem, MESSAGE_MOST) << '\n';
            }
            std::cout << "Gallery of " << counted(report.worlds, "world", "worlds") << " in "
                      << shownCut(options->directory) << ": ";
            if (report.unchanged) {
              std::cout << "nothing changed since the last run; open "
                        << shownCut(options->directory) << "/index.html\n";
              return 0;
            }
            std::cout << counted(report.drawn, "world", "worlds") << " drawn ("
                      << counted(report.pictures, "picture", "pictures") << "), "
                      << counted(report.pagesWritten, "page", "pages") << " written, "
                      << report.pagesKept << " unchanged, " << report.removed
                      << " files removed; open " << shownCut(options->directory) << "/index.html\n";
            return 0;
          }};
}

}  // namespace kelvora
