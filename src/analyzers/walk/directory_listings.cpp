#include <mutex>
#include <utility>

#include "analyzers/walk/walk.h"

namespace railvane {

void DirectoryListings::add(std::string dir,
                            std::shared_ptr<const DirectoryListing> listing) {
  std::unique_lock lock(mutex_);
  by_dir_.emplace(std::move(dir), std::move(listing));
}

std::shared_ptr<const DirectoryListing> DirectoryListings::find(
    std::string_view dir) const {
  std::shared_lock lock(mutex_);
  auto it = by_dir_.find(dir);
  return it == by_dir_.end() ? nullptr : it->second;
}

}  // namespace railvane
