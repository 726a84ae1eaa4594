// Where a plan's records go among the freed ones: the new category's links take the lowest, in
// list order, and the main category's link one past the main category's last link, so that the
// main category lists it last as it would an appended one.
#include "tool/catalogue/planned_records.h"

#include <gtest/gtest.h>

#include "format/catalogue_fixture.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

TEST(Room, LinksTakeTheLowestFreedRecordsAndTheMainLinkOnePastTheMainCategorysLast) {
  const std::string freed = linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
  const std::string main = linkRecord("Main", 0, "MAIN.ZZT");
  struct Case {
    std::string what;
    std::string links;
    std::size_t planned;  // world links below the new category
    std::vector<std::int32_t> places;
    std::int32_t mainPlace;
    bool mainReused;
  };
  const std::vector<Case> cases = {
      // Record 3 is free but lies before the main category's last link, record 4.
      {"a freed record before the last main link",
       main + freed + freed + main + freed,
       1,
       {2},
       5,
       true},
      {"every freed record before it", main + freed + main, 1, {2}, 4, false},
      {"links past the freed records appended", freed + main, 2, {1, 3}, 4, false},
      {"nothing freed", main, 1, {2}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    dir.write(CATEGORY_FILE, "");
    dir.write(LINK_FILE, c.links);
    PlanEntry plan;
    plan.name = fixedField<NAME_WIDTH>("Batch");
    for (std::size_t i = 0; i < c.planned; ++i) {
      PlanEntry world;
      world.name = fixedField<NAME_WIDTH>("World");
      world.address = "W" + std::to_string(i) + ".ZZT";
      plan.entries.push_back(world);
    }
    Layout layout;
    layOut(plan, layout);
    const LinkPlaces places =
        Room::after(readCatalogue(dir.fd()), layout.categories.size()).places(layout);
    EXPECT_EQ(places.links, c.places);
    EXPECT_EQ(places.main, c.mainPlace);
    EXPECT_EQ(places.mainReused, c.mainReused);
  }
}

}  // namespace
}  // namespace kelvora::testing
