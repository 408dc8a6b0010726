/*
 * Keeps the table of diagnostic codes in step with the places that mention them, by searching
 * files as plain text. The README section must repeat the table exactly, in both content and
 * order. Codes found in the sources and fixtures are gathered into one set and looked up with
 * find_diagnostic_code, so that check runs one way only: a row whose code is found nowhere does
 * not fail it.
 */
#include "core/diagnostic_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "support/text_file.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// The source files and fixture documents below `dir` with extension `ext`.
std::vector<fs::path> files_below(const fs::path& dir, std::string_view ext) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The extension is compared with its dot, so ".h" does not pick up ".hpp". Directory order is
    // unspecified, which does no harm because callers collect into a set.
    if (entry.is_regular_file() && entry.path().extension() == ext)
      out.push_back(entry.path());
  }
  return out;
}

// The text literals that directly follow `opener` in `text`.
std::vector<std::string> literals_after(std::string_view text,
                                        std::string_view opener) {
  std::vector<std::string> out;
  for (size_t at = text.find(opener); at != std::string_view::npos;
       at = text.find(opener, at + 1)) {
    // Skipping blanks and line breaks finds a literal that was wrapped onto the line after the
    // opener.
    size_t i = at + opener.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    // Another kind of argument, such as a variable, is passed over and the search goes on.
    if (i >= text.size() || text[i] != '"') continue;
    // The literal ends at the next quote, without regard to escapes, so this suits only text that
    // contains no escaped quotes.
    const size_t end = text.find('"', i + 1);
    if (end == std::string_view::npos) break;
    out.emplace_back(text.substr(i + 1, end - i - 1));
  }
  return out;
}

TEST(DiagnosticCodes, TableIsSortedAndTheReadmeListsItRowForRow) {
  std::vector<std::string> want;
  std::string_view previous;
  for (const DiagnosticCode& row : kDiagnosticCodes) {
    // Strictly less, so a duplicate code fails as well as a misplaced one. As previous starts
    // empty, an empty first code fails too.
    EXPECT_LT(previous, row.code);
    previous = row.code;
    want.push_back(fmt::format("| `{}` | {} | {} |", row.code,
                               json_name(row.severity), row.meaning));
  }
  const std::string readme =
      read_text(fs::path(RAILVANE_SOURCE_DIR) / "README.md");
  // Reading from this heading on keeps tables higher up in the README out of the comparison.
  const size_t section = readme.find("### Diagnostic codes");
  ASSERT_NE(section, std::string::npos);
  std::vector<std::string> got;
  std::istringstream lines(readme.substr(section));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| `", 0) == 0) got.push_back(line);
    // The section's own heading also begins with "### " and is the first line read, so a heading
    // ends the scan only once a row has been collected.
    if (line.rfind("### ", 0) == 0 && !got.empty()) break;
  }
  EXPECT_EQ(got, want);
}

// Codes written as literals where diagnostics are made, and those in the
// expected maps of the fixtures, all have a row.
TEST(DiagnosticCodes, EveryCodeInTheSourcesAndFixturesHasARow) {
  std::set<std::string> codes;
  for (const fs::path& dir : {fs::path(RAILVANE_SOURCE_DIR) / "src"}) {
    for (std::string_view ext : {".cpp", ".h"}) {
      for (const fs::path& file : files_below(dir, ext)) {
        const std::string text = read_text(file);
        for (std::string_view opener :
             {"make_warning(", "file_warning(",
              "budget_code() const override {\n    return "}) {
          for (std::string& code : literals_after(text, opener))
            codes.insert(std::move(code));
        }
      }
    }
  }
  // Guards against a scan that finds next to nothing and would let the test pass. It stands before
  // the fixtures are read, so it counts source codes alone.
  EXPECT_GT(codes.size(), 10u);
  for (const fs::path& file :
       files_below(fs::path(RAILVANE_SOURCE_DIR) / "tests/fixtures", ".json")) {
    const std::string text = read_text(file);
    for (std::string& code : literals_after(text, "\"code\":"))
      codes.insert(std::move(code));
  }
  // Map digests name a diagnostic as "diagnostic <severity> <code> ...".
  for (const fs::path& file : files_below(
           fs::path(RAILVANE_SOURCE_DIR) / "tests/fixtures", ".digest")) {
    const std::string text = read_text(file);
    for (size_t at = 0;
         (at = text.find("\ndiagnostic ", at)) != std::string::npos;) {
      // The marker is 12 characters long including its newline, so at + 12 is the start of the
      // severity, and the code begins after the next space.
      const size_t code = text.find(' ', at + 12) + 1;
      const size_t end = text.find_first_of(" :\n", code);
      codes.insert(text.substr(code, end - code));
      // Resuming at the end of the code rather than past it keeps a newline found there available
      // to start the next match.
      at = end;
    }
  }
  for (const std::string& code : codes)
    EXPECT_NE(find_diagnostic_code(code), nullptr) << code;
}

}  // namespace
}  // namespace railvane
