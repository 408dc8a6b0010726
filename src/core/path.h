#pragma once
// Stable identifiers, HTTP method order and the one route-path notation that
// every analyzer shares. Pure functions: no state, no failure, thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model.h"

namespace railvane {

// Trimmed (Unicode White_Space), ASCII letters upper-cased; empty -> "ANY".
std::string normalize_method(std::string_view method);

// GET 0, POST 1, PUT 2, PATCH 3, DELETE 4, OPTIONS 5, HEAD 6, ANY 7, other 8;
// the method is normalized first.
uint8_t method_rank(std::string_view method);

// Express, Next.js and FastAPI notations to "/a/{id}/{rest?*}" form. A
// normalized path comes back unchanged (unless a segment ends in white space
// that only the first pass left at the end). Keeps case, does no decoding.
std::string normalize_route_path(std::string_view raw_path);

// First segment that is neither empty nor a "{" parameter, ASCII
// upper-cased; "ROOT" when there is none. The path is used as given.
std::string district_key(std::string_view path);

// district_key(normalize_route_path(raw_path)).
std::string route_district(std::string_view raw_path);

// Trimmed, with a "/" put in front when missing; empty -> "/".
std::string ensure_leading_slash(std::string_view path);

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a_64(std::string_view bytes);

// prefix + "-" + fnv1a_64 of the key as 16 lower-case hex digits.
std::string stable_id(std::string_view prefix, std::string_view key);

// "ep" id of normalize_method(method) + " " + path (path used unchanged).
std::string endpoint_id(std::string_view method, std::string_view path);

// endpoint_id(method, normalize_route_path(raw_path)).
std::string route_endpoint_id(std::string_view method,
                              std::string_view raw_path);

// "schema" id of the key as given.
std::string schema_id(std::string_view key);

// A hash for tables keyed by ids: a stable id's hexadecimal digits are a
// hash already, read as they are; any other text is hashed whole.
struct StableIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept;
};

// "Middleware", "Service", "Datastore" or "External".
std::string_view dependency_kind_display(DependencyKind kind);

// "dep" id of the kind's display text + ":" + the trimmed name.
std::string dependency_id(DependencyKind kind, std::string_view name);

}  // namespace railvane
