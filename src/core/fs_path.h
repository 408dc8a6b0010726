#pragma once
// File-system path helpers shared by every caller: containment under a root,
// display paths and ordering. They read only the text of a path ("/"
// separators) and never touch the file system.
//
// Components: a leading "/" is the root; repeated separators, a trailing
// separator and "." after the first component make no difference; a leading
// "." and every ".." are components of their own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace railvane {

// Whether `path` is `root` or lies below it. The components of `root` must
// be the leading components of `path` (so "/a/bc" is not below "/a/b"), and
// no ".." behind them may climb back above `root`. An empty path or root and
// a NUL byte in either (the system would read a shorter name) give false.
// Safety checks pass canonical paths; this never resolves links.
bool path_is_within(const std::filesystem::path& path,
                    const std::filesystem::path& root);
// The same for the texts of paths, for callers that hold no path object.
bool path_text_is_within(std::string_view path, std::string_view root);

// Negative, zero or positive. Orders paths component by component, not as
// plain text: the root first, then a leading ".", "..", then names by bytes.
int compare_path_components(const std::filesystem::path& a,
                            const std::filesystem::path& b);

// A path inside a message: its text with every ill-formed UTF-8 sequence
// replaced by U+FFFD.
std::string display_path_text(const std::filesystem::path& path);

// A root-relative path read from the file system, as diagnostics and the
// map show it: valid UTF-8 (as above), its other bytes as they are (a
// backslash is part of a name).
std::string file_display_path(std::string text);

// The part of `path` behind `root` as a file display path: "src/a.ts". The root
// itself gives "". Absent when the components of `root` are not the leading
// components of `path`.
std::optional<std::string> root_relative_display_path(
    const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace railvane
