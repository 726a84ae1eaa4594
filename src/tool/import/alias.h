// Short names for files whose own path cannot stand in a link's address (longer than its 40
// bytes, or holding a blank where the launch would cut it): symbolic links in ALIAS_FOLDER of the
// catalogue directory, named as DOS names a long one (LONGNA~1.ZIP), each leading to its file
// by a relative path (../worlds/long folder/x.zip), so that the catalogue can move whole.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvora {

constexpr std::string_view ALIAS_FOLDER = ".alias";

// The DOS name `number` gives a file named `fileName`: at most six bytes of its name upper-cased
// (fewer as the number grows, so that the name stays within eight), "~", the number, and its
// extension.
std::string dosAliasName(std::string_view fileName, unsigned number);

class AliasFolder {
 public:
  // Reads the aliases the folder holds already; a missing folder holds none.
  explicit AliasFolder(std::string catalogueDirectory);

  // The path, relative to the catalogue directory, of an alias of `relative` (a file's path
  // under it) whose real path is `real`, its name at most `longest` bytes where that can be: the
  // first in name order that leads there already and is short enough, else a new name that no
  // other file gets, made only by make(). A long entry of an archive needs a shorter alias than
  // the archive's others: "F~1.ZIP" rather than "FOLDER~1.ZIP", and "F~1" at the shortest.
  std::string aliasFor(const std::string& relative, const std::string& real,
                       std::size_t longest = std::string::npos);

  // Keeps the alias that `address` names (".alias/NAME" or "%z.alias/NAME ENTRY"), if any, from
  // being handed out, also when it is gone from the folder: a link to a world that needs an
  // alias would otherwise take the old link's address and pass for catalogued.
  void reserve(std::string_view address);

  // Makes the new aliases among `used` (paths as aliasFor gave them), then has the folder reach
  // the disk, so that no link written after names an alias that a power cut takes back.
  void make(const std::set<std::string>& used) const;

 private:
  // Hashed: an import of thousands of worlds that need aliases looks each up several times.
  std::string directory_;
  std::unordered_map<std::string, std::vector<std::string>> byTarget_;  // real path -> aliases
  std::unordered_set<std::string> taken_;               // names in the folder or handed out, folded
  std::unordered_map<std::string, std::string> fresh_;  // alias path -> link target
  std::unordered_map<std::string, unsigned> nextNumber_;  // by stem and extension
};

}  // namespace kelvora
