// rzp.bat, the script that hands a world over to the wrapper. The program never runs a game or
// an archive tool: it writes this script and ends, and the wrapper runs it. Lines end in CR LF;
// the address goes in exactly as stored, trailing blanks included.
//
//   "%z" ARCHIVE WORLD   pkunzip ZIP / zzt.exe WORLD / pkzip -u -exx ZIP / tovka.bat
//   anything else        zzt.exe ADDRESS / tovka.bat
//
// ZIP is everything after "%z"; WORLD is what follows its first blank (all of ZIP without one).
#pragma once

#include <string>

#include "format/records.h"

namespace kelvora {

struct Program;

// Empties rzp.bat, creating it when missing, so a quit leaves the wrapper nothing to run.
void clearHandoffScript(Program& program);

// The whole script for an address.
std::string handoffScriptText(const AddressField& address);

// Writes rzp.bat whole or not at all: into a temporary file beside it, renamed over it only when
// complete, so a failure part-way leaves rzp.bat empty. Then closes the catalogue files; when
// that fails, rzp.bat is emptied again, so no world is launched on a catalogue whose last change
// may be lost, and the close's failure is the one thrown.
// An address holding a line break, NUL or Ctrl-Z (only a damaged or foreign grec.dat has one;
// typed text never does) is refused as a failure: in the script it would run as a command of
// its own.
void writeHandoffScript(Program& program, const AddressField& address);

}  // namespace kelvora
