#pragma once
// Makes every parameter of a normalized route path ("/users/{id}") present
// in the endpoint's contract, with a string schema inferred for it.

#include <vector>

#include "core/model.h"

namespace railvane {

// Adds a path Parameter per braced name of `endpoint.path` that the contract
// does not already hold at that location (giving the endpoint an inferred
// contract when it has none), appends one string Schema per match to
// `schemas` and one heuristic evidence to the contract. A path without
// parameters changes nothing.
void infer_path_parameters(Endpoint& endpoint, std::vector<Schema>& schemas);

}  // namespace railvane
