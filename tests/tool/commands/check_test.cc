/*
 * Builds small catalogues on disk, runs the check over them and compares its exit status and its
 * printed text in full. Most tests go through one helper, which reads the catalogue files into a
 * snapshot and hands that to the check together with the directory path, so the files have to be
 * in place before it is called. A sound catalogue must give status 0 and no output; a table of
 * damaged ones pins the wording of each message, where a problem gives status 1 and a note alone
 * leaves it 0. The last two tests call the check directly, one in a child process short of memory
 * and one with a line width.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/commands.h"
#include "tool/tool_fixture.h"

// g++ says it runs under the address sanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#define ADDRESS_SANITIZER_BY_FEATURE __has_feature(address_sanitizer)
#else
// A compiler without __has_feature could not parse a use of it, so the macro needs a plain value
// here; __SANITIZE_ADDRESS__ then decides alone whether the memory test is skipped.
#define ADDRESS_SANITIZER_BY_FEATURE 0
#endif

namespace kelvora::testing {
namespace {

// What one run gave. The status starts at -1, which no test expects, so a value that was never set
// cannot pass for a result.
struct Checked {
  int status = -1;
  std::string out;
};

// The snapshot comes through the directory's descriptor, while the path lets the check find the
// worlds and archives that the links name. No width is passed, so each message stays on one line
// however long it is, which the expected texts rely on.
Checked check(const CatalogueDir& dir) {
  std::ostringstream out;
  Checked checked;
  checked.status = runCheck(readCatalogue(dir.fd()), dir.path(), out);
  checked.out = out.str();
  return checked;
}

// The same link repeated count times, to push later records to a chosen number. The damage table
// puts one link before these: links(101, 1, ...) fills records 2 to 102, so the link that is one
// too many is record 102, and 32766 free links fill records 2 to 32767, so the next one is record
// 32768.
std::string links(int count, std::int16_t category, std::string_view address) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += linkRecord("Link", category, address);
  return bytes;
}

// Gathers what looks odd but is allowed. The output must be empty, so a single false alarm fails
// the test and shows its own line.
TEST(Check, SaysNothingOfASoundCatalogue) {
  CatalogueDir dir;
  dir.write(CATEGORY_FILE, categoryRecord("Sub") + categoryRecord("Deep"));
  // Category 2 is reached only through category 1, so reachability has to be followed past the
  // first step, and the links back to %c0 and %c1 make loops that the walk must survive. The freed
  // link holds a control byte, which would be refused in a link still in use. "Whole archive" may
  // leave out the world's name because its archive holds just one.
  dir.write(LINK_FILE,
            linkRecord("Sub", 0, "%c1") + linkRecord("Town", 1, "games/town.zzt") +
                linkRecord("Deep", 1, "%c2") + linkRecord("Cave", 2, "%zgames/caves.zip cave.zzt") +
                linkRecord("Back", 2, "%c0") + linkRecord("Deleted", FREE_SLOT, "\x01 gone") +
                linkRecord("Loop", 2, "%c1") + linkRecord("Whole archive", 1, "%zgames/one.zip") +
                linkRecord("In a folder", 2, "%zgames/caves.zip dir/C.ZZT") +
                linkRecord("By its alias", 2, "%z.alias/CAVES~1.ZIP cave.zzt") +
                linkRecord("Loose alias", 2, ".alias/TOWN~1.ZZT") +
                linkRecord("Exact twin", 2, "%zgames/caves.zip Twin.zzt") +
                // Each entry looked up in its own archive, however the links to them alternate.
                linkRecord("Elsewhere", 2, "%zgames/other.zip far.zzt") +
                linkRecord("Back again", 2, "%zgames/caves.zip cave.zzt") +
                // Super ZZT's worlds are not ZZT 3.2's to refuse.
                linkRecord("Zoo", 2, "games/zoo.szt") +
                linkRecord("Zipped zoo", 2, "%zgames/other.zip zoo.szt"));
  // FAR.ZZT is only in this archive and CAVE.ZZT only in the other, so a lookup in the wrong one
  // would report a missing world.
  writeZip(dir.pathOf("Games/OTHER.ZIP"),
           {{"FAR.ZZT", worldBytes("Far")}, {"ZOO.SZT", worldBytes("Zoo", true)}});
  writeFile(dir.pathOf("Games/ZOO.SZT"), worldBytes("Zoo", true));
  // Found as the wrapper finds them: each component equal but for case.
  writeFile(dir.pathOf("Games/TOWN.ZZT"), worldBytes("Town"));
  writeZip(dir.pathOf("Games/ONE.ZIP"), {{"ONLY.ZZT", worldBytes("Only")}});
  // The link to Twin.zzt equals one entry exactly, and that settles it although TWIN.ZZT differs
  // only in case. The damage table asks for twin.zzt, which equals neither, and there it is
  // ambiguous. C.ZZT is found because its link names the folder too.
  writeZip(dir.pathOf("Games/CAVES.ZIP"), {{"CAVE.ZZT", worldBytes("Cave")},
                                           {"dir/C.ZZT", worldBytes("C")},
                                           {"TWIN.ZZT", worldBytes("Twin")},
                                           {"Twin.zzt", worldBytes("Twin")}});
  // Symbolic links that lead to files inside the catalogue directory, as aliases do.
  std::filesystem::create_directories(dir.pathOf(".alias"));
  // A relative target is resolved from the folder that holds the link, hence the "..". That is no
  // fault in a symbolic link, though a ".." in an address is refused. The next alias has an
  // absolute target, and both must pass since they end inside the catalogue directory.
  std::filesystem::create_symlink("../Games/CAVES.ZIP", dir.pathOf(".alias/CAVES~1.ZIP"));
  std::filesystem::create_symlink(dir.pathOf("Games/TOWN.ZZT"), dir.pathOf(".alias/TOWN~1.ZZT"));
  const Checked checked = check(dir);
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out, "");
}

// One damaged catalogue and the exact text expected for it. Both byte strings are appended to a
// file that already holds one whole record, so the first link of a case is grec.dat:2 and its
// first extra category is category 2. They are raw bytes, which lets a case end in a partial
// record. The status is 1 unless the case yields only notes.
struct DamageCase {
  std::string what;
  std::string categories;  // after "Sub", category 1
  std::string links;       // after the main category's link to category 1
  std::string output;
  int status = 1;
};

// The whole output is compared, so a second message about the same fault fails a case as surely as
// a missing one.
TEST(Check, ReportsEachProblemOnALineOfItsOwnNamingFileAndRecord) {
  // Messages count records from 1, the fixed first record included. Without extra categories the
  // last category is 1, so "%c5" leads past "(1)". A tail of 7 or 5 bytes is too short for a
  // record and is reported as record 2.
  const std::vector<DamageCase> cases = {
      {"past the last category", "", linkRecord("Far", 0, "%c5"),
       "grec.dat:2: \"Far\" in Main Category: category link \"%c5\" leads past the last category "
       "(1)\n"},
      {"negative", "", linkRecord("Minus", 0, "%c-1"),
       "grec.dat:2: \"Minus\" in Main Category: category link \"%c-1\" is negative\n"},
      {"not a number", "", linkRecord("Word", 0, "%cx"),
       "grec.dat:2: \"Word\" in Main Category: category link \"%cx\" is not a number\n"},
      {"more than a list holds", "", links(101, 1, "%c0"),
       "grec.dat:102: \"Link\" in Main Category > Sub: link 101 of its category, which can list "
       "only 100\n"},
      {"past record 32767", "", links(32766, FREE_SLOT, "") + linkRecord("Far", 1, "%c0"),
       "grec.dat:32768: \"Far\" in Main Category > Sub: listed past record 32767, which the "
       "program cannot list\n"},
      {"partial category", std::string(7, 'x'), "",
       "categ.dat:2: a partial record of 7 bytes at the end of the file\n"},
      {"partial link", "", std::string(5, 'x'),
       "grec.dat:2: a partial record of 5 bytes at the end of the file\n"},
      {"missing world", "", linkRecord("Gone", 1, "GONE.ZZT"),
       "grec.dat:2: \"Gone\" in Main Category > Sub: "
       "no such world: GONE.ZZT\n"},
      {"missing archive", "", linkRecord("Gone", 1, "%zNONE.ZIP A.ZZT"),
       "grec.dat:2: \"Gone\" in Main Category > Sub: "
       "no such archive: NONE.ZIP\n"},
      {"world not in its archive", "", linkRecord("Gone", 1, "%zREAL.ZIP B.ZZT"),
       "grec.dat:2: \"Gone\" in Main Category > Sub: "
       "archive REAL.ZIP holds no B.ZZT\n"},
      {"two entries alike but for case", "", linkRecord("Which", 1, "%zREAL.ZIP twin.zzt"),
       "grec.dat:2: \"Which\" in Main Category > Sub: "
       "archive REAL.ZIP holds 2 entries named twin.zzt but for case, which is "
       "ambiguous\n"},
      {"world in a folder of its archive", "", linkRecord("Deep", 1, "%zREAL.ZIP C.ZZT"),
       "grec.dat:2: \"Deep\" in Main Category > Sub: "
       "archive REAL.ZIP holds no C.ZZT\n"},
      // Shown as the glyph of its byte, as tree shows it, never sent to the terminal as it is.
      {"a line break", "", linkRecord("Break", 1, "A\nB.ZZT"),
       "grec.dat:2: \"Break\" in Main Category > Sub: "
       "the launch refuses \"A\\x0AB.ZZT\": a control byte\n"},
      // A file name, shown as the file system's UTF-8.
      {"a missing world named in UTF-8", "", linkRecord("Nino", 1, "Ni\xC3\xB1o.ZZT"),
       "grec.dat:2: \"Nino\" in Main Category > Sub: "
       "no such world: Ni\xC3\xB1o.ZZT\n"},
      {"an address of blanks", "", linkRecord("Blank", 1, "   "),
       "grec.dat:2: \"Blank\" in Main Category > Sub: "
       "the launch refuses \"\": an address of blanks names no world\n"},
      {"a directory named like the world", "", linkRecord("Dir", 1, "FOLDER.ZZT"),
       "grec.dat:2: \"Dir\" in Main Category > Sub: "
       "FOLDER.ZZT is a directory, not a world\n"},
      {"a directory named like the archive", "", linkRecord("Dir", 1, "%zfolder.zip A.ZZT"),
       "grec.dat:2: \"Dir\" in Main Category > Sub: "
       "folder.zip is a directory, not an archive\n"},
      {"the catalogue directory as the world", "", linkRecord("Here", 1, "."),
       "grec.dat:2: \"Here\" in Main Category > Sub: "
       ". is a directory, not a world\n"},
      {"the catalogue directory as the archive", "", linkRecord("Here", 1, "%z. A.ZZT"),
       "grec.dat:2: \"Here\" in Main Category > Sub: "
       ". is a directory, not an archive\n"},
      {"an alias that leads nowhere", "", linkRecord("Gone", 1, "%z.alias/GONE~1.ZIP A.ZZT"),
       "grec.dat:2: \"Gone\" in Main Category > Sub: "
       ".alias/GONE~1.ZIP leads to no file: a symbolic link on the way is broken "
       "(.alias/GONE~1.ZIP stands for gone.zip)\n"},
      {"an alias that leads outside", "", linkRecord("Out", 1, ".alias/OUT~1.ZZT"),
       "grec.dat:2: \"Out\" in Main Category > Sub: "
       ".alias/OUT~1.ZZT leads outside the catalogue directory\n"},
      {"a folder that leads outside", "", linkRecord("Away", 1, "%zaway/REAL.ZIP A.ZZT"),
       "grec.dat:2: \"Away\" in Main Category > Sub: "
       "away/REAL.ZIP leads outside the catalogue directory\n"},
      {"a folder that leads into a sibling named like the catalogue directory and more", "",
       linkRecord("Near", 1, "near/OUT.ZZT"),
       "grec.dat:2: \"Near\" in Main Category > Sub: "
       "near/OUT.ZZT leads outside the catalogue directory\n"},
      {"a parent directory", "", linkRecord("Up", 1, "%z../REAL.ZIP A.ZZT"),
       "grec.dat:2: \"Up\" in Main Category > Sub: "
       "the launch refuses \"%z../REAL.ZIP A.ZZT\": a \"..\" component\n"},
      {"a parent directory further in", "", linkRecord("Out", 1, "games/../../outside.zzt"),
       "grec.dat:2: \"Out\" in Main Category > Sub: "
       "the launch refuses \"games/../../outside.zzt\": a \"..\" component\n"},
      {"an absolute path", "", linkRecord("Root", 1, "/REAL.ZIP"),
       "grec.dat:2: \"Root\" in Main Category > Sub: "
       "the launch refuses \"/REAL.ZIP\": an absolute path\n"},
      {"a link's unreachable category", categoryRecord("Orphan"),
       linkRecord("Lost", 2, "%zREAL.ZIP A.ZZT"),
       "categ.dat:2: category 2 \"Orphan\": cannot be reached from the main category (check --fix "
       "links it back)\n"
       "grec.dat:2: \"Lost\" in category 2 \"Orphan\": its category cannot be reached from the "
       "main category\n"},
      // As remove leaves a category: noted, and no fault by itself.
      {"an unreachable category that lists nothing", categoryRecord("Orphan"),
       linkRecord("Town", 1, "%zREAL.ZIP A.ZZT"),
       "categ.dat:2: note: category 2 \"Orphan\": cannot be reached from the main category and "
       "lists no link (check --fix clears this note)\n",
       0},
      {"a damaged archive", "", linkRecord("Bad", 1, "%zBAD.ZIP A.ZZT"),
       "grec.dat:2: \"Bad\" in Main Category > Sub: "
       "cannot open BAD.ZIP: Not a zip archive\n"},
      {"an archive alone that holds several worlds", "", linkRecord("Which", 1, "%zREAL.ZIP"),
       "grec.dat:2: \"Which\" in Main Category > Sub: "
       "REAL.ZIP holds 5 worlds: the link must name one\n"},
      // The game loads a world cut short all the same: a note, in import's words.
      {"a zipped world cut short", "", linkRecord("Short", 1, "%zREAL.ZIP SHORT.ZZT"),
       "grec.dat:2: note: \"Short\" in Main Category > Sub: %zREAL.ZIP SHORT.ZZT: the game "
       "loads it, but the file ends in board 0 of the 1 it counts; it reads zeros past the bytes "
       "of board 0 (from its settings on)\n",
       0},
      {"a loose world cut short", "", linkRecord("Short", 1, "SHORT.ZZT"),
       "grec.dat:2: note: \"Short\" in Main Category > Sub: SHORT.ZZT: the game loads it, but "
       "the file ends in board 0 of the 1 it counts; it reads zeros past the bytes of board 0 "
       "(from its settings on)\n",
       0},
      {"a world cut short in its header", "", linkRecord("Head", 1, "HEAD.ZZT"),
       "grec.dat:2: \"Head\" in Main Category > Sub: HEAD.ZZT: the game cannot load it: the "
       "file ends in its header (DOS error 100, a read past the end)\n"},
      {"links of unreachable categories", categoryRecord("Orphan"),
       linkRecord("Lost", 2, "%c1") + linkRecord("Stray", 9, "%c1"),
       "categ.dat:2: category 2 \"Orphan\": cannot be reached from the main category (check --fix "
       "links it back)\n"
       "grec.dat:2: \"Lost\" in category 2 \"Orphan\": its category cannot be reached from the "
       "main category\n"
       "grec.dat:3: \"Stray\" in category 9: no such category; remove 3 frees the link\n"},
      // The collection's own name for the file, which the alias hides.
      {"a world cut short behind an alias", "", linkRecord("Hidden", 1, ".alias/SHORT~1.ZZT"),
       "grec.dat:2: note: \"Hidden\" in Main Category > Sub: .alias/SHORT~1.ZZT: the game loads "
       "it, but the file ends in board 0 of the 1 it counts; it reads zeros past the bytes of "
       "board 0 (from its settings on) (.alias/SHORT~1.ZZT stands for SHORT.ZZT)\n",
       0},
      // One world, told once with both links that name it.
      {"a world two links name", "",
       linkRecord("Gone", 1, "GONE.ZZT") + linkRecord("Also gone", 0, "GONE.ZZT"),
       "grec.dat:2: \"Gone\" in Main Category > Sub, and grec.dat:3 \"Also gone\" in Main "
       "Category: no such world: GONE.ZZT\n"},
  };
  // Every case gets the same set of files, built anew, so a link can be pointed at any of them and
  // no case sees what another left behind.
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    // The fixed category and the link to it make category 1 reachable, so only what the case adds
    // can be at fault.
    dir.write(CATEGORY_FILE, categoryRecord("Sub") + c.categories);
    dir.write(LINK_FILE, linkRecord("Sub", 0, "%c1") + c.links);
    // Its header intact, its one board gone.
    const std::string cutShort = worldBytes("Short").substr(0, 600);
    // Five worlds, the number that the message about a link to the archive alone spells out:
    // another entry here changes that text. C.ZZT lies in a folder, so a link to the bare name
    // must not find it.
    writeZip(dir.pathOf("REAL.ZIP"), {{"A.ZZT", worldBytes("A")},
                                      {"dir/C.ZZT", worldBytes("C")},
                                      {"TWIN.ZZT", worldBytes("Twin")},
                                      {"Twin.zzt", worldBytes("Twin")},
                                      {"SHORT.ZZT", cutShort}});
    writeFile(dir.pathOf("SHORT.ZZT"), cutShort);
    // The first 300 bytes end inside the header, which the game cannot load, while the 600 bytes
    // of SHORT.ZZT end in board 0, which it can. One is a problem, the other a note.
    writeFile(dir.pathOf("HEAD.ZZT"), cutShort.substr(0, 300));
    // It starts as a zip entry does, but no directory of entries follows, so opening it fails.
    writeFile(dir.pathOf("BAD.ZIP"), "PK\x03\x04 not really an archive");
    // A name that matches is not enough: these exist under the names the links give, but as
    // directories. The links write the second one in lower case, and the message repeats the
    // link's spelling.
    std::filesystem::create_directories(dir.pathOf("FOLDER.ZZT"));
    std::filesystem::create_directories(dir.pathOf("FOLDER.ZIP"));
    std::filesystem::create_directories(dir.pathOf(".alias"));
    // The target is never created, so the alias exists and leads nowhere. The message gives the
    // target as seen from the catalogue directory, gone.zip rather than ../gone.zip.
    std::filesystem::create_symlink("../gone.zip", dir.pathOf(".alias/GONE~1.ZIP"));
    std::filesystem::create_symlink("../SHORT.ZZT", dir.pathOf(".alias/SHORT~1.ZZT"));
    // The files out here are sound, so the only thing to report about links to them is where they
    // lie.
    CatalogueDir outside;
    writeFile(outside.pathOf("OUT.ZZT"), worldBytes("Out"));
    writeZip(outside.pathOf("REAL.ZIP"), {{"A.ZZT", worldBytes("A")}});
    std::filesystem::create_symlink(outside.pathOf("OUT.ZZT"), dir.pathOf(".alias/OUT~1.ZZT"));
    // Here the folder is the symbolic link and the file in it is an ordinary one, so looking at
    // the last component alone would miss that the path leaves the catalogue directory.
    std::filesystem::create_directory_symlink(outside.path(), dir.pathOf("away"));
    // Its path begins with the catalogue directory's, but for a "/".
    struct Sibling {
      std::string path;
      // The sibling lies beside the catalogue directory, not in it, so it is removed on its own at
      // the end of each turn, even if the turn is left early.
      ~Sibling() { std::filesystem::remove_all(path); }
    } const sibling{dir.path() + "2"};
    // For a catalogue in /x/cat this is /x/cat2/OUT.ZZT. A comparison of the bare beginnings would
    // take it for a file inside, so the check has to respect the end of a component.
    writeFile(sibling.path + "/OUT.ZZT", worldBytes("Near"));
    std::filesystem::create_directory_symlink(sibling.path, dir.pathOf("near"));
    const Checked checked = check(dir);
    EXPECT_EQ(checked.status, c.status);
    EXPECT_EQ(checked.out, c.output);
  }
}

// Under a memory limit the world at record 1 cannot be read into: that world is one problem, and
// the link after it is still checked. The limit is set in a child, so the test's own process
// keeps its memory.
TEST(Check, AWorldItRunsOutOfMemoryOnIsOneProblemAndTheRestIsStillChecked) {
#if defined(__SANITIZE_ADDRESS__) || ADDRESS_SANITIZER_BY_FEATURE
  GTEST_SKIP() << "skipped: the address sanitizer reserves more memory than any limit leaves";
#else
  CatalogueDir dir;
  // The big world comes first, so the missing one is reported only if the check goes on after
  // running out of memory.
  dir.write(LINK_FILE, linkRecord("Big", 0, "BIG.ZZT") + linkRecord("Gone", 0, "GONE.ZZT"));
  // Written sparse, never held whole here: memory this process held and freed would be room the
  // limit below does not count.
  constexpr std::streamoff BIG = 12 << 20;
  {
    // The block closes the file before the fork, so everything is written by the time the child
    // reads it.
    std::ofstream file(dir.pathOf("BIG.ZZT"), std::ios::binary);
    file << worldBytes("Big");
    // One byte at the last offset makes the file 12,582,912 bytes long, and the gap before it
    // reads as zeros. That is twice the 6,291,456 bytes the child is left with.
    file.seekp(BIG - 1);
    file.put('\0');
  }
  // Read before the fork, so the snapshot is already held when the limit is set and the shortage
  // falls on the check itself.
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  const std::string output = dir.pathOf("out.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only by _exit. Returning would run the destructors and the remaining tests a
  // second time in the copied process.
  if (child == 0) {
    // Room for a few megabytes more but not for the world.
    limitMemoryToHeldAnd(6 << 20);
    std::ostringstream out;
    int status = 3;
    // An exception that escapes the check ends the child with 4, a status apart from the 1
    // expected for reported problems, so the parent's failure tells the two apart.
    try {
      status = runCheck(catalogue, dir.path(), out);
    } catch (...) {
      ::_exit(4);
    }
    // The temporary stream is closed at the end of this statement, which writes its buffer out.
    // _exit would not do that.
    std::ofstream(output) << out.str();
    ::_exit(status);
  }
  int status = 0;
  // Waiting first means the output file is complete when it is read. A child killed by a signal
  // stops the test at the next line.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(output);
  // If the child wrote no file, this is an empty string and the comparison below fails.
  const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(lines,
            "grec.dat:1: \"Big\" in Main Category: BIG.ZZT: out of memory while reading it\n"
            "grec.dat:2: \"Gone\" in Main Category: no such world: GONE.ZZT\n");
#endif
}

// For a terminal: each line broken at blanks into pieces of at most 80 columns, words whole.
TEST(Check, FitsItsLinesToTheTerminalBreakingThemAtBlanks) {
  CatalogueDir dir;
  dir.write(CATEGORY_FILE, categoryRecord("A category with a long name") +
                               categoryRecord("And another one as long"));
  // The long category names and the address of an archive that is not there give one problem whose
  // line is far wider than a terminal.
  dir.write(LINK_FILE, linkRecord("A category with a long name", 0, "%c1") +
                           linkRecord("And another one as long", 1, "%c2") +
                           linkRecord("A world of a long name", 2,
                                      "%zsome/folder/ARCHIVE.ZIP "
                                      "inner/folder/WORLD.ZZT"));
  std::ostringstream wide;
  ASSERT_EQ(runCheck(readCatalogue(dir.fd()), dir.path(), wide), 1);
  // A line of 80 columns with its line break is 81 bytes, so anything above that has to be broken.
  // Without this the test could pass with nothing to fit.
  ASSERT_GT(wide.str().size(), 81u);
  std::ostringstream fitted;
  runCheck(readCatalogue(dir.fd()), dir.path(), fitted, 80);
  std::istringstream lines(fitted.str());
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    // Two blanks at the start mark a piece that continues the line above. They stand for the
    // single blank where the line was broken, so that one is put back.
    if (line.starts_with("  ")) {
      joined += " " + line.substr(2);
    } else {
      // Any other piece begins a line of the unbroken text, with a line break before it except at
      // the very start.
      joined += (joined.empty() ? "" : "\n") + line;
    }
  }
  // The pieces must give back the wide text byte for byte: a word cut in two would gain a blank,
  // and a dropped one would be missing. getline took the last line break away, so it is added
  // again.
  EXPECT_EQ(joined + "\n", wide.str());
}

}  // namespace
}  // namespace kelvora::testing
