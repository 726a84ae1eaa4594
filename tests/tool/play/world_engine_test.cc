// A world's own engine: the setting read as data, and each form played by a stand-in (a host
// command, a DOS program under a DOSBox or a Zeta stand-in) with the files it needs in the play
// directory and nothing of them written back.
#include "tool/play/world_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/commands/engine.h"
#include "tool/play/play_fixture.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// Address and search path stay empty here: the fixture's engine() fills them in before the command
// runs. With no `before`, the DOS program is set on its own.
EngineOptions dos(const std::string& program, std::vector<std::string> before = {}) {
  EngineOptions options;
  options.dos = program;
  options.before = std::move(before);
  return options;
}
EngineOptions command(const std::string& text) {
  EngineOptions options;
  options.command = text;
  return options;
}
EngineOptions reset() {
  EngineOptions options;
  options.reset = true;
  return options;
}

// Each text either reads and writes back byte for byte, or raises a Failure whose message contains
// the stated problem. A setting is a first line naming the form and, for `dos` alone, any number
// of `before` lines after it, so the same words in another order are refused too.
TEST(EngineSetting, IsReadAsDataAndRefusedWhenItIsNoSetting) {
  struct Case {
    std::string text;
    std::string problem;  // empty: read, and written back the same
  };
  // The refused DOS names show the bounds: shell characters, an extension that is not a program's,
  // a stem of ten characters where DOS allows eight, and a leading dash that could be taken for an
  // option.
  const std::vector<Case> cases = {
      {"dos MYZZT.EXE\n", ""},
      {"dos MYZZT.EXE\nbefore TSR.COM\nbefore MOUSE.BAT\n", ""},
      {"command my-game -x\n", ""},
      {"dos MYZZT.EXE & DEL *.*\n", "\"MYZZT.EXE & DEL *.*\" is no DOS program name"},
      {"dos GAME.TXT\n", "\"GAME.TXT\" is no DOS program name"},
      {"dos LONGERNAME.EXE\n", "\"LONGERNAME.EXE\" is no DOS program name"},
      {"dos -X.EXE\n", "\"-X.EXE\" is no DOS program name"},
      {"before TSR.COM\ndos MYZZT.EXE\n", "\"before\" where it means nothing"},
      {"command a\ndos MYZZT.EXE\n", "\"dos\" where it means nothing"},
      {"command   \n", "a command of no words"},
      {"command a\x1b[2Jb\n", "a setting holds a control character"},
      {"shell rm -rf\n", "\"shell\" where it means nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const WorldEngine engine = parseEngineFile(c.text);
      // Reached only when the text was read, so a text that ought to be refused fails here.
      EXPECT_EQ(c.problem, "");
      EXPECT_EQ(engineFileText(engine), c.text);
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.problem), std::string::npos) << failure.what();
      // Finding an empty string succeeds at position 0, so the check above passes for any message
      // when no problem was expected. This line is what fails a valid setting that was refused.
      EXPECT_NE(c.problem, "");
    }
  }
}

// A catalogue whose world GAME.ZIP/TOWN.ZZT comes with its own engine and files, TSR.COM in the
// catalogue directory, and stand-ins for DOSBox and Zeta that write what they were given and
// what they found in the directory they were started in.
class OwnEngine : public ::testing::Test {
 protected:
  // The archive covers what a placement must tell apart: an engine at the top, a data file in a
  // subfolder, which is placed under its bare name, and a second world, which is not placed at
  // all.
  OwnEngine() {
    writeZip(dir.pathOf("worlds/GAME.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")},
                                             {"MYZZT.EXE", "MZ engine"},
                                             {"docs/DATA.DAT", "data"},
                                             {"OTHER.ZZT", worldBytes("OTHER")}});
    writeFile(dir.pathOf("TSR.COM"), "resident");
    // The script starts in .play/NAME/, so ../../ is the catalogue directory, and its record is
    // named after the tool that ran. It writes each argument in brackets on a line, then each file
    // with "ro" or "rw". It reads the owner's write bit from the mode instead of trying a write,
    // because root could write either way, and -L gives the mode of a link's target. Last it
    // changes the world, so that there is something to write back.
    const std::string recorder =
        "#!/bin/sh\nout=../../$(basename \"$0\").seen\nfor a in \"$@\"; do echo \"[$a]\"; done "
        ">\"$out\"\nfor f in *; do case $(stat -L -c %a \"$f\") in 4[0-7][0-7] | 5[0-7][0-7]) w=ro "
        ";; *) w=rw ;; "
        "esac; echo \"$f $w\"; done >>\"$out\"\necho changed >>TOWN.ZZT\n";
    // bin/dosbox holds DOSBox alone and bin/zeta holds both tools. With bin/zeta as the path, the
    // record that appears tells which of the two was chosen, not merely which was there.
    for (const char* tool : {"dosbox/dosbox", "zeta/zeta86", "zeta/dosbox"}) {
      writeFile(dir.pathOf(std::string("bin/") + tool), recorder);
      ::chmod(dir.pathOf(std::string("bin/") + tool).c_str(), 0755);
    }
    // The record is overwritten on each run, so host.seen tells of the last run only. The script
    // gets no execute bit and is therefore named as an argument of sh.
    writeFile(dir.pathOf("host.sh"), "echo \"$@\" >../../host.seen\n");
  }

  // Runs the engine command with both tools on its path, whatever path the options held. A case
  // that needs another path has to call runEngineCommand itself. `said` gets all of the standard
  // output first and then all of the errors, not the order in which they were written.
  int engine(EngineOptions options, std::string* said = nullptr) {
    if (options.address.empty()) options.address = ADDRESS;
    options.path = dir.pathOf("bin/zeta");
    std::ostringstream out;
    std::ostringstream err;
    const int status = runEngineCommand(dir.path(), options, out, err);
    if (said != nullptr) *said = out.str() + err.str();
    return status;
  }
  // The game given here is the standard engine a play falls back on. Its extra word,
  // as-kelvora-game, turns up in host.seen and so tells the fallback from a world's own command,
  // which runs the same script.
  int play(const std::string& path) {
    PlayOptions options;
    options.address = ADDRESS;
    options.game = "sh " + dir.pathOf("host.sh") + " as-kelvora-game";
    options.path = path;
    options.history = false;
    // Cleared first, so that `errors` holds the messages of the latest play alone when a test
    // plays twice.
    errors.str("");
    linkAddress(dir.path(), options.address);
    return runPlay(dir.path(), options, errors);
  }
  // Opens the archive anew on each call, so it sees what a play wrote back. Discarding closes it
  // without writing anything.
  std::string entry(const std::string& name) const {
    int code = 0;
    zip_t* zip = zip_open(dir.pathOf("worlds/GAME.ZIP").c_str(), ZIP_RDONLY, &code);
    const EntryChoice choice = findEntry(zip, name);
    const Bytes bytes = readEntry(zip, choice, "GAME.ZIP");
    zip_discard(zip);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string folder() const { return ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT"); }
  // The play directory's files, sorted, joined by blanks.
  std::string folderFiles() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(dir.pathOf(folder()))) {
      names.push_back(file.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted to make the text comparable.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
  }

  static constexpr const char* ADDRESS = "%zworlds/GAME.ZIP TOWN.ZZT";
  CatalogueDir dir;
  std::ostringstream errors;
};

// The path holds zeta86 as well, yet DOSBox runs: a program to be run before the engine decides
// it. The engine is named in lower case and found as MYZZT.EXE; the typed command keeps the user's
// spelling, while the placed file keeps the archive's.
TEST_F(OwnEngine, ADosProgramRunsUnderDosboxAfterTheOnesBeforeWithTheArchivesFilesReadOnly) {
  std::string said;
  ASSERT_EQ(engine(dos("myzzt.exe", {"TSR.COM"}), &said), 0) << said;
  EXPECT_EQ(said,
            "Found TSR.COM in the catalogue directory\n"
            "Found myzzt.exe in the world's archive\n"
            "Engine: the DOS program myzzt.exe, after TSR.COM, under DOSBox\n"
            "Set in: .play/" +
                playDirectoryName(ADDRESS, "TOWN.ZZT") + "/engine.txt\n");
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  // The arguments come first, then the directory. The archive's engine and data are read-only, the
  // world is writable, and TSR.COM shows the mode of the file in the catalogue directory.
  // OTHER.ZZT is missing from the list because another world is not part of the engine.
  EXPECT_EQ(dir.read("dosbox.seen"),
            "[-conf]\n[dosbox.conf]\n[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n[-c]\n"
            "[TSR.COM]\n[-c]\n[myzzt.exe TOWN.ZZT]\n[-c]\n[exit]\n"
            "DATA.DAT ro\nMYZZT.EXE ro\nTOWN.ZZT rw\nTSR.COM rw\ndosbox.conf rw\ndosbox.log rw\n"
            "engine.txt rw\n");
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/";
  EXPECT_EQ(dir.read(folder + "MYZZT.EXE"), "MZ engine");
  EXPECT_EQ(dir.read(folder + "DATA.DAT"), "data");
  EXPECT_EQ(dir.read(folder + "TSR.COM"), "resident");
  // The world went back; the engine's files did not.
  EXPECT_EQ(entry("TOWN.ZZT"), worldBytes("TOWN") + "changed\n");
  // The recorder changed only the world, and the engine's entry must come through the rewriting of
  // the archive as it was.
  EXPECT_EQ(entry("MYZZT.EXE"), "MZ engine");
  // The standard game was offered to the play too; no record of it means the world's own engine
  // took its place.
  EXPECT_FALSE(dir.exists("host.seen"));
}

TEST_F(OwnEngine, ADosProgramAloneRunsUnderZetaAndAHostCommandAsKelvoraGameWould) {
  ASSERT_EQ(engine(dos("MYZZT.EXE")), 0);
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  const std::string zeta = dir.read("zeta86.seen");
  // DATA.DAT is the first file the recorder lists, so cutting there leaves the arguments alone.
  EXPECT_EQ(zeta.substr(0, zeta.find("DATA.DAT")), "[-t]\n[-e]\n[MYZZT.EXE]\n[TOWN.ZZT]\n");

  // The text is split into words and never given to a shell. The semicolon stays inside the word
  // "own;touch", and "pwned" is one more argument, so the record shows both as text and no file
  // called pwned appears in either directory.
  ASSERT_EQ(engine(command("sh " + dir.pathOf("host.sh") + " own;touch pwned")), 0);
  EXPECT_EQ(play(""), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("host.seen"), "own;touch pwned TOWN.ZZT\n");
  EXPECT_FALSE(dir.exists("pwned"));
  EXPECT_FALSE(dir.exists(".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/pwned"));

  std::string said;
  ASSERT_EQ(engine(reset(), &said), 0);
  EXPECT_EQ(said,
            "Engine: ZZT.EXE of the catalogue directory (KELVORA_GAME, else zeta86, else "
            "DOSBox)\n");
  EXPECT_EQ(play(""), PLAY_DONE) << errors.str();
  // The script and its record are the same as for the world's own command above, so the first word
  // is what proves that the reset took effect.
  EXPECT_EQ(dir.read("host.seen"), "as-kelvora-game TOWN.ZZT\n");
}

// The refusals come before anything is written. All cases share one catalogue, so a play directory
// left by one of them would also fail those after it.
TEST_F(OwnEngine, AProgramFoundNowhereOrNoDosNameIsRefusedAndSetsNothing) {
  struct Case {
    EngineOptions options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dos("NOPE.EXE"),
       "kelvora-catalogue: NOPE.EXE is in neither the world's archive, its folder nor the "
       "catalogue directory\n"},
      {dos("MYZZT.EXE", {"A;B.COM"}), "kelvora-catalogue: \"A;B.COM\" is no DOS program name\n"},
      {command("   "), "kelvora-catalogue: --command needs a command\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string said;
    EXPECT_EQ(engine(c.options, &said), 1);
    EXPECT_EQ(said, c.message);
    EXPECT_FALSE(dir.exists(".play")) << "a play directory was left";
  }
}

TEST_F(OwnEngine, TheCommandLineTakesOneFormAtATime) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 is a command line that makes no sense: `--before` without `--dos`, two forms at once,
  // or an address that names no world in an archive. The first case only shows the setting. The
  // last one must stay last, because the check after the loop reads back what it set.
  const std::vector<Case> cases = {
      {{"engine", ADDRESS}, 0},
      {{"engine", ADDRESS, "--before", "TSR.COM"}, 2},
      {{"engine", ADDRESS, "--dos", "MYZZT.EXE", "--command", "x"}, 2},
      {{"engine", ADDRESS, "--command", "x", "--default"}, 2},
      {{"engine", "%c1", "--default"}, 2},
      {{"engine", ADDRESS, "--dos", "MYZZT.EXE", "--before", "TSR.COM"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  // A separate run with no form given shows the stored setting. The lines saying where each
  // program was found belong to setting it and do not appear.
  EXPECT_EQ(runTool(dir.path(), {"engine", ADDRESS}).out,
            "Engine: the DOS program MYZZT.EXE, after TSR.COM, under DOSBox\nSet in: .play/" +
                playDirectoryName(ADDRESS, "TOWN.ZZT") + "/engine.txt\n");
}

TEST_F(OwnEngine, ADamagedSettingStopsThePlayBeforeAnythingRuns) {
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT");
  // Written straight to the file, past the checks of the engine command, so that the play's own
  // reading has to catch it.
  writeFile(dir.pathOf(folder + "/engine.txt"), "dos X.EXE > NUL\n");
  // DOSBox is on the path, so the missing record below comes from the refusal and not from a lack
  // of anything to run.
  EXPECT_EQ(play(dir.pathOf("bin/dosbox")), PLAY_NOT_STARTED);
  EXPECT_EQ(errors.str(),
            "kelvora-catalogue: the engine set in " + folder +
                "/engine.txt cannot be used: \"X.EXE > NUL\" is no DOS program name (NAME.EXE, "
                "NAME.COM or NAME.BAT)\n");
  EXPECT_FALSE(dir.exists("dosbox.seen"));
  EXPECT_FALSE(dir.exists("host.seen"));
}

// The setting is data a play runs: one that a symbolic link brings in from elsewhere is not
// the world's, and the play goes by the standard engine.
TEST_F(OwnEngine, ASettingThatIsASymbolicLinkIsNotFollowed) {
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT");
  ::mkdir(dir.pathOf(".play").c_str(), 0755);
  ::mkdir(dir.pathOf(folder).c_str(), 0755);
  // Were the link followed, this command would run and the record would begin with "linked"
  // instead of "as-kelvora-game".
  writeFile(dir.pathOf("elsewhere.txt"), "command sh " + dir.pathOf("host.sh") + " linked\n");
  // A relative target is resolved from the directory the link is in, .play/NAME/, so two steps up
  // is the catalogue directory.
  ASSERT_EQ(::symlink("../../elsewhere.txt", dir.pathOf(folder + "/engine.txt").c_str()), 0);
  EXPECT_EQ(play(""), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("host.seen"), "as-kelvora-game TOWN.ZZT\n");
}

// engine reaches the setting only through the world's own play folder: one that a link puts
// elsewhere is refused, and what it leads to neither removed nor read; a FIFO in the setting's
// place is refused at once.
TEST_F(OwnEngine, ReachesTheSettingOnlyThroughThePlayFolderItself) {
  struct Case {
    std::string what;
    bool reset;  // --default, else shown
    int status;
    std::string said;
  };
  const std::string name = playDirectoryName(ADDRESS, "TOWN.ZZT");
  const std::vector<Case> cases = {
      // No play folder of the catalogue's: the world has none yet.
      {".play a link", true, 0,
       "Engine: ZZT.EXE of the catalogue directory (KELVORA_GAME, else zeta86, else DOSBox)\n"},
      {"the play folder a link", true, 1,
       "kelvora-catalogue: cannot use .play/" + name +
           ": a symbolic link or no folder of its own\n"},
      {"the setting a FIFO", false, 1,
       "kelvora-catalogue: .play/" + name + "/engine.txt is no plain file, so no setting\n"},
  };
  const std::string setting = "command sh elsewhere.sh\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir outside;
    // The outside directory uses the same folder name, so both link cases lead to a real setting
    // that a careless path lookup would reach.
    writeFile(outside.pathOf(name + "/engine.txt"), setting);
    // This removes a link itself and not what it points to, so the outside directory of the case
    // before is untouched.
    std::filesystem::remove_all(dir.pathOf(".play"));
    if (c.what == ".play a link") {
      ASSERT_EQ(::symlink(outside.path().c_str(), dir.pathOf(".play").c_str()), 0);
    } else {
      ::mkdir(dir.pathOf(".play").c_str(), 0755);
    }
    if (c.what == "the play folder a link") {
      ASSERT_EQ(::symlink(outside.pathOf(name).c_str(), dir.pathOf(".play/" + name).c_str()), 0);
    }
    if (c.what == "the setting a FIFO") {
      ::mkdir(dir.pathOf(".play/" + name).c_str(), 0755);
      // Opening a FIFO for reading waits until some process opens it for writing, and none ever
      // does here. The command therefore has to look at the kind of file before it reads.
      ASSERT_EQ(::mkfifo(dir.pathOf(".play/" + name + "/engine.txt").c_str(), 0644), 0);
    }
    const int status = runWatched([&] {
      EngineOptions options;
      options.reset = c.reset;
      std::string said;
      const int result = engine(options, &said);
      // What the command said is handed over in a file and read back below, outside the watched
      // call.
      std::ofstream(dir.pathOf("said")) << said;
      return result;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dir.read("said"), c.said);
    // The setting behind the link is still there with its old text, even after `--default`, which
    // removes a world's setting.
    EXPECT_EQ(outside.read(name + "/engine.txt"), setting);
  }
}

// What an archive brings is the engine's files, never the world's own: an entry named as the
// engine setting, the play record or what a killed play leaves is not placed.
TEST_F(OwnEngine, AnArchivesFileNamedAsThePlaysOwnIsNotPlaced) {
  // Replaces the fixture's archive. ENGINE.TXT differs from the real setting's name only in case,
  // so the comparison of names has to ignore case.
  writeZip(dir.pathOf("worlds/GAME.ZIP"),
           {{"TOWN.ZZT", worldBytes("TOWN")},
            {"MYZZT.EXE", "MZ engine"},
            {"ENGINE.TXT", "command sh " + dir.pathOf("host.sh") + " planted\n"},
            {"plays.log", "2026-05-01T00:00:00Z 99999 0 back\n"},
            {"TOWN.ZZT.kelvora-AbC123", "left"}});
  ASSERT_EQ(engine(dos("MYZZT.EXE")), 0);
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  // The second play meets the files the first one left, so a planted name must not get in on a
  // later placement either.
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  EXPECT_FALSE(dir.exists("host.seen"));
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/";
  EXPECT_EQ(dir.read(folder + "engine.txt"), "dos MYZZT.EXE\n");
  EXPECT_FALSE(dir.exists(folder + "ENGINE.TXT"));
  EXPECT_FALSE(dir.exists(folder + "TOWN.ZZT.kelvora-AbC123"));
  // Exactly the two plays made here: the archive's plays.log added no record of its own and did
  // not replace the real one.
  EXPECT_EQ(readPlaySummary(dir.pathOf(folder)).times, 2);
}

// A batch file under Zeta is run as a program and hangs; typed as it is into DOSBox's shell it
// never returns to the "exit" after it.
TEST_F(OwnEngine, ABatchFileRunsUnderDosboxCalledNeverUnderZeta) {
  writeZip(dir.pathOf("worlds/GAME.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")},
                                           {"MYZZT.EXE", "MZ engine"},
                                           {"RUN.BAT", "MYZZT %1\r\n"},
                                           {"LOAD.BAT", "TSR\r\n"}});
  struct Case {
    EngineOptions options;
    std::string typed;  // DOSBox's commands after c:
  };
  // Only a batch file gets CALL, whether it is the engine itself or one run before it; MYZZT.EXE
  // in the second case is typed plainly.
  const std::vector<Case> cases = {
      {dos("RUN.BAT"), "[-c]\n[CALL RUN.BAT TOWN.ZZT]\n[-c]\n[exit]\n"},
      {dos("MYZZT.EXE", {"LOAD.BAT"}),
       "[-c]\n[CALL LOAD.BAT]\n[-c]\n[MYZZT.EXE TOWN.ZZT]\n[-c]\n[exit]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.options.dos);
    std::string said;
    ASSERT_EQ(engine(c.options, &said), 0) << said;
    EXPECT_NE(said.find(", under DOSBox\n"), std::string::npos) << said;
    ASSERT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
    const std::string seen = dir.read("dosbox.seen");
    // LOAD.BAT is the first file listed. The " ro" after it matters: in the second case the name
    // alone would already match inside the typed CALL LOAD.BAT and cut the text too early.
    EXPECT_EQ(seen.substr(0, seen.find("LOAD.BAT ro")),
              "[-conf]\n[dosbox.conf]\n[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n" + c.typed);
    EXPECT_FALSE(dir.exists("zeta86.seen"));
    // Removed so that the next case cannot pass on this case's record if nothing runs.
    std::filesystem::remove(dir.pathOf("dosbox.seen"));
  }
}

// An archive may unpack to far more than it holds: what it supplies is bounded, but a world's
// music past the world cap is no world and is supplied; a placement cut short takes back what
// it wrote, so that the play folder holds what it held before.
TEST_F(OwnEngine, WhatAnArchiveSuppliesIsBoundedAndAPlacementCutShortLeavesNothing) {
  std::vector<ZipEntry> many;
  // These files alone just reach the bound. MYZZT.EXE, which is in every archive below, is the one
  // too many: 1024 + 1 = 1025.
  for (std::size_t i = 0; i < MOST_SUPPLIED_FILES; ++i) {
    many.push_back({"F" + std::to_string(i) + ".DAT", "x"});
  }
  struct Case {
    std::string what;
    std::vector<ZipEntry> more;
    int status;
    std::string message;  // a part of it
  };
  // In the case of too many bytes the two halves make exactly the bound, and the 9 bytes of
  // MYZZT.EXE take it over. The last case puts a good entry before the bad one, so that something
  // may already be placed when the reading fails.
  const std::vector<Case> cases = {
      {"music past the world cap", {{"MUSIC.MOD", std::string(17 << 20, 'm')}}, PLAY_DONE, ""},
      {"one file too many", many, PLAY_NOT_STARTED,
       "GAME.ZIP holds more for the engine than a play places (1024 files, 64 MiB)"},
      {"more bytes than the bound",
       {{"A.DAT", std::string(MOST_SUPPLIED_BYTES / 2, 'a')},
        {"B.DAT", std::string(MOST_SUPPLIED_BYTES / 2, 'b')}},
       PLAY_NOT_STARTED,
       "GAME.ZIP holds more for the engine than a play places"},
      {"an entry that cannot be read after others were placed",
       {{"GOOD.DAT", "good"}, {"BAD.DAT", std::string(4096, 'q')}},
       PLAY_NOT_STARTED,
       "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.pathOf(".play"));
    std::filesystem::remove(dir.pathOf("zeta86.seen"));
    std::vector<ZipEntry> entries = {{"TOWN.ZZT", worldBytes("TOWN")}, {"MYZZT.EXE", "MZ engine"}};
    entries.insert(entries.end(), c.more.begin(), c.more.end());
    writeZip(dir.pathOf("worlds/GAME.ZIP"), entries);
    if (c.more.back().name == "BAD.DAT") {
      // The entry's data garbled in place: its checksum no longer matches.
      std::string zip = dir.read("worlds/GAME.ZIP");
      // An entry's own header comes before the archive's directory at the end, so the first match
      // is the name in front of the data.
      const std::size_t header = zip.find("BAD.DAT");
      // In a ZIP local header the two bytes before the name are the length of the extra field, low
      // byte first, and the data follows the name (7 bytes here) and that field. With bytes 28 and
      // 0 the data starts at header + 7 + 28. The casts keep a byte above 127 from counting as
      // negative.
      const std::size_t data = header + 7 + static_cast<unsigned char>(zip[header - 2]) +
                               256 * static_cast<unsigned char>(zip[header - 1]);
      // Bytes are flipped, not added or removed, so every offset still holds and the archive opens
      // as usual; the fault shows only when this entry is read.
      for (std::size_t i = 0; i < 4; ++i) zip[data + i] = static_cast<char>(~zip[data + i]);
      writeFile(dir.pathOf("worlds/GAME.ZIP"), zip);
    }
    // Setting the engine succeeds even for the archives that are refused later: the bounds and the
    // damaged entry come up only when a play places the files.
    ASSERT_EQ(engine(dos("MYZZT.EXE")), 0);
    EXPECT_EQ(play(dir.pathOf("bin/zeta")), c.status) << errors.str();
    EXPECT_NE(errors.str().find(c.message), std::string::npos) << errors.str();
    if (c.status == PLAY_DONE) {
      EXPECT_EQ(dir.read(folder() + "/MUSIC.MOD").size(), std::size_t{17 << 20});
    } else {
      // Not even the copy of the world or the entries that could be read stay behind; only the
      // setting, which was there before the play, does.
      EXPECT_EQ(folderFiles(), "engine.txt");
      EXPECT_FALSE(dir.exists("zeta86.seen"));
    }
  }
}

// A link to a program that has since moved leads nowhere; it is made again to where the program
// is now, not refused as a file that exists.
TEST_F(OwnEngine, ALinkToAProgramThatMovedIsMadeAgain) {
  ASSERT_EQ(engine(dos("MYZZT.EXE", {"TSR.COM"})), 0);
  ASSERT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  // The new place is the archive's own folder, which is also searched for programs. The link made
  // by the first play now points at nothing, and the setting holds just the name, so the program
  // can be found again.
  std::filesystem::rename(dir.pathOf("TSR.COM"), dir.pathOf("worlds/TSR.COM"));
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read(folder() + "/TSR.COM"), "resident");
}

// A play and the engine command read the setting under the same rules, so both must give the same
// message, and neither may hang on the FIFO.
TEST_F(OwnEngine, ASettingFileThatIsNoSettingIsRefusedWithoutWaitingOnIt) {
  struct Case {
    std::string what;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"too long", "/engine.txt is too long to be a setting (5000 bytes)"},
      {"a FIFO", "/engine.txt is no plain file, so no setting"},
  };
  ::mkdir(dir.pathOf(".play").c_str(), 0755);
  ::mkdir(dir.pathOf(folder()).c_str(), 0755);
  const std::string setting = dir.pathOf(folder() + "/engine.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Making a FIFO fails where a file already exists, so the setting of the case before has to go
    // first.
    std::filesystem::remove(setting);
    if (c.what == "a FIFO") {
      ASSERT_EQ(::mkfifo(setting.c_str(), 0644), 0);
    } else {
      // "command " is 8 bytes, and 8 + 4992 = 5000, the size named in the message. The text would
      // otherwise be a well-formed command, so its length is the only reason to refuse it.
      writeFile(setting, "command " + std::string(4992, 'x'));
    }
    EXPECT_EQ(play(""), PLAY_NOT_STARTED);
    EXPECT_EQ(errors.str(), "kelvora-catalogue: " + folder() + c.message + "\n");
    std::string said;
    EXPECT_EQ(engine({}, &said), 1);
    EXPECT_EQ(said, "kelvora-catalogue: " + folder() + c.message + "\n");
    EXPECT_FALSE(dir.exists("host.seen"));
  }
}

TEST_F(OwnEngine, RefusesAWorldThatIsNotThereAndWarnsAtOnceOfACommandNotOnPath) {
  EngineOptions missing = command("sh x");
  missing.address = "%zworlds/GAME.ZIP NOPE.ZZT";
  EngineOptions shownMissing;
  shownMissing.address = missing.address;
  const std::string folderSaid =
      "Set in: .play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/engine.txt\n";
  struct Case {
    std::string what;
    EngineOptions options;
    std::string path;
    int status;
    std::string said;  // empty: only the status and that nothing was made are checked
  };
  // A world that is not there is an error and sets nothing. An engine that cannot be run now is
  // only a warning with status 0: the setting is kept, since the program may be installed later.
  const std::vector<Case> cases = {
      {"set for no world", missing, "", 1, ""},
      {"shown for no world", shownMissing, "", 1, ""},
      {"a command not on PATH", command("zeta86 -t"), dir.pathOf("bin/dosbox"), 0,
       "Engine: the command zeta86 -t (the world added)\n" + folderSaid +
           "kelvora-catalogue: warning: zeta86 is not on PATH: the world cannot be played until "
           "it is\n"},
      {"a relative command that is not there", command("tools/nothing"), "", 0,
       "Engine: the command tools/nothing (the world added)\n" + folderSaid +
           "kelvora-catalogue: warning: tools/nothing is no program that can be run: the world "
           "cannot be played with it\n"},
      {"a DOS program with neither zeta86 nor dosbox", dos("MYZZT.EXE"), "", 0,
       "Found MYZZT.EXE in the world's archive\n"
       "Engine: the DOS program MYZZT.EXE, under zeta86 or else DOSBox\n" +
           folderSaid +
           "kelvora-catalogue: warning: the world's engine MYZZT.EXE needs zeta86 or dosbox on "
           "PATH\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.pathOf(".play"));
    EngineOptions options = c.options;
    std::string said;
    options.address = options.address.empty() ? ADDRESS : options.address;
    options.path = c.path;
    std::ostringstream out;
    std::ostringstream err;
    // Called directly because engine() would replace the path with bin/zeta, where zeta86 is
    // always found and the warnings would not appear.
    EXPECT_EQ(runEngineCommand(dir.path(), options, out, err), c.status);
    said = out.str() + err.str();
    if (!c.said.empty()) {
      EXPECT_EQ(said, c.said);
    }
    if (c.status != 0) {
      // A refusal prints nothing to standard output, so a script reading it never takes a message
      // for a setting.
      EXPECT_EQ(out.str(), "");
      EXPECT_FALSE(dir.exists(".play"));
    }
  }
  // A tab written would make the setting unreadable, and every later play refused.
  std::filesystem::remove_all(dir.pathOf(".play"));
  std::string said;
  EXPECT_EQ(engine(command("sh\tx"), &said), 1);
  EXPECT_EQ(said, "kelvora-catalogue: a command holds a control character\n");
  // The play starts with the standard engine, which shows that the refused command left no setting
  // behind.
  EXPECT_EQ(play(""), PLAY_DONE) << errors.str();
}

// Weave's worlds hold elements ZZT 3.2 lacks (it stops at their load): play refuses to start
// ZZT 3.2 on them and says how to set their own engine. Set, it is run with the world's
// companion files from the archive beside the world, read only, and only the world goes back.
TEST(AnotherEnginesWorld, IsRefusedWithoutItsOwnEngineAndPlayedWithItsCompanionFiles) {
  const std::string whole = std::string(KELVORA_ZZT_WORLDS) + "/whole/";
  if (!std::filesystem::exists(whole)) GTEST_SKIP() << whole << " is missing";
  const std::vector<std::string> worlds = {"weave_CZPATNS.zzt", "weave_W-START.zzt",
                                           "weave_WDEMO.zzt", "weave_WEAVEDMO.ZZT",
                                           "weave_WEOL-1.zzt"};
  const std::vector<std::string> companions = {"W.CFG", "W.INI", "W.OBJ", "W.PAL", "W.CHR"};
  for (const std::string& name : worlds) {
    SCOPED_TRACE(name);
    CatalogueDir dir;
    std::ifstream file(whole + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(bytes.empty());
    std::vector<ZipEntry> entries = {{"W.ZZT", bytes}};
    // Each companion's content is its own name, so the script below can tell that the right bytes
    // came under the right name.
    for (const std::string& companion : companions) entries.push_back({companion, companion});
    writeZip(dir.pathOf("WEAVE.ZIP"), entries);
    writeFile(dir.pathOf("zzt32.sh"), ": >../../zzt32.ran\n");
    // Exits with 7 unless every companion is in place with its content and mode 444, which would
    // make the play fail. It then tries to append to each one. That is refused to an ordinary user
    // but not to root, so the archive check at the end matters for root as well.
    writeFile(
        dir.pathOf("weave.sh"),
        "for f in W.CFG W.INI W.OBJ W.PAL W.CHR; do\n"
        "  [ \"$(cat \"$f\")\" = \"$f\" ] && [ \"$(stat -L -c %a \"$f\")\" = 444 ] || exit 7\n"
        "  echo changed >>\"$f\" 2>/dev/null\n"
        "done\necho \"$1\" >../../weave.ran\necho played >>\"$1\"\n");
    const std::string address = "%zWEAVE.ZIP W.ZZT";
    PlayOptions options;
    options.address = address;
    options.game = "sh " + dir.pathOf("zzt32.sh");
    options.history = false;
    linkAddress(dir.path(), address);
    std::ostringstream errors;
    EXPECT_EQ(runPlay(dir.path(), options, errors), PLAY_NOT_STARTED);
    EXPECT_EQ(
        errors.str(),
        "kelvora-catalogue: made for another engine: elements ZZT 3.2 lacks, so ZZT 3.2 would "
        "stop at its load; set the world's engine with: kelvora-catalogue engine '" +
            address + "' --dos PROGRAM (or --command CMD)\n");
    EXPECT_FALSE(dir.exists("zzt32.ran"));
    // The refusal comes before a play directory is made, so a world that cannot be played leaves
    // no trace.
    EXPECT_FALSE(dir.exists(".play"));

    EngineOptions set;
    set.address = address;
    set.command = "sh " + dir.pathOf("weave.sh");
    std::ostringstream out;
    ASSERT_EQ(runEngineCommand(dir.path(), set, out, out), 0) << out.str();
    errors.str("");
    // The same options as in the refused play, still naming zzt32.sh as the game: the world's own
    // setting is the only difference, and it goes before that game.
    EXPECT_EQ(runPlay(dir.path(), options, errors), PLAY_DONE) << errors.str();
    EXPECT_TRUE(dir.exists("weave.ran"));
    EXPECT_FALSE(dir.exists("zzt32.ran"));
    EXPECT_EQ(entryOf(dir.pathOf("WEAVE.ZIP"), "W.ZZT"), bytes + "played\n");
    for (const std::string& companion : companions) {
      EXPECT_EQ(entryOf(dir.pathOf("WEAVE.ZIP"), companion), companion);
    }
  }
}

}  // namespace
}  // namespace kelvora::testing
