// DOSBox as play runs it. Left to itself it reads, and on its first run writes, the user's
// ~/.dosbox, and prints a screenful of its own on every start over the terminal the catalogue
// comes back to. So it is given settings of its own, DOSBOX_CONFIG_FILE in the world's play
// folder, and its output goes to DOSBOX_LOG_FILE there, kept only when the game failed.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "tool/catalogue/locked_files.h"

namespace kelvora {

constexpr std::string_view DOSBOX_CONFIG_FILE = "dosbox.conf";
constexpr std::string_view DOSBOX_LOG_FILE = "dosbox.log";

// The settings: ZZT's own needs (the PC speaker, no MIDI or sound card to look for), nothing
// that reaches outside the play folder.
std::string_view dosboxSettings();

// Writes the settings into the play folder `folder` when it holds no regular file of that name
// (one the user edited stays), and opens the log there, emptied. Fails naming the file, by
// `relative`, the folder's path for messages.
OwnedFd prepareDosbox(int folder, const std::string& relative);

// After the game: the log removed when it ended well, else kept and named on `err`.
void finishDosboxLog(int folder, const std::string& relative, bool failed, std::ostream& err);

}  // namespace kelvora
