// What the game makes of a world, said in the same words by every command that lists or reads
// it: import's warning, check's note or problem, info's line, tree --json's "verdict" and pick's
// column, for a world it loads as stored, one it reads past the end of, one it cannot load and
// one made for another engine; and the verdicts import keeps for the lists, used only while the
// world's file is the one judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_load.h"
#include "tool/commands/commands.h"
#include "tool/commands/pick.h"
#include "tool/tool_fixture.h"
#include "world/board_fixture.h"

namespace kelvora::testing {
namespace {

struct World {
  const char* file;
  std::string bytes;
  std::string words;  // "" for a world the game loads as stored
  std::string mark;
  bool fault = false;  // a problem for check, not a note
};

std::vector<World> worlds() {
  const std::string good = worldFile(BoardDraft{});
  BoardDraft other;
  other.put(5, 5, 135, 0x1F);  // Weave's, past ZZT 3.2's last
  return {
      {"GOOD.ZZT", good, "", ""},
      {"CUT.ZZT", good.substr(0, good.size() - 20),
       "the game loads it, but the file ends in board 0 of the 1 it counts; it reads zeros past "
       "the bytes of board 0 (from stat 0 on)",
       "loads, damaged"},
      {"HEAD.ZZT", good.substr(0, 300),
       "the game cannot load it: the file ends in its header (DOS error 100, a read past the "
       "end)",
       "will not load", true},
      {"WEAVE.ZZT", worldFile(other), "made for another engine: elements ZZT 3.2 lacks",
       "other engine"},
  };
}

// The link records import made, by world file.
std::map<std::string, std::size_t> recordsByFile(const CatalogueSnapshot& catalogue) {
  std::map<std::string, std::size_t> records;
  for (std::size_t i = 0; i < catalogue.links.size(); ++i) {
    records[std::string(trimmedText(catalogue.links[i].address))] = i + 1;
  }
  return records;
}

TEST(VerdictWords, EveryCommandSaysTheSameOfEachWorld) {
  CatalogueDir dir;
  for (const World& world : worlds())
    writeFile(dir.pathOf(std::string("games/") + world.file), world.bytes);
  const ToolRun imported = runTool(dir.path(), {"import", "--quiet", "--name", "Games", "games"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  const auto records = recordsByFile(catalogue);
  const ToolRun checked = runTool(dir.path(), {"check"});
  EXPECT_EQ(checked.status, 1) << checked.out;
  std::ostringstream json;
  KeptVerdicts kept(std::filesystem::canonical(dir.path()).string());
  runTree(catalogue, true, json, nullptr, &kept);
  std::map<std::string, std::string> treeWords;
  const auto walk = [&](const auto& self, const nlohmann::json& category) -> void {
    for (const nlohmann::json& link : category["links"]) {
      if (link["category"].is_object()) self(self, link["category"]);
      if (link.contains("verdict")) treeWords[link["address"]] = link["verdict"];
    }
  };
  walk(walk, nlohmann::json::parse(json.str()));
  const std::string list = pickList(catalogue, nullptr, &kept);

  for (const World& world : worlds()) {
    SCOPED_TRACE(world.file);
    const std::string address = std::string("games/") + world.file;
    ASSERT_TRUE(records.contains(address));
    const std::string record = std::to_string(records.at(address));
    const std::string said = address + ": " + world.words;
    const bool warned = imported.err.find("warning: " + said + "\n") != std::string::npos;
    // check's line names the link first, then says the same of the world.
    const std::size_t at =
        checked.out.find("grec.dat:" + record + ": " + (world.fault ? "" : "note: ") + "\"");
    const bool noted =
        at != std::string::npos &&
        checked.out.find(": " + said + "\n", at) + said.size() + 2 == checked.out.find('\n', at);
    EXPECT_EQ(warned, !world.words.empty()) << imported.err;
    EXPECT_EQ(noted, !world.words.empty()) << checked.out;
    EXPECT_EQ(treeWords.contains(address) ? treeWords[address] : "", world.words);
    // info lists what the game loads, and refuses, in the same words, what it does not.
    const ToolRun info = runTool(dir.path(), {"info", address});
    EXPECT_EQ(info.out.find("The game: " + world.words + "\n") != std::string::npos,
              !world.words.empty() && !world.fault)
        << info.out;
    EXPECT_EQ(info.err, world.fault ? "kelvora-catalogue: " + said + "\n" : "");
    // pick's column, as wide for every world, right after the name's field and its tab.
    std::string mark = world.mark;
    mark.resize(14, ' ');
    const std::size_t line = ("\n" + list).find("\n" + record + "\t");
    ASSERT_NE(line, std::string::npos) << list;
    EXPECT_EQ(list.find("\t" + mark + "  Main Category > Games", line),
              list.find("  Main Category > Games", line) - mark.size() - 1)
        << list;
  }
}

TEST(VerdictWords, AKeptVerdictCountsOnlyForTheFileItWasGivenFor) {
  CatalogueDir dir;
  const std::vector<World> made = worlds();
  writeFile(dir.pathOf("games/A.ZZT"), made[0].bytes);
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "games"}).status, 0);
  ASSERT_TRUE(dir.exists(VERDICTS_FILE));
  const std::string real = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "");
  // Replaced by a world cut short: judged again, not taken from what was kept.
  writeFile(dir.pathOf("games/A.ZZT"), made[1].bytes);
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "loads, damaged");
  // A kept file that is no regular file is never waited on, nor one that is cut short used.
  std::filesystem::remove(dir.pathOf(VERDICTS_FILE));
  ASSERT_EQ(::mkfifo(dir.pathOf(VERDICTS_FILE).c_str(), 0600), 0);
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "loads, damaged");
  std::filesystem::remove(dir.pathOf(VERDICTS_FILE));
  KeptVerdicts wrong(real);
  wrong.keep("games/A.ZZT", {"will not load", "kept"}, *wrong.identity("games/A.ZZT"));
  ASSERT_TRUE(wrong.save());
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->words, "kept");
  const std::string keptText = dir.read(VERDICTS_FILE);
  dir.write(VERDICTS_FILE, keptText.substr(0, keptText.size() - 1));
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "loads, damaged");
  // A world that cannot be read has nothing said of it here: check reports it.
  EXPECT_FALSE(KeptVerdicts(real).said("games/NONE.ZZT"));
}

// The same bytes but the board's length, which now runs past the file's end: as long as the
// world it came from, and judged otherwise.
std::string longerBoard(std::string world) {
  constexpr std::size_t BOARD_LENGTH_AT = 512;
  world[BOARD_LENGTH_AT] = static_cast<char>(world[BOARD_LENGTH_AT] + 20);
  return world;
}

TEST(VerdictWords, AWorldChangedOnceJudgedIsJudgedAgain) {
  CatalogueDir dir;
  const std::string good = worlds()[0].bytes;
  writeFile(dir.pathOf("games/A.ZZT"), good);
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "games"}).status, 0);
  const std::string real = std::filesystem::canonical(dir.path()).string();
  ASSERT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "");
  // Rewritten in place to the same size with its time put back, as cp -p does.
  const std::string path = dir.pathOf("games/A.ZZT");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  dir.write("games/A.ZZT", longerBoard(good));
  const std::array<timespec, 2> times{before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
  EXPECT_EQ(KeptVerdicts(real).said("games/A.ZZT")->mark, "loads, damaged");

  // A verdict reached on the world as it was is not kept for the world as it is now.
  writeFile(dir.pathOf("games/B.ZZT"), good);
  KeptVerdicts kept(real);
  const auto judged = kept.identity("games/B.ZZT");
  ASSERT_TRUE(judged);
  writeFile(dir.pathOf("games/B.ZZT"), longerBoard(good));
  kept.keep("games/B.ZZT", {"", ""}, *judged);
  ASSERT_TRUE(kept.save());
  EXPECT_EQ(KeptVerdicts(real).said("games/B.ZZT")->mark, "loads, damaged");
}

}  // namespace
}  // namespace kelvora::testing
