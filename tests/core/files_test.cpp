/*
 * Checks bounded reading of text files and the wording of I/O errors. The main table prepares one
 * directory with files of different kinds, reads them through a small wrapper that flattens the
 * result into comparable fields, and expects text, a short error text or an over-budget flag. The
 * remaining tests cover what the table cannot: the full error message, files whose reported length
 * is wrong, and the mapping from error codes to text.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// An empty file read with success leaves all three fields at their defaults, so success shows as
// an empty kind_text together with a false over_budget.
struct ReadOutcome {
  std::string text;       // when read
  std::string kind_text;  // Io: the error's short text
  bool over_budget = false;
};

ReadOutcome read(const fs::path& path, uint64_t limit) {
  Result<std::string, BoundedReadError> r = read_text_within(path, limit);
  if (r) return {*r, "", false};
  // Being over budget is a separate outcome from an I/O error, so it is tested before kind_text is
  // read.
  if (r.error().is_over_budget()) return {"", "", true};
  return {"", r.error().kind_text, false};
}

TEST(ReadTextWithin, Table) {
  TempDir dir;
  const fs::path d = dir.path();
  write_file(d / "ten", "0123456789");
  write_file(d / "empty", "");
  // A lone 0xE9 is the lead byte of a longer UTF-8 sequence that does not follow, so the content
  // is invalid. The file below holds the same letter as the valid pair C3 A9.
  write_file(d / "latin1", "caf\xE9");
  write_file(d / "utf8", "caf\xC3\xA9");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
  fs::create_symlink(d / "ten", d / "link");
  write_file(d / "sparse");
  // Extends the file to 1 TiB without writing data. The shift is done in off_t because shifting a
  // 32-bit int by 40 would be undefined.
  ASSERT_EQ(::truncate((d / "sparse").c_str(), off_t{1} << 40), 0);

  // The limit is inclusive and counts bytes: ten bytes pass at 10 and fail at 9, and "utf8" needs
  // 5 for its four characters.
  const struct {
    const char* name;
    uint64_t limit;
    ReadOutcome expected;
  } cases[] = {
      {"ten", 10, {"0123456789", "", false}},  // exactly the limit
      {"ten", 9, {"", "", true}},
      {"ten", 0, {"", "", true}},
      {"empty", 0, {"", "", false}},
      {"utf8", 5, {"caf\xC3\xA9", "", false}},
      {"latin1", 100, {"", "invalid data", false}},
      {"missing", 100, {"", "entity not found", false}},
      {"", 100, {"", "is a directory", false}},  // the directory itself
      {"fifo", 100, {"", "invalid input parameter", false}},  // never blocks
      {"link", 100, {"0123456789", "", false}},  // callers test for links
      {"sparse", 1 << 20, {"", "", true}},       // rejected before reading
  };
  for (const auto& c : cases) {
    const ReadOutcome got = read(d / c.name, c.limit);
    EXPECT_EQ(got.text, c.expected.text) << c.name;
    EXPECT_EQ(got.kind_text, c.expected.kind_text) << c.name;
    EXPECT_EQ(got.over_budget, c.expected.over_budget) << c.name;
  }
}

TEST(ReadTextWithin, InvalidUtf8Message) {
  TempDir dir;
  write_file(dir.path() / "bad", "\xFF");
  Result<std::string, BoundedReadError> r =
      read_text_within(dir.path() / "bad", 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(r.error().error, std::errc::illegal_byte_sequence);
}

TEST(ReadTextWithin, AFileLargerThanItsMetadataSaysIsOverBudget) {
  // Files of /proc report a length of 0 and yet hold text: the read itself
  // must stop one byte past the limit.
  EXPECT_TRUE(read("/proc/self/status", 4).over_budget);
  // With ample room the text must arrive in full view despite the reported length of 0, so that
  // length cannot be used to decide that there is nothing to read.
  EXPECT_FALSE(read("/proc/self/status", 1 << 20).text.empty());
}

TEST(IoErrorKindText, Categories) {
  EXPECT_EQ(
      io_error_kind_text(std::make_error_code(std::errc::permission_denied)),
      "permission denied");
  // EPERM and EACCES are different errno values, yet both must read as "permission denied",
  // whichever category carries them.
  EXPECT_EQ(io_error_kind_text(std::error_code(EPERM, std::system_category())),
            "permission denied");
  EXPECT_EQ(io_error_kind_text(
                std::make_error_code(std::errc::no_such_file_or_directory)),
            "entity not found");
  EXPECT_EQ(
      io_error_kind_text(std::make_error_code(std::errc::not_a_directory)),
      "not a directory");
  // A code without a text of its own falls back to a general one.
  EXPECT_EQ(
      io_error_kind_text(std::error_code(EPROTO, std::generic_category())),
      "uncategorized error");
  // Unlike the short kind text, this is the system's own description, with no error number
  // appended.
  EXPECT_EQ(io_error_message(
                std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory");
}

}  // namespace
}  // namespace railvane
