#pragma once
// Finding the user's global ignore file as git does: core.excludesFile from
// $XDG_CONFIG_HOME/git/config (or ~/.config/git/config), then ~/.gitconfig
// (the later file wins), else $XDG_CONFIG_HOME/git/ignore (or
// ~/.config/git/ignore). The analysed repository's own .git/config is never
// read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace railvane {

// The last value of core.excludesFile in one git configuration text, with
// git's quoting and escapes undone; nothing when it is not set (or set
// without a value).
std::optional<std::string> git_config_excludes_file(std::string_view text);

// The global ignore file's path from the environment (HOME,
// XDG_CONFIG_HOME) and the user's git configuration; nothing when no
// configuration names one and no default location can be formed.
std::optional<std::filesystem::path> global_ignore_file_path();

}  // namespace railvane
