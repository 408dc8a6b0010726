#include "cli/artifacts.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/file_sink.h"
#include "cli/terminal.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/json.h"
#include "core/parallel.h"
#include "core/text.h"
#include "renderer/html.h"
#include "renderer/page_budget.h"
#include "renderer/svg.h"

namespace railvane {

namespace fs = std::filesystem;

namespace {

constexpr int kStagingAttempts = 32;

StagingHook staging_hook = nullptr;

// A configured base may hold a NUL (TOML's \u0000); the system would cut the
// path there and act on another file, so such a path is refused instead.
bool has_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// Looks each directory between the root and `parent` up without following
// links. A missing entry ends the walk: nothing below it exists yet.
bool passes_no_link(const fs::path& root, const fs::path& parent) {
  auto it = parent.begin();
  for (auto r = root.begin(); r != root.end(); ++r) ++it;
  fs::path current = root;
  for (; it != parent.end(); ++it) {
    current /= *it;
    if (has_nul(current)) return false;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

fs::path artifact_directory(const Artifact& artifact) {
  fs::path directory = artifact.path.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

// Hands the artifact's content to `sink` in order, stopping at its first
// failure.
Status<JsonWriteError> stream_content(const Artifact& artifact,
                                      JsonSink& sink) {
  if (artifact.json_map == nullptr) return sink.write(artifact.content);
  auto written = write_map_json(*artifact.json_map, JsonLayout::Pretty, sink);
  if (!written) return written;
  return sink.write("\n");
}

// Compares what it is given with the next bytes of a file; refuses the
// first difference or a file that ends early.
class CompareSink final : public JsonSink {
 public:
  explicit CompareSink(int fd) : fd_(fd) {}
  Status<JsonWriteError> write(std::string_view bytes) override {
    buffer_.resize(bytes.size());
    const std::optional<size_t> filled =
        read_to_fill(fd_, buffer_.data(), buffer_.size());
    if (!filled || *filled != bytes.size() ||
        std::string_view(buffer_.data(), bytes.size()) != bytes)
      return unexpected(JsonWriteError{"differs"});
    return Ok{};
  }

 private:
  int fd_;
  std::vector<char> buffer_;
};

// Prepares the directory of `artifact`: created when missing; a target that
// is a directory is refused before anything is staged.
Status<CliError> prepare_target(const Artifact& artifact) {
  fs::path directory = artifact_directory(artifact);
  std::error_code ec;
  if (has_nul(directory))
    ec = std::make_error_code(std::errc::invalid_argument);
  if (!ec) fs::create_directories(directory, ec);
  if (ec) {
    return unexpected(CliError::CreateOutputDirectory{
        directory, to_valid_utf8(ec.message())});
  }
  struct stat info {};
  if (!has_nul(artifact.path) && ::lstat(artifact.path.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    return unexpected(
        CliError::ReplaceArtifact{artifact.path, errno_text(EISDIR)});
  }
  return Ok{};
}

// The process id in a staging name "{file_name}.tmp-{pid}-{attempt}", or 0.
long staging_owner(std::string_view entry, std::string_view file_name) {
  if (!entry.starts_with(file_name)) return 0;
  entry.remove_prefix(file_name.size());
  if (!entry.starts_with(".tmp-")) return 0;
  entry.remove_prefix(5);
  auto all_digits = [](std::string_view text, size_t max) {
    if (text.empty() || text.size() > max) return false;
    for (char ch : text)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  size_t dash = entry.find('-');
  if (dash == std::string_view::npos || !all_digits(entry.substr(0, dash), 9) ||
      !all_digits(entry.substr(dash + 1), 4))
    return 0;
  return std::stol(std::string(entry.substr(0, dash)));
}

// The file names whose staging files belong to the base of `artifact`: its
// own and those of the other formats.
std::vector<std::string> base_file_names(const Artifact& artifact) {
  std::vector<std::string> names = {artifact.path.filename().native()};
  const std::string stem = artifact.path.stem().native();
  for (const char* extension : {".html", ".json", ".svg"}) {
    if (stem + extension != names[0]) names.push_back(stem + extension);
  }
  return names;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the staging files of `names` in `directory` that no run holds.
// A run holds a lock on each of its staging files from the moment it
// creates it, whatever its PID namespace: a file whose lock can be taken
// is provably abandoned. It is removed only while still the same file.
void remove_dead_staging_files(const fs::path& directory,
                               const std::vector<std::string>& names) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    for (const std::string& name : names) {
      if (staging_owner(entry->d_name, name) > 0) {
        candidates.emplace_back(entry->d_name);
        break;
      }
    }
  }
  for (const std::string& name : candidates) {
    // Only plain files: never follow or remove anything else by this name.
    UniqueFd file(::openat(dir_fd, name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (file.get() < 0 || ::fstat(file.get(), &held) != 0 ||
        !S_ISREG(held.st_mode) || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    struct stat named {};
    if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(held, named))
      ::unlinkat(dir_fd, name.c_str(), 0);
  }
  ::closedir(dir);
}

// The staging files of this run, one slot per artifact. Each stays open
// and locked from its creation until it is renamed or removed; a file not
// renamed is removed on every way out, an exception included (the name goes
// before the lock).
struct StagingSet {
  struct Slot {
    fs::path path;
    int fd = -1;
    bool renamed = false;
  };
  std::vector<Slot> slots;
  explicit StagingSet(size_t count) : slots(count) {}
  ~StagingSet() {
    for (Slot& slot : slots) {
      if (!slot.path.empty() && !slot.renamed) ::unlink(slot.path.c_str());
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }
  StagingSet(const StagingSet&) = delete;
  StagingSet& operator=(const StagingSet&) = delete;
};

// Whether the slot's name still holds the file this run wrote.
bool still_staged(const StagingSet::Slot& slot) {
  struct stat held {};
  struct stat named {};
  return ::fstat(slot.fd, &held) == 0 &&
         ::lstat(slot.path.c_str(), &named) == 0 && same_file(held, named);
}

// Writes the content into a new exclusive staging file next to the target,
// locked, flushed to stable storage and kept open in `slot`. On an error
// nothing is left.
Status<CliError> stage_one(const Artifact& artifact, long pid,
                           StagingSet::Slot& slot) {
  fs::path directory = artifact_directory(artifact);
  std::string file_name = artifact.path.filename().native();
  if (file_name.empty()) file_name = "railvane";

  for (int attempt = 0; attempt < kStagingAttempts && slot.fd < 0; ++attempt) {
    fs::path staging = directory / staging_file_name(file_name, pid, attempt);
    if (has_nul(staging)) {
      return unexpected(CliError::WriteArtifact{staging, errno_text(EINVAL)});
    }
    // 0666 before the umask: the artifact keeps ordinary permissions.
    const int fd =
        ::open(staging.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) {
      return unexpected(CliError::WriteArtifact{staging, errno_text(errno)});
    }
    if (fd < 0) continue;
    // Between the creation and the lock another run may have taken the
    // abandoned-looking file, and removed it: then the next name.
    slot.fd = fd;
    slot.path = staging;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_staged(slot)) {
      ::close(fd);
      slot = StagingSet::Slot{};
    }
  }
  if (slot.fd < 0) {
    return unexpected(CliError::WriteArtifact{
        directory / file_name, "could not reserve an exclusive staging file"});
  }
  if (staging_hook != nullptr) staging_hook(artifact);
  int write_error = 0;
  if (artifact.json_map != nullptr) {
    // The document is rendered while a thread writes what is rendered; a
    // failed write is the sink's.
    BackgroundFileSink sink(slot.fd);
    (void)stream_content(artifact, sink);
    write_error = sink.finish();
  } else {
    FileSink sink(slot.fd);
    if (!stream_content(artifact, sink)) write_error = sink.error;
  }
  if (write_error == 0 && ::fsync(slot.fd) != 0) write_error = errno;
  if (write_error != 0) {
    const fs::path staging = slot.path;
    ::unlink(slot.path.c_str());
    ::close(slot.fd);
    slot = StagingSet::Slot{};
    return unexpected(
        CliError::WriteArtifact{staging, errno_text(write_error)});
  }
  return Ok{};
}

// Holds an advisory lock on each output directory, so two runs writing the
// same base replace the set one after the other, never interleaved.
class DirectoryLocks {
 public:
  explicit DirectoryLocks(std::vector<fs::path> directories) {
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()),
                      directories.end());
    for (const fs::path& directory : directories) {
      int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // the renames report what is wrong
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(fd);
    }
  }
  ~DirectoryLocks() {
    for (int fd : fds_) ::close(fd);  // closing releases the lock
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

std::string artifact_text(const Artifact& artifact) {
  std::string text;
  StringSink sink(text);
  (void)stream_content(artifact, sink);  // a string never refuses
  return text;
}

void set_staging_hook(StagingHook hook) {
  staging_hook = hook;
}

std::string staging_file_name(const std::string& file_name, long pid,
                              int attempt) {
  return file_name + ".tmp-" + std::to_string(pid) + "-" +
         std::to_string(attempt);
}

Result<fs::path, CliError> resolve_output_base(const fs::path& root,
                                               const std::string& base,
                                               bool from_command_line) {
  fs::path relative(base);
  fs::path candidate = root / relative;
  if (from_command_line)
    return candidate;  // an absolute base replaces the root
  if (relative.is_absolute() || has_disallowed_path_component(relative)) {
    return unexpected(CliError::UnsafeOutputPath{candidate});
  }
  fs::path parent =
      candidate.has_parent_path() ? candidate.parent_path() : root;
  if (!path_is_within(parent, root) || !passes_no_link(root, parent)) {
    return unexpected(CliError::UnsafeOutputPath{candidate});
  }
  return candidate;
}

Result<std::vector<Artifact>, CliError> render_artifacts(
    const ApiMap& map, const std::vector<OutputFormat>& formats,
    const RenderOptions& options, const fs::path& base) {
  // Distinct formats in the order asked for: the first failure in that
  // order is the one reported.
  std::vector<OutputFormat> distinct;
  for (OutputFormat format : formats) {
    if (std::find(distinct.begin(), distinct.end(), format) == distinct.end())
      distinct.push_back(format);
  }

  // The independent renderings run at once, each into its own slot: every
  // format, and the page's SVG and map document apart.
  using Rendered = Result<std::string, CliError>;
  auto rendered = [](Result<std::string, RenderError> r) -> Rendered {
    if (!r) return unexpected(CliError::Render{std::move(r).error()});
    return std::move(*r);
  };
  std::vector<Rendered> texts(distinct.size(), std::string());
  std::vector<Rendered> page_json(distinct.size(), std::string());
  std::vector<std::pair<size_t, bool>> jobs;  // (format, page map document)
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (distinct[i] != OutputFormat::Json) jobs.emplace_back(i, false);
    if (distinct[i] == OutputFormat::Html) jobs.emplace_back(i, true);
  }
  // The page shows a map over its budget in part (renderer/page_budget.h).
  std::optional<PageCut> page_cut;
  if (std::find(distinct.begin(), distinct.end(), OutputFormat::Html) !=
      distinct.end()) {
    page_cut = cut_to_page_budget(map);
  }
  const ApiMap& page_map = page_cut ? page_cut->map : map;
  const std::string page_notice =
      page_cut ? page_budget_notice(map, *page_cut) : std::string();

  parallel_for(jobs.size(), 0, [&](size_t j) {
    const auto [i, is_page_json] = jobs[j];
    if (is_page_json) {
      page_json[i] = rendered(page_map_json(page_map));
      return;
    }
    switch (distinct[i]) {
      case OutputFormat::Json:
        break;  // streamed when written or compared
      case OutputFormat::Html:
        texts[i] = rendered(render_svg_document(page_map, options, true));
        break;
      case OutputFormat::Svg:
        texts[i] = rendered(render_svg(map, options));
        break;
    }
  });

  std::vector<Artifact> artifacts;
  for (size_t i = 0; i < distinct.size(); ++i) {
    const OutputFormat format = distinct[i];
    if (!texts[i]) return unexpected(std::move(texts[i]).error());
    if (format == OutputFormat::Html) {
      if (!page_json[i]) return unexpected(std::move(page_json[i]).error());
      texts[i] = rendered(assemble_html(page_map, options, *texts[i],
                                        *page_json[i], page_notice));
      if (!texts[i]) return unexpected(std::move(texts[i]).error());
    }
    // Plain concatenation: a dot already in the base stays.
    fs::path path(base.native() + "." +
                  std::string(output_format_name(format)));
    if (format == OutputFormat::Json) {
      artifacts.push_back(Artifact{std::move(path), std::string(), &map});
      continue;
    }
    std::string content = std::move(*texts[i]);
    if (content.empty() || content.back() != '\n') content += '\n';
    artifacts.push_back(Artifact{std::move(path), std::move(content)});
  }
  std::stable_sort(
      artifacts.begin(), artifacts.end(),
      [](const Artifact& a, const Artifact& b) { return a.path < b.path; });
  return artifacts;
}

bool is_artifact_stale(const Artifact& artifact) {
  if (has_nul(artifact.path)) return true;
  struct stat info {};
  if (::lstat(artifact.path.c_str(), &info) != 0) return true;
  // Only a regular file is opened: a FIFO or device could block or never end.
  if (!S_ISREG(info.st_mode)) return true;
  UniqueFd file(::open(artifact.path.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return true;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  if (artifact.json_map != nullptr) {
    // Compared as it is written, a chunk at a time, after the size; the
    // document is valid UTF-8 by construction, so equal bytes are too.
    const uint64_t size =
        map_json_size(*artifact.json_map, JsonLayout::Pretty) + 1;
    if (static_cast<uint64_t>(info.st_size) != size) return true;
    CompareSink compare(file.get());
    char extra = 0;
    return !stream_content(artifact, compare) ||
           read_to_fill(file.get(), &extra, 1) != size_t{0};
  }
  if (static_cast<uint64_t>(info.st_size) != artifact.content.size())
    return true;
  // One byte more than expected tells a file that grew since the size test.
  std::string text(artifact.content.size() + 1, '\0');
  const std::optional<size_t> filled =
      read_to_fill(file.get(), text.data(), text.size());
  if (!filled) return true;
  text.resize(*filled);
  return text != artifact.content || !is_valid_utf8(text);
}

std::vector<const Artifact*> collect_stale_artifacts(
    const std::vector<Artifact>& artifacts) {
  std::vector<const Artifact*> stale;
  for (const Artifact& artifact : artifacts) {
    if (is_artifact_stale(artifact)) stale.push_back(&artifact);
  }
  return stale;
}

Status<CliError> write_artifacts(const std::vector<Artifact>& artifacts) {
  long pid = static_cast<long>(::getpid());
  for (const Artifact& artifact : artifacts) {
    if (auto ready = prepare_target(artifact); !ready) return ready;
  }
  auto sweep = [&] {
    for (const Artifact& artifact : artifacts) {
      remove_dead_staging_files(artifact_directory(artifact),
                                base_file_names(artifact));
    }
  };
  sweep();

  // Stage everything first, all at once (the flushes to stable storage take
  // the time, and they overlap): a failure here leaves every old artifact as
  // it was and no staging file behind. The first failure in artifact order
  // is the one reported.
  StagingSet staged(artifacts.size());
  std::vector<std::optional<Status<CliError>>> staging(artifacts.size());
  parallel_for(artifacts.size(), 0, [&](size_t i) {
    staging[i].emplace(stage_one(artifacts[i], pid, staged.slots[i]));
  });
  for (auto& result : staging) {
    if (!*result) return unexpected(std::move(*result).error());
  }

  {
    std::vector<fs::path> directories;
    for (const Artifact& artifact : artifacts)
      directories.push_back(artifact_directory(artifact));
    DirectoryLocks locks(std::move(directories));
    // The set is replaced only whole: no rename unless every staging file
    // is still in place.
    for (const StagingSet::Slot& slot : staged.slots) {
      if (!still_staged(slot)) {
        return unexpected(
            CliError::WriteArtifact{slot.path, errno_text(ENOENT)});
      }
    }
    for (size_t i = 0; i < artifacts.size(); ++i) {
      StagingSet::Slot& slot = staged.slots[i];
      if (::rename(slot.path.c_str(), artifacts[i].path.c_str()) != 0)
        return unexpected(
            CliError::ReplaceArtifact{artifacts[i].path, errno_text(errno)});
      slot.renamed = true;
    }
    // Whatever a dead run left of this base goes too, whichever formats it
    // wrote.
    sweep();
  }
  for (const Artifact& artifact : artifacts) {
    if (!print_stdout_line("wrote " + display_path_text(artifact.path)))
      return unexpected(StreamWriteFailed{});
  }
  return Ok{};
}

}  // namespace railvane
