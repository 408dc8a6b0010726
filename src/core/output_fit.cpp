#include "core/output_fit.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace railvane {

namespace {

// Room kept for the warnings of this cut and of the steps after it.
constexpr uint64_t kWarningRoom = 8192;

void note_cut(ApiMap& map, const std::string& label) {
  Diagnostic warning;
  warning.code = "model-budget-truncated";
  warning.severity = Severity::Warning;
  warning.message = "Truncated " + label + " to fit the 32 MiB output budget";
  // The list stays in its order, without duplicates.
  auto at =
      std::lower_bound(map.diagnostics.begin(), map.diagnostics.end(), warning);
  if (at != map.diagnostics.end() && *at == warning) return;
  map.diagnostics.insert(at, std::move(warning));
}

// Drops records from the end of `list` until the document fits; each
// record's share of the document is measured alone in an empty map. The
// warnings of earlier cuts (diagnostics) are kept.
template <class T>
bool drop_from_end(ApiMap& map, std::vector<T> ApiMap::*list, uint64_t& size,
                   uint64_t target) {
  if (size <= target || (map.*list).empty()) return false;
  ApiMap probe;
  probe.schema_version = map.schema_version;
  const uint64_t empty = map_json_size(probe, JsonLayout::Compact);
  std::vector<T>& items = map.*list;
  size_t keep = items.size();
  while (size > target && keep > 0) {
    T& item = items[keep - 1];
    if constexpr (std::is_same_v<T, Diagnostic>) {
      if (item.code == "model-budget-truncated") break;
    }
    (probe.*list).push_back(std::move(item));
    const uint64_t with = map_json_size(probe, JsonLayout::Compact);
    item = std::move((probe.*list).back());
    (probe.*list).pop_back();
    size -= std::min(size, with - empty + 1);  // the record and a comma
    --keep;
  }
  if (keep == items.size()) return false;
  items.resize(keep);
  return true;
}

}  // namespace

bool fit_output_budget(ApiMap& map, uint64_t limit) {
  const uint64_t target = limit > kWarningRoom ? limit - kWarningRoom : 0;
  // Most maps are far below the budget: a bound that reads no text tells.
  if (map_json_size_bound(map, JsonLayout::Compact) <= target) return false;
  uint64_t size = map_json_size(map, JsonLayout::Compact);
  if (size <= target) return false;

  bool cut = false;
  for (Relation& relation : map.relations) {
    if (relation.evidence.size() > 1) {
      relation.evidence.resize(1);
      cut = true;
    }
  }
  if (cut) {
    note_cut(map, "relation evidence");
    size = map_json_size(map, JsonLayout::Compact);
  }
  auto step = [&](auto list, const char* label) {
    if (drop_from_end(map, list, size, target)) {
      cut = true;
      note_cut(map, label);
      size = map_json_size(map, JsonLayout::Compact);
    }
  };
  step(&ApiMap::relations, "relations");
  step(&ApiMap::diagnostics, "diagnostics");
  step(&ApiMap::schemas, "schemas");
  step(&ApiMap::dependencies, "dependencies");
  if (size > target) {
    const size_t before = map.endpoints.size();
    step(&ApiMap::endpoints, "endpoints");
    if (map.endpoints.size() != before) {
      // Relations of the endpoints that went go too.
      std::vector<std::string> kept;
      for (const Endpoint& e : map.endpoints) kept.push_back(e.id);
      std::sort(kept.begin(), kept.end());
      std::erase_if(map.relations, [&](const Relation& r) {
        return !std::binary_search(kept.begin(), kept.end(), r.endpoint_id);
      });
    }
  }
  return cut;
}

}  // namespace railvane
