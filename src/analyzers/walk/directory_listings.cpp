/*
 * Reads directories into listings sorted by name and keeps listings by directory for several
 * threads. The sort in list_directory is what lets find_directory_entry search by halves.
 * DirectoryListings takes its mutex exclusively to add and shared to find, so look-ups don't block
 * one another.
 */
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "analyzers/walk/walk.h"

namespace railvane {

std::shared_ptr<const DirectoryListing> list_directory(
    const std::filesystem::path& dir, int* error) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    // Read at once, before another call can change errno.
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  auto listing = std::make_shared<DirectoryListing>();
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry. Some file systems
    // report the type as DT_UNKNOWN.
    listing->push_back({std::string(name), entry->d_type});
  }
  ::closedir(stream);
  std::sort(listing->begin(), listing->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) {
              return a.name < b.name;
            });
  return listing;
}

const DirectoryEntry* find_directory_entry(const DirectoryListing& listing,
                                           std::string_view name) {
  auto it = std::lower_bound(
      listing.begin(), listing.end(), name,
      [](const DirectoryEntry& e, std::string_view n) { return e.name < n; });
  // The search gives the first name not less than the wanted one, which may be a later name.
  if (it == listing.end() || it->name != name) return nullptr;
  return &*it;
}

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
