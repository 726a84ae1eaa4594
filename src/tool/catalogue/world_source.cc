#include "tool/catalogue/world_source.h"

#include <zip.h>

#include <memory>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/history.h"

namespace kelvora {

namespace {

std::string located(const std::string& catalogueDirectory, const std::string& relative,
                    const std::string& what) {
  LaunchFile file = launchFile(catalogueDirectory, relative, what);
  if (file.problem) throw Failure(*file.problem);
  return std::move(file.path);
}

}  // namespace

WorldSource readLaunchedWorld(const std::string& catalogueDirectory, const WorldLaunch& launch) {
  if (launch.refusal) throw Failure("the launch refuses this address: " + *launch.refusal);
  WorldSource source;
  if (launch.archive.empty()) {
    source.world = located(catalogueDirectory, launch.world, "world");
    auto bytes = readFileBytes(source.world, launch.world);
    if (!bytes) throw Failure("cannot open " + launch.world);
    source.bytes = std::move(*bytes);
    return source;
  }
  source.archive = located(catalogueDirectory, launch.archive, "archive");
  const std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
      openArchive(source.archive, launch.archive, ZIP_RDONLY), zip_discard);
  const EntryChoice choice =
      launch.world.empty() ? onlyWorld(zip.get()) : findEntry(zip.get(), launch.world);
  if (!choice.found) throw Failure(launch.archive + " " + choice.problem);
  source.entry = choice.name;
  source.bytes = readEntry(zip.get(), choice, launch.archive);
  return source;
}

Bytes readWorldBytes(const std::string& catalogueDirectory, std::string_view address) {
  const std::string_view text = withoutTrailingBlanks(address);
  if (const auto problem = playedAddressProblem(text)) {
    throw Failure("\"" + std::string(text) + "\": " + *problem);
  }
  return readLaunchedWorld(catalogueDirectory, worldLaunch(fixedField<ADDRESS_WIDTH>(text))).bytes;
}

}  // namespace kelvora
