// A play's line in its world's play record (play_record.h), written when the game has ended.
#pragma once

#include <chrono>
#include <ctime>
#include <iosfwd>

#include "tool/play/session.h"

namespace kelvora {

struct PlayStart {
  std::time_t wall = 0;                            // for the record
  std::chrono::steady_clock::time_point steady{};  // for the seconds played: a clock set meanwhile
                                                   // does not change them
};
PlayStart startOfPlay();

// Appends the line of the game `play` ran from `start` until now, which ended with `status` and
// left its world as `written` (writeBack's status) says. Returns PLAY_DONE, or PLAY_NOT_RECORDED
// with a warning on `err` when the line could not be written.
int logPlay(const PreparedPlay& play, const PlayStart& start, int status, int written,
            std::ostream& err);

}  // namespace kelvora
