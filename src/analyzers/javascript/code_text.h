#pragma once
// A JavaScript module's source as code: comments, regular expression bodies
// and string insides blanked, offsets and lines kept.

#include <string>

#include "analyzers/javascript/index.h"

namespace railvane {

// The module's source with every comment replaced by spaces (line feeds
// kept, so offsets and lines stay); the source unchanged when the comments
// are not known. Strings, templates and regular expressions holding "//" are
// no comments.
std::string js_code_text(const JsModule& module);

// js_code_text with the body of every regular expression literal blanked
// too (its slashes and flags kept), so that quotes and brackets inside one
// are not read as code.
std::string js_code_text_without_regexes(const JsModule& module);

// js_code_text_without_regexes with the inside of every string and template
// literal blanked too (the quotes kept): for scans of declarations, which a
// string may quote but never holds.
std::string js_code_text_without_strings(const JsModule& module);

}  // namespace railvane
