#pragma once
// The frameworks a user can name, on the command line or in the
// configuration, and the language each one's routes are written in. This
// table is the one place a framework's names live; what analyzes it is
// registered beside it in analyzers/registry.cpp, row for row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace railvane {

// Sets of frameworks are ordered by this declaration order, which is also
// the order their analyzers run in. Auto asks for detection.
enum class Framework : uint8_t { Auto, Next, Express, FastApi };

// The language of a framework's routes: it chooses the contract resolver
// and the call-graph tracer of every route the framework finds.
enum class Language : uint8_t { JavaScript, Python };
inline constexpr size_t kLanguageCount = 2;

struct FrameworkNames {
  Framework framework;
  // What the map records for it; empty for Auto, which is never recorded.
  std::string_view map_name;
  // The names the command line and the configuration accept, in lower case
  // (any ASCII case is accepted).
  std::array<std::string_view, 2> accepted;
  Language language;  // unused for Auto
};

// One row per Framework value, in declaration order.
inline constexpr FrameworkNames kFrameworks[] = {
    {Framework::Auto, "", {"auto", ""}, Language::JavaScript},
    {Framework::Next, "next", {"next", "nextjs"}, Language::JavaScript},
    {Framework::Express, "express", {"express", ""}, Language::JavaScript},
    {Framework::FastApi, "fastapi", {"fastapi", "fast-api"}, Language::Python},
};

constexpr const FrameworkNames& framework_names(Framework framework) {
  return kFrameworks[static_cast<size_t>(framework)];
}

// The framework one of the accepted names stands for, in any ASCII case (no
// Unicode folding, no trimming). The error text is "unsupported framework
// '{}'" with the name as given.
Result<Framework, std::string> parse_framework(std::string_view name);

}  // namespace railvane
