#include "tool/commands/played.h"

namespace kelvora {

int runPlayed(const std::string& catalogueDirectory, const PlayedOptions& options,
              std::ostream& err) {
  return recordPlayed(catalogueDirectory, options.address, options.keep, err);
}

}  // namespace kelvora
