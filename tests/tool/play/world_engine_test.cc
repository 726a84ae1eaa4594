// A world's own engine: the setting read as data, and each form played by a stand-in (a host
// command, a DOS program under a DOSBox or a Zeta stand-in) with the files it needs in the play
// directory and nothing of them written back.
#include "tool/play/world_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/commands/engine.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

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

TEST(EngineSetting, IsReadAsDataAndRefusedWhenItIsNoSetting) {
  struct Case {
    std::string text;
    std::string problem;  // empty: read, and written back the same
  };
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
      EXPECT_EQ(c.problem, "");
      EXPECT_EQ(engineFileText(engine), c.text);
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.problem), std::string::npos) << failure.what();
      EXPECT_NE(c.problem, "");
    }
  }
}

// A catalogue whose world GAME.ZIP/TOWN.ZZT comes with its own engine and files, TSR.COM in the
// catalogue directory, and stand-ins for DOSBox and Zeta that write what they were given and
// what they found in the directory they were started in.
class OwnEngine : public ::testing::Test {
 protected:
  OwnEngine() {
    writeZip(dir.pathOf("worlds/GAME.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")},
                                             {"MYZZT.EXE", "MZ engine"},
                                             {"docs/DATA.DAT", "data"},
                                             {"OTHER.ZZT", worldBytes("OTHER")}});
    writeFile(dir.pathOf("TSR.COM"), "resident");
    const std::string recorder =
        "#!/bin/sh\nout=../../$(basename \"$0\").seen\nfor a in \"$@\"; do echo \"[$a]\"; done "
        ">\"$out\"\nfor f in *; do case $(stat -L -c %a \"$f\") in 4[0-7][0-7] | 5[0-7][0-7]) w=ro "
        ";; *) w=rw ;; "
        "esac; echo \"$f $w\"; done >>\"$out\"\necho changed >>TOWN.ZZT\n";
    for (const char* tool : {"dosbox/dosbox", "zeta/zeta86", "zeta/dosbox"}) {
      writeFile(dir.pathOf(std::string("bin/") + tool), recorder);
      ::chmod(dir.pathOf(std::string("bin/") + tool).c_str(), 0755);
    }
    writeFile(dir.pathOf("host.sh"), "echo \"$@\" >../../host.seen\n");
  }

  int engine(EngineOptions options, std::string* said = nullptr) {
    options.address = ADDRESS;
    std::ostringstream out;
    std::ostringstream err;
    const int status = runEngineCommand(dir.path(), options, out, err);
    if (said != nullptr) *said = out.str() + err.str();
    return status;
  }
  int play(const std::string& path) {
    PlayOptions options;
    options.address = ADDRESS;
    options.game = "sh " + dir.pathOf("host.sh") + " as-kelvora-game";
    options.path = path;
    options.history = false;
    errors.str("");
    linkAddress(dir.path(), options.address);
    return runPlay(dir.path(), options, errors);
  }
  std::string entry(const std::string& name) const {
    int code = 0;
    zip_t* zip = zip_open(dir.pathOf("worlds/GAME.ZIP").c_str(), ZIP_RDONLY, &code);
    const EntryChoice choice = findEntry(zip, name);
    const Bytes bytes = readEntry(zip, choice, "GAME.ZIP");
    zip_discard(zip);
    return std::string(bytes.begin(), bytes.end());
  }

  static constexpr const char* ADDRESS = "%zworlds/GAME.ZIP TOWN.ZZT";
  CatalogueDir dir;
  std::ostringstream errors;
};

TEST_F(OwnEngine, ADosProgramRunsUnderDosboxAfterTheOnesBeforeWithTheArchivesFilesReadOnly) {
  std::string said;
  ASSERT_EQ(engine(dos("myzzt.exe", {"TSR.COM"}), &said), 0) << said;
  EXPECT_EQ(said,
            "Found TSR.COM from the catalogue directory\n"
            "Found myzzt.exe from the world's archive\n"
            "Engine: the DOS program myzzt.exe, after TSR.COM, under DOSBox\n"
            "Set in: .play/" +
                playDirectoryName(ADDRESS, "TOWN.ZZT") + "/engine.txt\n");
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("dosbox.seen"),
            "[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n[-c]\n[TSR.COM]\n[-c]\n"
            "[myzzt.exe TOWN.ZZT]\n[-c]\n[exit]\n"
            "DATA.DAT ro\nMYZZT.EXE ro\nTOWN.ZZT rw\nTSR.COM rw\nengine.txt rw\n");
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/";
  EXPECT_EQ(dir.read(folder + "MYZZT.EXE"), "MZ engine");
  EXPECT_EQ(dir.read(folder + "DATA.DAT"), "data");
  EXPECT_EQ(dir.read(folder + "TSR.COM"), "resident");
  // The world went back; the engine's files did not.
  EXPECT_EQ(entry("TOWN.ZZT"), worldBytes("TOWN") + "changed\n");
  EXPECT_EQ(entry("MYZZT.EXE"), "MZ engine");
  EXPECT_FALSE(dir.exists("host.seen"));
}

TEST_F(OwnEngine, ADosProgramAloneRunsUnderZetaAndAHostCommandAsKelvoraGameWould) {
  ASSERT_EQ(engine(dos("MYZZT.EXE")), 0);
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  const std::string zeta = dir.read("zeta86.seen");
  EXPECT_EQ(zeta.substr(0, zeta.find("DATA.DAT")), "[-t]\n[-e]\n[MYZZT.EXE]\n[TOWN.ZZT]\n");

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
  EXPECT_EQ(dir.read("host.seen"), "as-kelvora-game TOWN.ZZT\n");
}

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
  EXPECT_EQ(runTool(dir.path(), {"engine", ADDRESS}).out,
            "Engine: the DOS program MYZZT.EXE, after TSR.COM, under DOSBox\nSet in: .play/" +
                playDirectoryName(ADDRESS, "TOWN.ZZT") + "/engine.txt\n");
}

TEST_F(OwnEngine, ADamagedSettingStopsThePlayBeforeAnythingRuns) {
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT");
  writeFile(dir.pathOf(folder + "/engine.txt"), "dos X.EXE > NUL\n");
  EXPECT_EQ(play(dir.pathOf("bin/dosbox")), PLAY_NOT_STARTED);
  EXPECT_EQ(errors.str(),
            "kelvora-catalogue: the engine set in " + folder.substr(6) +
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
  writeFile(dir.pathOf("elsewhere.txt"), "command sh " + dir.pathOf("host.sh") + " linked\n");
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
       "kelvora-catalogue: cannot read .play/" + name + "/engine.txt: not a regular file\n"},
  };
  const std::string setting = "command sh elsewhere.sh\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir outside;
    writeFile(outside.pathOf(name + "/engine.txt"), setting);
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
      ASSERT_EQ(::mkfifo(dir.pathOf(".play/" + name + "/engine.txt").c_str(), 0644), 0);
    }
    const int status = runWatched([&] {
      EngineOptions options;
      options.reset = c.reset;
      std::string said;
      const int result = engine(options, &said);
      std::ofstream(dir.pathOf("said")) << said;
      return result;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dir.read("said"), c.said);
    EXPECT_EQ(outside.read(name + "/engine.txt"), setting);
  }
}

// What an archive brings is the engine's files, never the world's own: an entry named as the
// engine setting, the play record or what a killed play leaves is not placed.
TEST_F(OwnEngine, AnArchivesFileNamedAsThePlaysOwnIsNotPlaced) {
  writeZip(dir.pathOf("worlds/GAME.ZIP"),
           {{"TOWN.ZZT", worldBytes("TOWN")},
            {"MYZZT.EXE", "MZ engine"},
            {"ENGINE.TXT", "command sh " + dir.pathOf("host.sh") + " planted\n"},
            {"plays.log", "2026-05-01T00:00:00Z 99999 0 back\n"},
            {"TOWN.ZZT.kelvora-AbC123", "left"}});
  ASSERT_EQ(engine(dos("MYZZT.EXE")), 0);
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  EXPECT_EQ(play(dir.pathOf("bin/zeta")), PLAY_DONE) << errors.str();
  EXPECT_FALSE(dir.exists("host.seen"));
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT") + "/";
  EXPECT_EQ(dir.read(folder + "engine.txt"), "dos MYZZT.EXE\n");
  EXPECT_FALSE(dir.exists(folder + "ENGINE.TXT"));
  EXPECT_FALSE(dir.exists(folder + "TOWN.ZZT.kelvora-AbC123"));
  EXPECT_EQ(readPlaySummary(dir.pathOf(folder)).times, 2);
}

}  // namespace
}  // namespace kelvora::testing
