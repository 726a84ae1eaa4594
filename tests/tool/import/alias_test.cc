/*
 * Checks how a DOS-style alias is spelled from a file's name and a number, and that no alias is
 * made when the alias folder itself is a link to elsewhere.
 */
#include "tool/import/alias.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

TEST(DosAliasName, KeepsAtMostSixBytesOfTheNameAndFewerAsTheNumberGrows) {
  struct Case {
    std::string file;
    unsigned number;
    std::string name;
  };
  // The part before the dot is at most 8 bytes with "~" and the number: 10 leaves five letters,
  // ABCDE~10, and 123456 only one, A~123456.
  const std::vector<Case> cases = {
      {"long folder/longname.zip", 1, "LONGNA~1.ZIP"},
      {"caves.zzt", 12, "CAVES~12.ZZT"},
      {"abcdefgh.zzt", 10, "ABCDE~10.ZZT"},
      {"abcdefgh.zzt", 123456, "A~123456.ZZT"},
      {"a b.c.zzt", 1, "ABC~1.ZZT"},  // blanks and dots go
      {"-x%y.ZZT", 2, "_X_Y~2.ZZT"},  // a name may not begin with "-"
      {"caf\xC3\xA9.zzt", 1, "CAF__~1.ZZT"},
      {"   .zip", 3, "_~3.ZIP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosAliasName(c.file, c.number), c.name) << c.file;
  }
}

TEST(AliasFolder, MakesNoAliasThroughALinkThatLeadsOutOfTheCatalogue) {
  CatalogueDir outside;
  CatalogueDir dir;
  std::filesystem::create_directory_symlink(outside.path(), dir.pathOf(".alias"));
  AliasFolder aliases(dir.path());
  const std::string alias = aliases.aliasFor("a b.zzt", dir.pathOf("a b.zzt"));
  EXPECT_EQ(alias, ".alias/AB~1.ZZT");
  // aliasFor still gives a name; the refusal comes from make.
  EXPECT_THROW(aliases.make({alias}), Failure);
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

}  // namespace
}  // namespace kelvora::testing
