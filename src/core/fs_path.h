#pragma once
// File-system path helpers shared by every caller.
//
// Ordering: orders paths component by component, not as plain text: the root
// first, then a leading ".", "..", then names by bytes. Repeated separators, a
// trailing separator and inner "." components make no difference.

#include <filesystem>

namespace railvane {

// Negative, zero or positive.
int compare_path_components(const std::filesystem::path& a,
                            const std::filesystem::path& b);

// Whether `path` lies below `prefix`, compared component by component (so
// "/a/bc" is not below "/a/b").
bool starts_with_components(const std::filesystem::path& path,
                            const std::filesystem::path& prefix);

}  // namespace railvane
