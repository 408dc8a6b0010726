#pragma once
// The artifact stage of a run: the output base, one rendered artifact per
// format, and then the staleness check (`check`) or the staged, atomic
// replacement of the files (`generate`).

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "core/config/config.h"
#include "core/model.h"
#include "core/result.h"
#include "renderer/render.h"

namespace railvane {

struct Artifact {
  std::filesystem::path path;  // the base's text, ".", the extension
  std::string content;         // ends with a line feed
  // When set, the content is this map's pretty JSON document and a line
  // feed instead, streamed from the map into the staging file or the
  // comparison: a document of megabytes is never held in memory.
  const ApiMap* json_map = nullptr;
};

// The artifact's content, built in memory.
std::string artifact_text(const Artifact& artifact);

// A base from --out is taken as given (relative to the root); a configured
// base must stay inside the root and pass no symbolic link on the way.
Result<std::filesystem::path, CliError> resolve_output_base(
    const std::filesystem::path& root, const std::string& base,
    bool from_command_line);

// One artifact per distinct format, sorted by path. Renders everything
// before anything touches the disk, except the JSON document, which cannot
// fail and is written from `map` (so `map` must outlive the artifacts).
Result<std::vector<Artifact>, CliError> render_artifacts(
    const ApiMap& map, const std::vector<OutputFormat>& formats,
    const RenderOptions& options, const std::filesystem::path& base);

// Never fails: anything but a regular file with exactly the content is stale.
bool is_artifact_stale(const Artifact& artifact);
std::vector<const Artifact*> collect_stale_artifacts(
    const std::vector<Artifact>& artifacts);

// Replaces the artifacts as a set: every target is checked and every
// artifact staged in an exclusive file flushed to stable storage before any
// is renamed over its target, under an advisory lock on its directory; then
// prints "wrote {}" for each. A failure before the renames leaves the old
// artifacts untouched and no staging file. Each staging file is locked by
// its run while it exists; the staging files of the base (any format) that
// no run holds are removed before and after.
Status<CliError> write_artifacts(const std::vector<Artifact>& artifacts);

// Called as each artifact is staged, its staging file created and locked,
// before its content is written; a hook that throws std::bad_alloc stands
// for memory running out there. For tests; null by default.
using StagingHook = void (*)(const Artifact& artifact);
void set_staging_hook(StagingHook hook);

// The staging name of `file_name` for this process and `attempt`.
std::string staging_file_name(const std::string& file_name, long pid,
                              int attempt);

}  // namespace railvane
