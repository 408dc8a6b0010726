#pragma once
// The input limits a run states in its messages and its configuration
// checks, each named once: every message that states one is formatted
// from it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace railvane {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;

// OpenAPI documents of one run, configured and given on the command line.
inline constexpr size_t kMaxOpenApiDocuments = 64;
// One OpenAPI document, read whole.
inline constexpr uint64_t kOpenApiDocumentBudget = 16 * kMiB;
// The source walk: files kept and their summed size.
inline constexpr size_t kWorkspaceFileBudget = 100000;
inline constexpr uint64_t kWorkspaceByteBudget = 512 * kMiB;
// One JavaScript, TypeScript or Python source file.
inline constexpr uint64_t kSourceBudget = 8 * kMiB;
// One manifest (package.json, requirements.txt, pyproject.toml).
inline constexpr uint64_t kManifestBudget = 1 * kMiB;
// The configuration file.
inline constexpr uint64_t kConfigBudget = 1 * kMiB;
// Entries of the configuration's `frameworks` list.
inline constexpr size_t kMaxConfigFrameworks = 8;

// A size as the messages state it: "16 MiB" for whole mebibytes, else
// "{} bytes".
std::string byte_size_text(uint64_t bytes);

}  // namespace railvane
