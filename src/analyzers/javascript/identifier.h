#pragma once
// The ASCII characters of JavaScript identifiers, as the scanners read them.

namespace railvane {

inline bool is_ident_start(char c) {
  return c == '$' || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

inline bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

}  // namespace railvane
