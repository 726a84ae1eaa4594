#include "tool/commands/known_worlds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/world_load.h"
#include "tool/index/sha256.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A world rewritten after the scan read it (a save, a copy finishing) is indexed as the file is
// now: kept under the new file's identity with the old bytes, it would look up to date to every
// refresh after, its text and SHA-256 those of a world no longer there.
TEST(ImportIndex, WorldRewrittenAfterTheScanReadItIsIndexedAsItIsNow) {
  CatalogueDir dir;
  const std::string address = "worlds/W.ZZT";
  const std::string read = worldBytes("As read");
  const std::string now = worldBytes("As it is now, longer");
  writeFile(dir.pathOf(address), read);
  struct stat measured;
  ASSERT_EQ(::stat(dir.pathOf(address).c_str(), &measured), 0);
  writeFile(dir.pathOf(address), now);

  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(dir.path()).get());
  std::ostringstream err;
  {
    ImportIndex index(dir.path(), catalogue, true, err);
    FoundWorld world;
    world.address = address;
    world.file = address;
    world.path = address;
    world.realPath = dir.pathOf(address);
    world.judgedKey = verdictKeyOf(measured);
    index.scanned(world, bytesOf(read));
    std::vector<FoundWorld> fresh{world};
    index.recognise(fresh, false);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(index.note(), "");
  }
  IndexRefresh refresh;
  refresh.addresses = {address};
  const auto index = refreshedIndex(dir.path(), err, refresh);
  const auto row = index->world(address);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->sha256, sha256Hex(bytesOf(now)));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace kelvora::testing
