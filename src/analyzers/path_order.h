#pragma once
// Orders paths component by component, not as plain text: the root first,
// then a leading ".", "..", then names by bytes. Repeated separators, a
// trailing separator and inner "." components make no difference.

#include <filesystem>

namespace railvane {

// Negative, zero or positive.
int compare_path_components(const std::filesystem::path& a,
                            const std::filesystem::path& b);

}  // namespace railvane
