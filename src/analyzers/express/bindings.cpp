#include "analyzers/express/bindings.h"

#include "analyzers/javascript/code_text.h"
#include "analyzers/javascript/index.h"
#include "analyzers/text/unicode_regex.h"
#include "analyzers/text/word_sequence.h"

namespace railvane::express {
namespace {

// Alias chains longer than this stay partly unbound.
constexpr int kMaxAliasPasses = 64;

// NAME = F(  or  NAME = F.Router(  (group 3 present for the latter).
const FixedRegex express_factory_regex{
    "valid Express factory regex",
    R"((?m)\b(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([A-Za-z_$][\w$]*)(?:\s*\.\s*(Router))?\s*\()",
    PatternFamily::JavaScript};

// NAME = require("express")(  or  NAME = require("express").Router(
const FixedRegex express_direct_require_regex{
    "valid Express require regex",
    R"re((?m)\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*require\(\s*["']express["']\s*\)(?:\s*\.\s*(Router))?\s*\()re",
    PatternFamily::JavaScript};

// NAME = OTHER;  or NAME = OTHER at the end of a line.
const FixedRegex express_alias_regex{
    "valid Express alias regex",
    R"((?m)\b(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)(?:\s*:[^=;\n]+)?\s*=\s*([A-Za-z_$][\w$]*)\s*(?:;|$))",
    PatternFamily::JavaScript};

}  // namespace

ExpressBindings find_express_bindings(const JsModule& module) {
  ExpressBindings out;
  std::set<std::string> express_factories;
  std::set<std::string> router_factories;
  for (const ImportRecord& record : module.imports) {
    if (record.specifier != "express") continue;
    for (const ImportBinding& b : record.bindings) {
      if (b.imported == "default" || b.imported == "*") {
        express_factories.insert(b.local);
      } else if (b.imported == "Router") {
        router_factories.insert(b.local);
      }
    }
  }

  // Without an express import, only `require("express")` can bind, and
  // blanking comments never adds that text: most modules stop here.
  if (express_factories.empty() && router_factories.empty() &&
      !may_hold_sequence(module.source, {{"express"}})) {
    return out;
  }

  // Declarations in comments bind nothing.
  const std::string code = js_code_text(module);
  const std::string_view source = code;
  if (!express_factories.empty() || !router_factories.empty()) {
    for (const RegexMatch& m : express_factory_regex->find_all(source)) {
      const std::string name(m.group(source, 1));
      const std::string called(m.group(source, 2));
      if (m.has(3)) {
        if (express_factories.count(called)) out.routers.insert(name);
      } else if (router_factories.count(called)) {
        out.routers.insert(name);
      } else if (express_factories.count(called)) {
        out.apps.insert(name);
      }
    }
  }
  // A require of the module called at once, or its Router: most files
  // that require it keep the module in a name instead.
  if (may_hold_sequence(
          source, {{"require"},
                   {"("},
                   {"\"express\"", "'express'", "\"express'", "'express\""},
                   {")"},
                   {"(", "."}})) {
    for (const RegexMatch& m : express_direct_require_regex->find_all(source)) {
      const std::string name(m.group(source, 1));
      (m.has(2) ? out.routers : out.apps).insert(name);
    }
  }
  if (out.empty()) return out;

  const std::vector<RegexMatch> aliases = express_alias_regex->find_all(source);
  for (int pass = 0; pass < kMaxAliasPasses; ++pass) {
    bool added = false;
    for (const RegexMatch& m : aliases) {
      const std::string name(m.group(source, 1));
      const std::string other(m.group(source, 2));
      if (out.apps.count(other)) {
        added |= out.apps.insert(name).second;
      } else if (out.routers.count(other)) {
        added |= out.routers.insert(name).second;
      }
    }
    if (!added) break;
  }
  return out;
}

}  // namespace railvane::express
