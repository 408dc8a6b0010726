#pragma once
// Budgets of the HTML page. A map at the model's own budgets (10000
// endpoints, 10000 dependencies) makes a page that a browser needs about a
// minute and gigabytes to open, so the page draws a part of such a map: the
// first stations in map order and the best ranked lines among them. The JSON
// and SVG artifacts are not affected.

#include <cstddef>
#include <optional>
#include <string>

#include "core/model.h"

namespace railvane {

inline constexpr size_t kPageStationBudget = 2000;
inline constexpr size_t kPageLineBudget = 120;

struct PageBudget {
  size_t stations = kPageStationBudget;
  size_t lines = kPageLineBudget;
};

// A map cut down to the page budget, and what was left out.
struct PageCut {
  ApiMap map;
  size_t hidden_stations = 0;
  size_t hidden_lines = 0;
};

// The map the page shows, or nothing when the whole map fits the budget.
// Kept: the first `stations` endpoints, the `lines` dependencies that rank
// first as lines among their relations, the relations between both, the
// schemas the kept contracts reach, every diagnostic and the project.
std::optional<PageCut> cut_to_page_budget(const ApiMap& map,
                                          PageBudget budget = {});

// The text shown in the page and printed as a warning for a cut map.
std::string page_budget_message(const ApiMap& full, const PageCut& cut);

// The same as a sentence for the page.
std::string page_budget_notice(const ApiMap& full, const PageCut& cut);

// The warning the run prints when the page cannot show the whole map.
std::optional<Diagnostic> page_budget_warning(const ApiMap& map,
                                              PageBudget budget = {});

}  // namespace railvane
