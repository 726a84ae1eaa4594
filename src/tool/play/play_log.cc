/*
 * Builds the record line for a finished game from its start, exit status and write-back result,
 * and appends it to the record in the world's folder. A line that cannot be written gives a
 * warning and its own return code.
 */
#include "tool/play/play_log.h"

#include <ostream>

#include "format/failure.h"
#include "tool/play/play_record.h"

namespace kelvora {

namespace {

// Written back when it went back and the copy holds something else than the world as it was.
WorldOutcome outcomeOf(const PreparedPlay& play, int written) {
  // Without a finished write-back the copy is not even read.
  if (written != PLAY_DONE) return WorldOutcome::Kept;
  try {
    const auto world = playedWorld(play.directory.folder.get(), play.placement);
    // playedWorld has undone the renaming, so this compares the game's changes alone; a missing
    // copy counts as unchanged.
    return world && *world != play.original ? WorldOutcome::Back : WorldOutcome::Unchanged;
  } catch (const Failure&) {
    return WorldOutcome::Unchanged;
  }
}

}  // namespace

PlayStart startOfPlay() {
  return {std::time(nullptr), std::chrono::steady_clock::now()};
}

int logPlay(const PreparedPlay& play, const PlayStart& start, int status, int written,
            std::ostream& err) {
  PlayLine line;
  line.start = start.wall;
  // Whole seconds, cut rather than rounded: 59.9 seconds are logged as 59.
  line.seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  start.steady)
                     .count();
  line.status = status;
  line.outcome = outcomeOf(play, written);
  const auto problem = appendPlayLine(play.directory.folder.get(), line);
  if (!problem) return PLAY_DONE;
  err << "kelvora-catalogue: warning: this play is not in " << play.directory.relative << "/"
      << PLAY_RECORD_FILE << ": " << *problem << '\n';
  return PLAY_NOT_RECORDED;
}

}  // namespace kelvora
