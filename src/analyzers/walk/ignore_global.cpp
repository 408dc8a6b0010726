/*
 * Finds the path of the user's global ignore file from the environment and up to two git
 * configuration files. global_ignore_file_path forms the configuration paths, reads each one
 * within a size limit and hands its text to git_config_excludes_file, which runs a single
 * ConfigParser pass over it. The parser takes its characters through next(), which normalises line
 * ends, and carries the current section name from line to line. A value from the later file
 * replaces one from the earlier file, and the default location is used only when no non-empty
 * value is left.
 */
#include "analyzers/walk/ignore_global.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "core/files.h"

namespace railvane {
namespace {

// A user's git configuration is small; anything larger is not read.
constexpr uint64_t kConfigLimit = uint64_t{16} << 20;

bool is_key_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// A reader of git's configuration syntax; "\r\n" reads as "\n" and the end
// of the text as a final "\n".
class ConfigParser {
 public:
  // Only a view is kept, so the text must outlive the parser.
  explicit ConfigParser(std::string_view text) : t_(text) {
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") t_.remove_prefix(3);
  }

  // False on a syntax error: git refuses such a file as a whole.
  bool parse(std::optional<std::string>& excludes_file) {
    std::string section;
    while (true) {
      if (eof()) return true;
      const char c = next();
      if (c == '\n' || is_blank(c)) continue;
      if (c == '#' || c == ';') {
        skip_line();
        continue;
      }
      if (c == '[') {
        if (!parse_section(section)) return false;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(c))) return false;
      std::string key(
          1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      char d = next();
      while (is_key_char(d)) {
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(d)));
        d = next();
      }
      while (d == ' ' || d == '\t') d = next();
      std::optional<std::string> value;
      if (d != '\n') {
        if (d != '=') return false;
        value.emplace();
        if (!parse_value(*value)) return false;
      }
      // A subsection is part of the section name, so a key under [core "x"] has the section
      // "core.x" and does not count here.
      if (section == "core" && key == "excludesfile") {
        // A key without "=" is a boolean, not a path: git rejects it.
        if (!value) return false;
        excludes_file = std::move(value);
      }
    }
  }

 private:
  bool eof() const { return i_ >= t_.size(); }

  char next() {
    // Past the end this returns "\n" on every call, so a loop that does not stop at a newline has
    // to test eof() itself.
    if (eof()) return '\n';
    char c = t_[i_++];
    if (c == '\r' && i_ < t_.size() && t_[i_] == '\n') c = t_[i_++];
    return c;
  }

  void skip_line() {
    while (!eof() && next() != '\n') {
    }
  }

  // After "[": "name]" or "name \"sub\"]". Leaves the full section name,
  // lower-cased, with any subsection joined by ".".
  bool parse_section(std::string& section) {
    section.clear();
    while (true) {
      if (eof()) return false;
      const char c = next();
      if (c == ']') return true;
      if (is_blank(c) || c == '\n') {
        if (c == '\n') return false;
        char d = next();
        while (is_blank(d)) d = next();
        if (d != '"') return false;
        section += '.';
        while (true) {
          if (eof()) return false;
          char e = next();
          if (e == '\n') return false;
          if (e == '"') break;
          // The character after a backslash is taken as it is, so "\"" adds a quote instead of
          // closing the name. Subsection text keeps its case, unlike the name before it.
          if (e == '\\') {
            e = next();
            if (e == '\n') return false;
          }
          section += e;
        }
        return next() == ']';
      }
      if (!is_key_char(c) && c != '.') return false;
      section += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }

  // git's parse_value: blanks inside become single spaces, leading and
  // trailing ones go, quotes group, "#" and ";" start a comment outside
  // quotes, "\" escapes t, b, n, "\", "\"" and the line end.
  bool parse_value(std::string& out) {
    bool quote = false;
    bool comment = false;
    // Blanks seen but not yet written. They are written only when another character follows, so
    // trailing ones vanish, while "a", two tabs and "b" give "a", two spaces and "b".
    size_t spaces = 0;
    while (true) {
      char c = next();
      if (c == '\n') return !quote;
      if (comment) continue;
      if ((is_blank(c)) && !quote) {
        if (!out.empty()) ++spaces;
        continue;
      }
      if (!quote && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      out.append(spaces, ' ');
      spaces = 0;
      if (c == '\\') {
        // Without this test the "\n" that next() returns at the end would pass for a continued
        // line, and a dangling backslash would be accepted.
        if (eof()) return false;
        c = next();
        switch (c) {
          case '\n':
            // A continued line: this goes on with the outer loop and adds nothing to the value.
            continue;
          case 't':
            c = '\t';
            break;
          case 'b':
            c = '\b';
            break;
          case 'n':
            c = '\n';
            break;
          case '\\':
          case '"':
            break;
          default:
            return false;
        }
        out += c;
        continue;
      }
      if (c == '"') {
        quote = !quote;
        continue;
      }
      out += c;
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset, so an empty XDG_CONFIG_HOME falls back to
  // HOME.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<std::string> git_config_excludes_file(std::string_view text) {
  std::optional<std::string> value;
  ConfigParser parser(text);
  // The parser may have stored a value before it met the error, so the value is dropped with the
  // rest of the file.
  if (!parser.parse(value)) return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> global_ignore_file_path() {
  const std::optional<std::string> home = env("HOME");
  const std::optional<std::string> xdg = env("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> xdg_git;
  if (xdg) {
    xdg_git = std::filesystem::path(*xdg) / "git";
  } else if (home) {
    xdg_git = std::filesystem::path(*home) / ".config" / "git";
  }

  std::vector<std::filesystem::path> configs;
  // The order decides the result: ~/.gitconfig comes last so that its value overrides this one.
  if (xdg_git) configs.push_back(*xdg_git / "config");
  if (home) configs.push_back(std::filesystem::path(*home) / ".gitconfig");

  std::optional<std::string> excludes;
  for (const std::filesystem::path& config : configs) {
    Result<std::string, BoundedReadError> text =
        read_bytes_within(config, kConfigLimit);
    // A file that cannot be read within the limit is skipped, and a value from the other file
    // still counts.
    if (!text) continue;
    if (std::optional<std::string> v = git_config_excludes_file(*text))
      excludes = std::move(v);
  }
  if (excludes && !excludes->empty()) {
    if (*excludes == "~" || excludes->rfind("~/", 0) == 0) {
      if (!home) return std::nullopt;
      // substr(1) drops only the "~": with HOME=/h, "~/x" becomes "/h/x".
      return std::filesystem::path(*home + excludes->substr(1));
    }
    return std::filesystem::path(*excludes);
  }
  if (xdg_git) return *xdg_git / "ignore";
  return std::nullopt;
}

}  // namespace railvane
