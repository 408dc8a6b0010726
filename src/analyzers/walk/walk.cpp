#include "analyzers/walk/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "analyzers/walk/ignore_global.h"
#include "analyzers/walk/ignore_rules.h"
#include "core/diagnostic.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/parallel.h"
#include "core/text.h"

namespace railvane {
namespace {

// Directory descriptors kept open at once; deeper ancestors are closed and
// reopened through ".." on the way back up, so any depth works.
constexpr size_t kMaxOpenDirs = 64;
// Directory entries handed over to DirectoryListings at most: beyond them
// (a tree with a vast unignored folder) readers list for themselves.
constexpr size_t kMaxListedEntries = size_t{1} << 18;
// git refuses ignore files larger than this.
constexpr uint64_t kIgnoreFileLimit = uint64_t{100} << 20;

constexpr int kDirFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The ignore files that govern a directory, closest first.
struct RulesNode {
  std::shared_ptr<const IgnoreRules> rules;
  size_t prefix_len;  // bytes of the rules' directory path with its "/"
  std::shared_ptr<const RulesNode> next;
};
using RulesChain = std::shared_ptr<const RulesNode>;

struct IgnoreContext {
  RulesChain ignore;     // ".ignore" files
  RulesChain gitignore;  // ".gitignore" files up to the closest repository root
  RulesChain exclude;    // ".git/info/exclude" of the closest repository root
  bool in_repo = false;  // a ".git" entry at or above
};

// A file that passed every cheap test and waits for its metadata. The
// metadata is read on helper threads in batches, and the results are taken
// in walk order, so the outcome is the same as reading them one by one.
struct PendingFile {
  std::shared_ptr<const UniqueFd> dir;  // the open directory it lies in
  std::shared_ptr<const std::string> dir_abs;
  std::shared_ptr<const std::string> dir_rel;
  std::string name;
  SourceKind kind = SourceKind::None;
  bool have_stat = false;  // read already (a listing without file types)
  struct stat st;
  int error = 0;
  std::filesystem::path path;  // built from `full` once the file is regular
};
using Batch = std::vector<PendingFile>;

// Files per batch, directories per batch (each pins a descriptor), and
// batches in flight: bounds memory and open descriptors.
constexpr size_t kBatchFiles = 256;
constexpr size_t kBatchDirs = 16;
constexpr size_t kMaxBatchesInFlight = 8;

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Batch stat_batch(Batch batch, const std::atomic<bool>* cancel) {
  for (PendingFile& p : batch) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
    if (!p.have_stat) {
      if (::fstatat(p.dir->get(), p.name.c_str(), &p.st, AT_SYMLINK_NOFOLLOW) !=
          0) {
        p.error = errno;
        continue;
      }
      p.have_stat = true;
    }
    if (S_ISREG(p.st.st_mode))
      p.path = std::filesystem::path(join(*p.dir_abs, p.name));
  }
  return batch;
}

// A few threads that read metadata for the walk; joined on destruction.
class StatWorkers {
 public:
  explicit StatWorkers(unsigned count) {
    try {
      for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running (or none) suffice.
    }
  }
  ~StatWorkers() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  StatWorkers(const StatWorkers&) = delete;
  StatWorkers& operator=(const StatWorkers&) = delete;

  bool empty() const { return threads_.empty(); }

  std::future<Batch> submit(Batch batch, const std::atomic<bool>* cancel) {
    std::packaged_task<Batch()> task([b = std::move(batch), cancel]() mutable {
      return stat_batch(std::move(b), cancel);
    });
    std::future<Batch> result = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    return result;
  }

 private:
  void work() {
    while (true) {
      std::packaged_task<Batch()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Batch()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

unsigned worker_count() {
  const unsigned cpus = available_cores();
  return cpus <= 1 ? 0 : std::min(cpus - 1, 4u);
}

struct Frame {
  std::string abs;  // absolute path
  std::string rel;  // path below the root, "" for the root
  std::shared_ptr<const std::string> shared_abs;
  std::shared_ptr<const std::string> shared_rel;
  size_t prefix_len = 0;
  bool valid_utf8 = true;  // abs is valid UTF-8
  bool skipped = false;    // a component is a skipped directory name
  std::shared_ptr<const UniqueFd> dir;  // shared with the pending files in it
  int fd() const { return dir ? dir->get() : -1; }
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<const DirectoryListing> entries;  // never null
  size_t next = 0;
  IgnoreContext ctx;
};

bool is_skipped_name(std::string_view name) {
  return std::find(kSkippedDirectoryNames.begin(), kSkippedDirectoryNames.end(),
                   name) != kSkippedDirectoryNames.end();
}

size_t prefix_len_of(const std::string& abs) {
  return abs.size() == 1 && abs[0] == '/' ? 1 : abs.size() + 1;
}

// Reads a whole directory listing (without "." and ".."), sorted by name.
// Straight from getdents64: no second descriptor, no DIR stream.
bool read_listing(int fd, DirectoryListing& out, int& error) {
  alignas(8) char buf[32768];
  bool ok = true;
  while (true) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ok = false;
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* ent = reinterpret_cast<const dirent64*>(buf + pos);
      pos += ent->d_reclen;
      const std::string_view name(ent->d_name);
      if (name == "." || name == "..") continue;
      out.push_back({std::string(name), ent->d_type});
    }
  }
  // Byte order: the budget error's figures must not depend on the file
  // system's order.
  std::sort(out.begin(), out.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) {
              return a.name < b.name;
            });
  return ok;
}

// Where refused ignore patterns are reported: the display path of the
// directory whose ignore files are read, and the list to add warnings to.
// The budget of the run's ignore rules goes along.
struct RefusalSink {
  std::string dir;
  std::vector<Diagnostic>* diagnostics = nullptr;
  IgnoreBudget* budget = nullptr;
};

// One warning per ignore pattern refused for its size, and one for the
// rules dropped beyond the budgets.
void report_refused(const IgnoreRules& rules, const std::string& file,
                    std::vector<Diagnostic>* diagnostics) {
  if (diagnostics == nullptr) return;
  if (rules.first_cut_line() > 0) {
    Diagnostic d = file_warning(
        "ignore-rules-budget", file,
        "Skipped the ignore rules from this line on: they exceed the ignore "
        "rule budget");
    d.source->line = rules.first_cut_line();
    diagnostics->push_back(std::move(d));
  }
  for (size_t line : rules.refused_lines()) {
    Diagnostic d = file_warning(
        "ignore-pattern-budget", file,
        "Skipped an ignore pattern that exceeds the pattern size budget");
    d.source->line = line;
    diagnostics->push_back(std::move(d));
  }
}

std::shared_ptr<const IgnoreRules> read_rules_at(int dir_fd, const char* name,
                                                 const RefusalSink& sink) {
  // An unreadable or special ignore file counts as absent, as git has it.
  Result<std::string, BoundedReadError> text =
      read_bytes_at(dir_fd, name, kIgnoreFileLimit);
  if (!text) return nullptr;
  auto rules = std::make_shared<const IgnoreRules>(*text, sink.budget);
  report_refused(*rules, sink.dir.empty() ? name : sink.dir + "/" + name,
                 sink.diagnostics);
  return rules->empty() ? nullptr : rules;
}

std::shared_ptr<const IgnoreRules> read_exclude_at(int dir_fd,
                                                   const RefusalSink& sink) {
  const int git = ::openat(dir_fd, ".git", kDirFlags);
  if (git < 0) return nullptr;  // a ".git" file (worktree) or unreadable
  const int info = ::openat(git, "info", kDirFlags);
  ::close(git);
  if (info < 0) return nullptr;
  RefusalSink in_git{sink.dir.empty() ? ".git/info" : sink.dir + "/.git/info",
                     sink.diagnostics, sink.budget};
  auto rules = read_rules_at(info, "exclude", in_git);
  ::close(info);
  return rules;
}

RulesChain push(RulesChain chain, std::shared_ptr<const IgnoreRules> rules,
                size_t prefix_len) {
  if (rules == nullptr) return chain;
  return std::make_shared<const RulesNode>(
      RulesNode{std::move(rules), prefix_len, std::move(chain)});
}

// The context of a directory from its parent's and its own ignore files.
IgnoreContext child_context(const IgnoreContext& parent, int fd,
                            size_t prefix_len, bool has_ignore,
                            bool has_gitignore, bool has_git,
                            const RefusalSink& sink) {
  IgnoreContext ctx;
  ctx.ignore = has_ignore ? push(parent.ignore,
                                 read_rules_at(fd, ".ignore", sink), prefix_len)
                          : parent.ignore;
  ctx.in_repo = parent.in_repo || has_git;
  if (has_git) {
    // A repository root: the ignore files of the directories above belong
    // to another repository, or to none.
    ctx.gitignore =
        has_gitignore
            ? push(nullptr, read_rules_at(fd, ".gitignore", sink), prefix_len)
            : nullptr;
    ctx.exclude = push(nullptr, read_exclude_at(fd, sink), prefix_len);
  } else {
    ctx.gitignore =
        has_gitignore && ctx.in_repo
            ? push(parent.gitignore, read_rules_at(fd, ".gitignore", sink),
                   prefix_len)
            : parent.gitignore;
    ctx.exclude = parent.exclude;
  }
  return ctx;
}

class Walker {
 public:
  Walker(const std::filesystem::path& root,
         const std::optional<GlobSet>& exclude,
         const SourceFilesFound& files_found, DirectoryListings* listings)
      : root_(root.native()),
        exclude_(exclude),
        files_found_(files_found),
        listings_(listings) {}

  ~Walker() {
    cancel_ = true;
    workers_.reset();  // runs out the queue quickly and joins
    in_flight_.clear();
    for (Frame& f : stack_) close_frame(f);
  }

  Result<SourceWalk, AnalysisError> run();

 private:
  struct Global {
    std::shared_ptr<const IgnoreRules> rules;
    std::string cwd_prefix;  // the current directory with its "/"
  };

  void load_global();
  IgnoreContext ancestor_context();
  void push_frame(std::string abs, std::string rel, bool skipped, int fd,
                  const IgnoreContext& parent);
  void close_frame(Frame& f);
  void limit_open_dirs();
  bool reopen(Frame& f, int child_fd);
  IgnoreVerdict verdict(const Frame& f, std::string_view name,
                        bool is_dir) const;
  void visit(Frame& f, const DirectoryEntry& e);
  void visit_file(Frame& f, const DirectoryEntry& e, const struct stat* known);
  void flush_batch(bool last);
  std::optional<AnalysisError> take(Batch batch);
  std::optional<AnalysisError> take_oldest();
  std::optional<AnalysisError> take_finished();
  std::string rel_text(const Frame& f, std::string_view name) const;
  void traversal_error(std::string_view rel, int error);

  std::string root_;
  const std::optional<GlobSet>& exclude_;
  const SourceFilesFound& files_found_;
  DirectoryListings* listings_;
  size_t listed_entries_ = 0;
  std::optional<Global> global_;
  IgnoreBudget ignore_budget_;
  std::vector<Frame> stack_;
  size_t open_dirs_ = 0;
  size_t accepted_files_ = 0;
  uint64_t accepted_bytes_ = 0;
  SourceWalk out_;
  // The sizes of the JavaScript and the Python files a batch adds.
  std::array<std::vector<uint64_t>, 2> found_sizes_;
  mutable std::string scratch_;
  Batch batch_;
  size_t batch_dirs_ = 0;
  std::atomic<bool> cancel_{false};
  std::deque<std::future<Batch>> in_flight_;
  std::unique_ptr<StatWorkers> workers_;
};

void Walker::traversal_error(std::string_view rel, int error) {
  out_.diagnostics.push_back(file_warning(
      "source-discovery", file_display_path(std::string(rel)),
      "filesystem traversal failed: " + io_error_kind_text(errno_code(error))));
}

void Walker::load_global() {
  const std::optional<std::filesystem::path> path = global_ignore_file_path();
  if (!path) return;
  // Its patterns are relative to the current directory; without one the
  // file is not used.
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return;
  Result<std::string, BoundedReadError> text =
      read_bytes_within(*path, kIgnoreFileLimit);
  if (!text) return;
  auto rules = std::make_shared<const IgnoreRules>(*text, &ignore_budget_);
  report_refused(*rules, path->native(), &out_.diagnostics);
  if (rules->empty()) return;
  std::string prefix = cwd.native();
  if (prefix.back() != '/') prefix += '/';
  global_ = Global{std::move(rules), std::move(prefix)};
}

// The ignore files of the root's ancestors, outermost first.
IgnoreContext Walker::ancestor_context() {
  IgnoreContext ctx;
  std::vector<std::string> ancestors;
  std::filesystem::path p(root_);
  while (p.has_relative_path()) {
    p = p.parent_path();
    ancestors.push_back(p.native());
  }
  std::reverse(ancestors.begin(), ancestors.end());
  for (const std::string& dir : ancestors) {
    const int fd = ::open(dir.c_str(), kDirFlags & ~O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st;
    auto has = [&](const char* name) {
      return ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const bool has_git = has(".git");
    const bool has_ignore = has(".ignore");
    const bool has_gitignore = has(".gitignore");
    ctx = child_context(ctx, fd, prefix_len_of(dir), has_ignore, has_gitignore,
                        has_git,
                        RefusalSink{dir, &out_.diagnostics, &ignore_budget_});
    ::close(fd);
  }
  return ctx;
}

void Walker::close_frame(Frame& f) {
  if (f.dir != nullptr) {
    f.dir.reset();  // closed once no pending file needs it
    --open_dirs_;
  }
}

// Keeps at most kMaxOpenDirs directories open by closing the outermost;
// each remembers its identity to be checked when it is reopened.
void Walker::limit_open_dirs() {
  for (size_t i = 0; open_dirs_ > kMaxOpenDirs && i + 1 < stack_.size(); ++i) {
    Frame& f = stack_[i];
    if (f.dir == nullptr) continue;
    struct stat st;
    if (::fstat(f.fd(), &st) != 0) continue;  // keep it open then
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    close_frame(f);
  }
}

// Reopens a closed frame through its child's "..", or its path, and checks
// that it is still the same directory.
bool Walker::reopen(Frame& f, int child_fd) {
  int fd = child_fd >= 0 ? ::openat(child_fd, "..", kDirFlags) : -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino) {
        f.dir = std::make_shared<const UniqueFd>(fd);
        ++open_dirs_;
        return true;
      }
      ::close(fd);
    }
    fd = ::open(f.abs.c_str(), kDirFlags);
  }
  return false;
}

void Walker::push_frame(std::string abs, std::string rel, bool skipped, int fd,
                        const IgnoreContext& parent) {
  Frame f;
  f.abs = std::move(abs);
  f.rel = std::move(rel);
  f.shared_abs = std::make_shared<const std::string>(f.abs);
  f.shared_rel = std::make_shared<const std::string>(f.rel);
  f.prefix_len = prefix_len_of(f.abs);
  f.valid_utf8 = is_valid_utf8(f.abs);
  f.skipped = skipped;
  f.dir = std::make_shared<const UniqueFd>(fd);
  ++open_dirs_;
  int error = 0;
  auto listing = std::make_shared<DirectoryListing>();
  if (!read_listing(fd, *listing, error)) {
    // Entries read before the failure are still walked.
    traversal_error(f.rel, error);
  } else if (listings_ != nullptr &&
             listing->size() <= kMaxListedEntries - listed_entries_) {
    listed_entries_ += listing->size();
    listings_->add(f.abs, listing);
  }
  f.entries = std::move(listing);
  bool has_git = false, has_ignore = false, has_gitignore = false;
  for (const DirectoryEntry& e : *f.entries) {
    if (e.name[0] != '.') continue;
    has_git = has_git || e.name == ".git";
    has_ignore = has_ignore || e.name == ".ignore";
    has_gitignore = has_gitignore || e.name == ".gitignore";
  }
  f.ctx = child_context(parent, fd, f.prefix_len, has_ignore, has_gitignore,
                        has_git,
                        RefusalSink{f.rel, &out_.diagnostics, &ignore_budget_});
  stack_.push_back(std::move(f));
  limit_open_dirs();
}

IgnoreVerdict Walker::verdict(const Frame& f, std::string_view name,
                              bool is_dir) const {
  const bool any_rules =
      f.ctx.ignore != nullptr ||
      (f.ctx.in_repo &&
       (f.ctx.gitignore != nullptr || f.ctx.exclude != nullptr || global_));
  if (!any_rules) return IgnoreVerdict::None;
  std::string& full = scratch_;  // reused: no allocation per entry
  full.assign(f.abs);
  if (full.back() != '/') full += '/';
  full.append(name);
  const bool valid = f.valid_utf8 && is_valid_utf8(name);
  auto match = [&](const RulesChain& chain) {
    for (const RulesNode* n = chain.get(); n != nullptr; n = n->next.get()) {
      const std::string_view candidate =
          std::string_view(full).substr(n->prefix_len);
      const IgnoreVerdict v =
          valid ? n->rules->match(candidate, is_dir)
                : n->rules->match(to_valid_utf8(candidate), is_dir);
      if (v != IgnoreVerdict::None) return v;
    }
    return IgnoreVerdict::None;
  };
  // ".ignore" files outrank the version-control ones; the closest file
  // with a matching pattern decides within each kind.
  if (IgnoreVerdict v = match(f.ctx.ignore); v != IgnoreVerdict::None) return v;
  if (!f.ctx.in_repo) return IgnoreVerdict::None;
  if (IgnoreVerdict v = match(f.ctx.gitignore); v != IgnoreVerdict::None)
    return v;
  if (IgnoreVerdict v = match(f.ctx.exclude); v != IgnoreVerdict::None)
    return v;
  if (global_) {
    std::string_view candidate = full;
    if (candidate.substr(0, global_->cwd_prefix.size()) ==
        global_->cwd_prefix) {
      candidate.remove_prefix(global_->cwd_prefix.size());
    }
    return valid ? global_->rules->match(candidate, is_dir)
                 : global_->rules->match(to_valid_utf8(candidate), is_dir);
  }
  return IgnoreVerdict::None;
}

std::string Walker::rel_text(const Frame& f, std::string_view name) const {
  return file_display_path(f.rel.empty() ? std::string(name)
                                         : join(f.rel, name));
}

void Walker::visit(Frame& f, const DirectoryEntry& e) {
  unsigned char type = e.type;
  struct stat st;
  const struct stat* known = nullptr;
  if (type == DT_UNKNOWN) {
    if (::fstatat(f.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      traversal_error(f.rel.empty() ? e.name : join(f.rel, e.name), errno);
      return;
    }
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    known = &st;
  }
  // Links are never followed; FIFOs, sockets and devices are never opened
  // (reading a FIFO would block the run for good).
  if (type != DT_DIR && type != DT_REG) return;
  const bool is_dir = type == DT_DIR;

  const IgnoreVerdict v = verdict(f, e.name, is_dir);
  if (v == IgnoreVerdict::Ignore) return;
  // Hidden entries are skipped, but for `.well-known` folders: they hold
  // routes served at fixed well-known paths (RFC 8615).
  if (e.name[0] == '.' && v != IgnoreVerdict::Include &&
      !(is_dir && e.name == ".well-known")) {
    return;
  }

  if (!is_dir) return visit_file(f, e, known);

  std::string rel = f.rel.empty() ? e.name : join(f.rel, e.name);
  const int fd = ::openat(f.fd(), e.name.c_str(), kDirFlags);
  if (fd < 0) {
    // Replaced by a link or a file since the listing: nothing to walk.
    if (errno != ELOOP && errno != ENOTDIR) traversal_error(rel, errno);
    return;
  }
  const bool skipped = f.skipped || is_skipped_name(e.name);
  const IgnoreContext parent = f.ctx;  // `f` may move when the stack grows
  push_frame(join(f.abs, e.name), std::move(rel), skipped, fd, parent);
  return;
}

void Walker::visit_file(Frame& f, const DirectoryEntry& e,
                        const struct stat* known) {
  if (f.skipped) return;
  const SourceKind kind = source_kind(e.name);
  if (kind == SourceKind::None) return;
  if (exclude_ && exclude_->is_match(rel_text(f, e.name))) return;

  if (batch_.empty() || batch_.back().dir != f.dir) ++batch_dirs_;
  PendingFile& p = batch_.emplace_back();
  p.dir = f.dir;
  p.dir_abs = f.shared_abs;
  p.dir_rel = f.shared_rel;
  p.name = e.name;
  p.kind = kind;
  if (known != nullptr) {
    p.have_stat = true;
    p.st = *known;
  }
  if (batch_.size() >= kBatchFiles || batch_dirs_ >= kBatchDirs)
    flush_batch(false);
}

// Hands the current batch to a helper thread, or reads it here when there
// is nothing to overlap with (a single processor, or a small tree's only
// batch) or when the files are handed over as found: the walk is then not
// what the run waits for, and helpers would take processors from the
// threads that read the files.
void Walker::flush_batch(bool last) {
  if (batch_.empty()) return;
  Batch batch = std::move(batch_);
  batch_ = Batch();
  batch_.reserve(kBatchFiles);
  batch_dirs_ = 0;
  if (workers_ == nullptr && !files_found_ && !(last && in_flight_.empty())) {
    workers_ = std::make_unique<StatWorkers>(worker_count());
  }
  if (workers_ == nullptr || workers_->empty()) {
    in_flight_.push_back(std::async(std::launch::deferred, stat_batch,
                                    std::move(batch), nullptr));
    return;
  }
  in_flight_.push_back(workers_->submit(std::move(batch), &cancel_));
}

std::optional<AnalysisError> Walker::take_oldest() {
  Batch batch = in_flight_.front().get();
  in_flight_.pop_front();
  return take(std::move(batch));
}

// Takes the batches read so far, oldest first (and one at least when too
// many are in flight), so that their files are handed over early.
std::optional<AnalysisError> Walker::take_finished() {
  while (!in_flight_.empty() &&
         (in_flight_.size() > kMaxBatchesInFlight ||
          in_flight_.front().wait_for(std::chrono::seconds(0)) !=
              std::future_status::timeout)) {
    if (std::optional<AnalysisError> err = take_oldest()) return err;
  }
  return std::nullopt;
}

// Counts the files of a finished batch against the budget, in walk order.
std::optional<AnalysisError> Walker::take(Batch batch) {
  const size_t js_before = out_.js_files.size();
  const size_t py_before = out_.python_files.size();
  found_sizes_[0].clear();
  found_sizes_[1].clear();
  for (PendingFile& p : batch) {
    if (p.error != 0) {
      out_.diagnostics.push_back(file_warning(
          "source-discovery",
          file_display_path(p.dir_rel->empty() ? p.name
                                               : join(*p.dir_rel, p.name)),
          "metadata lookup failed: " +
              io_error_kind_text(errno_code(p.error))));
      continue;
    }
    if (!S_ISREG(p.st.st_mode)) continue;  // replaced since the listing

    const uint64_t size =
        p.st.st_size < 0 ? 0 : static_cast<uint64_t>(p.st.st_size);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    accepted_bytes_ =
        size > max - accepted_bytes_ ? max : accepted_bytes_ + size;
    if (accepted_bytes_ > kWorkspaceByteBudget ||
        accepted_files_ >= kWorkspaceFileBudget) {
      return AnalysisError(
          AnalysisError::WorkspaceBudget{accepted_files_ + 1, accepted_bytes_});
    }
    if (p.kind == SourceKind::JavaScript) {
      out_.js_files.push_back(std::move(p.path));
      found_sizes_[0].push_back(size);
    } else {
      out_.python_files.push_back(std::move(p.path));
      found_sizes_[1].push_back(size);
    }
    ++accepted_files_;
  }
  if (files_found_ && out_.js_files.size() > js_before) {
    files_found_(SourceKind::JavaScript,
                 std::span(out_.js_files).subspan(js_before), found_sizes_[0]);
  }
  if (files_found_ && out_.python_files.size() > py_before) {
    files_found_(SourceKind::Python,
                 std::span(out_.python_files).subspan(py_before),
                 found_sizes_[1]);
  }
  return std::nullopt;
}

Result<SourceWalk, AnalysisError> Walker::run() {
  load_global();
  const IgnoreContext above = ancestor_context();

  bool skipped = false;
  for (const auto& part : std::filesystem::path(root_)) {
    skipped = skipped || is_skipped_name(part.native());
  }
  // A root that cannot be read is an error, not an empty map.
  const int fd = ::open(root_.c_str(), (kDirFlags & ~O_NOFOLLOW));
  if (fd < 0) {
    return unexpected(AnalysisError::RootUnreadable{root_, errno_code(errno)});
  }
  push_frame(root_, "", skipped, fd, above);

  while (!stack_.empty()) {
    const size_t top = stack_.size() - 1;
    Frame& f = stack_[top];
    if (f.dir != nullptr && f.next < f.entries->size()) {
      // The listing stays alive while `f` may move when the stack grows.
      visit(f, (*f.entries)[f.next++]);
      if (std::optional<AnalysisError> err = take_finished())
        return unexpected(std::move(*err));
      continue;
    }
    // Done with this directory: back to its parent, reopening it if its
    // descriptor was closed on the way down.
    const int child_fd = f.fd();
    if (top > 0 && stack_[top - 1].dir == nullptr) {
      Frame& parent = stack_[top - 1];
      if (!reopen(parent, child_fd)) {
        traversal_error(parent.rel, ENOENT);
        parent.next = parent.entries->size();
      }
    }
    close_frame(stack_[top]);
    stack_.pop_back();
  }
  flush_batch(true);
  while (!in_flight_.empty()) {
    if (std::optional<AnalysisError> err = take_oldest())
      return unexpected(std::move(*err));
  }

  auto by_components = [](std::vector<std::filesystem::path>& v) {
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
  };
  by_components(out_.js_files);
  by_components(out_.python_files);
  std::sort(out_.diagnostics.begin(), out_.diagnostics.end());
  out_.diagnostics.erase(
      std::unique(out_.diagnostics.begin(), out_.diagnostics.end()),
      out_.diagnostics.end());
  return std::move(out_);
}

}  // namespace

SourceKind source_kind(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return SourceKind::None;
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext == "js" || ext == "ts" || ext == "jsx" || ext == "tsx" ||
      ext == "mjs" || ext == "cjs") {
    return SourceKind::JavaScript;
  }
  if (ext == "py") return SourceKind::Python;
  return SourceKind::None;
}

Result<SourceWalk, AnalysisError> walk_sources(
    const std::filesystem::path& root, const std::optional<GlobSet>& exclude,
    const SourceFilesFound& files_found, DirectoryListings* listings) {
  Walker walker(root, exclude, files_found, listings);
  return walker.run();
}

}  // namespace railvane
