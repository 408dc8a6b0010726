#pragma once
// Whether a path lies below another, compared component by component (so
// "/a/bc" is not below "/a/b").

#include <filesystem>

namespace railvane {

bool starts_with_components(const std::filesystem::path& path,
                            const std::filesystem::path& prefix);

}  // namespace railvane
