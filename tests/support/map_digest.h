#pragma once
// A map as a compact text for goldens: one line per endpoint (method, path,
// framework, sources, contract and the lines it reaches with their evidence),
// then one line per dependency and per diagnostic. Short enough to review in a
// diff; the JSON layout itself is pinned by one full document elsewhere.
//
//   GET /items/{id} express app.js:12 {exact query:q=string 200:Item{..}}
//     -> postgres(exact: import@db.js:1 call@app.js:14), auth(exact: ...)
//   (the endpoint is a single line; broken here to fit)
//   dependency postgres datastore pg
//   diagnostic warning zod-transform @schemas.js:3: message

#include <map>
#include <string>

#include <fmt/format.h>

#include "core/json.h"
#include "core/model.h"
#include "support/contract_digest.h"

namespace railvane::testing {

inline std::string digest_place(const std::optional<SourceLocation>& at) {
  if (!at) return "";
  return fmt::format("{}:{}", at->file, at->line);
}

inline std::string map_digest(const ApiMap& map) {
  const ContractDigest contracts(map.schemas, ContractDigest::Limits::Shown);
  std::map<std::string, const Dependency*> dependencies;
  for (const Dependency& d : map.dependencies) dependencies[d.id] = &d;
  std::map<std::string, std::vector<const Relation*>> relations;
  for (const Relation& r : map.relations) {
    relations[r.endpoint_id].push_back(&r);
  }

  std::string out;
  for (const Endpoint& e : map.endpoints) {
    out += e.method + " " + e.path + " " + e.framework;
    if (e.operation_id) out += " #" + *e.operation_id;
    for (const std::string& tag : e.tags) out += " tag:" + tag;
    for (const SourceLocation& s : e.sources) out += " " + digest_place(s);
    if (e.contract) {
      out += " {" + std::string(json_name(e.contract->confidence)) + " " +
             contracts.contract(*e.contract) + "}";
    }
    const char* arrow = " -> ";
    for (const Relation* r : relations[e.id]) {
      auto d = dependencies.find(r->dependency_id);
      out += arrow +
             (d == dependencies.end() ? r->dependency_id : d->second->name) +
             "(" + std::string(json_name(r->confidence)) + ":";
      for (const Evidence& ev : r->evidence) {
        out += " " + std::string(json_name(ev.kind));
        if (ev.source) out += "@" + digest_place(ev.source);
      }
      out += ")";
      arrow = ", ";
    }
    out += "\n";
  }
  for (const Dependency& d : map.dependencies) {
    out += "dependency " + d.name + " " + std::string(json_name(d.kind));
    if (d.pinned) out += " pinned";
    for (const std::string& p : d.packages) out += " " + p;
    out += "\n";
  }
  for (const Diagnostic& d : map.diagnostics) {
    out += "diagnostic " + std::string(json_name(d.severity)) + " " + d.code;
    if (d.source) out += " @" + digest_place(d.source);
    out += ": " + d.message + "\n";
  }
  return out;
}

}  // namespace railvane::testing
