#pragma once
// The names of the configuration's enum values as written in the file and
// on the command line, in enum order: value E is names[size_t(E)].

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace railvane::detail {

inline constexpr std::string_view kOutputFormatNames[] = {"svg", "html",
                                                          "json"};
inline constexpr std::string_view kThemeNames[] = {"auto", "paper", "midnight"};

// The value named exactly `name`, or nothing.
template <class E>
std::optional<E> find_enum_name(std::span<const std::string_view> names,
                                std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace railvane::detail
