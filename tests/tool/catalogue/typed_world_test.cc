// What a world typed on the command line names: an address, or a link's name as the lists show
// it, from the strictest match to the loosest, never a guess between several worlds.
#include "tool/catalogue/typed_world.h"

#include <gtest/gtest.h>

#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/records.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"

namespace kelvora::testing {
namespace {

// Main category: TOWN (zips), TOWN (games), CYCLE0, cycle0, Caves (category 1: brdskip
// (B0.zzt), brdskip (B1.zzt), Café) and Recently played (category 2: TOWN (zips) again, and a
// world removed since), and a freed link.
class TypedWorldTest : public ::testing::Test {
 protected:
  TypedWorldTest() {
    dir.write(CATEGORY_FILE, categoryRecord("Caves") + categoryRecord(HISTORY_NAME));
    dir.write(LINK_FILE,
              linkRecord("TOWN (zips)", 0, "%zzips/TOWN.ZIP TOWN.ZZT") +
                  linkRecord("TOWN (games)", 0, "games/TOWN.ZZT") +
                  linkRecord("CYCLE0", 0, "a/CYCLE0.ZZT") +
                  linkRecord("cycle0", 0, "b/cycle0.zzt") + linkRecord("Caves", 0, "%c1") +
                  linkRecord("brdskip (B0.zzt)", 1, "kr/B0.zzt") +
                  linkRecord("brdskip (B1.zzt)", 1, "kr/B1.zzt") +
                  linkRecord("Caf\x82", 1, "cafe.zzt") + linkRecord(HISTORY_NAME, 0, "%c2") +
                  linkRecord("TOWN (zips)", 2, "%ZZIPS/town.zip TOWN.ZZT") +
                  linkRecord("Gone", 2, "gone.zzt") + linkRecord("Freed", FREE_SLOT, "freed.zzt"));
    catalogue = readCatalogue(dir.fd());
  }

  CatalogueDir dir;
  CatalogueSnapshot catalogue;
};

TEST_F(TypedWorldTest, TakesAnAddressOrTheOneWorldANameLeadsTo) {
  struct Case {
    std::string typed;
    std::string address;  // empty: several worlds
    std::vector<std::int32_t> alike = {};
  };
  const std::vector<Case> cases = {
      // An address of the catalogue, but for case, stays as typed.
      {"games/town.zzt", "games/town.zzt"},
      {"%zzips/TOWN.ZIP TOWN.ZZT", "%zzips/TOWN.ZIP TOWN.ZZT"},
      // A name, whole: the world and its "Recently played" entry are one.
      {"TOWN (zips)", "%zzips/TOWN.ZIP TOWN.ZZT"},
      {"TOWN (games)  ", "games/TOWN.ZZT"},
      // Alike but for case: each its own when typed exactly; but for case, several.
      {"CYCLE0", "a/CYCLE0.ZZT"},
      {"cycle0", "b/cycle0.zzt"},
      {"Cycle0", "", {3, 4}},
      {"town (GAMES)", "games/TOWN.ZZT"},
      // The beginning of one name, then of one but for case.
      {"TOWN (g", "games/TOWN.ZZT"},
      {"brdskip (B1", "kr/B1.zzt"},
      {"caf\xC3\xA9", "cafe.zzt"},
      {"CAF\xC3\xA9", "cafe.zzt"},
      {"gon", "gone.zzt"},
      {"TOWN", "", {1, 2}},
      {"brdskip", "", {6, 7}},
      // Nothing matched: the text, for the command to refuse.
      {"Freed", "Freed"},
      {"nowhere.zzt", "nowhere.zzt"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const TypedWorld world = typedWorld(catalogue, c.typed);
    EXPECT_EQ(world.address.value_or(""), c.address);
    EXPECT_EQ(world.address.has_value(), c.alike.empty());
    EXPECT_EQ(world.alike, c.alike);
  }
}

// A file that is there is what was typed, though a name begins with it; a whole name still wins.
TEST_F(TypedWorldTest, AFileThatExistsIsNotTakenForTheStartOfAName) {
  EXPECT_EQ(typedWorld(catalogue, "TOWN", true).address, "TOWN");
  EXPECT_EQ(typedWorld(catalogue, "CYCLE0", true).address, "a/CYCLE0.ZZT");
  dir.write("TOWN", "");
  std::ostringstream err;
  EXPECT_EQ(typedWorldAddress(dir.path(), "TOWN", err), "TOWN");
  EXPECT_EQ(err.str(), "");
}

TEST_F(TypedWorldTest, SeveralWorldsOfANameAreListedWithTheirAddresses) {
  std::ostringstream err;
  EXPECT_EQ(typedWorldAddress(dir.path(), "brdskip", err), std::nullopt);
  EXPECT_EQ(err.str(),
            "kelvora-catalogue: \"brdskip\" names 2 worlds; give the address of the one you "
            "mean:\n"
            "  brdskip (B0.zzt)  kr/B0.zzt\n"
            "  brdskip (B1.zzt)  kr/B1.zzt\n");
  // Where there is no catalogue, what was typed is all there is.
  CatalogueDir empty;
  EXPECT_EQ(typedWorldAddress(empty.path(), "brdskip", err), "brdskip");
}

}  // namespace
}  // namespace kelvora::testing
