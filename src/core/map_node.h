#pragma once
// A record in a node of its own: made on the thread that builds the record
// and linked into a map or set elsewhere as it is, with no copy and no
// allocation on the thread that links it.

#include <utility>

namespace railvane {

// The node of a one-element `Container` (a std::map or std::set) built from
// `args` as its emplace() would.
template <class Container, class... Args>
typename Container::node_type make_node(Args&&... args) {
  Container one;
  return one.extract(one.emplace(std::forward<Args>(args)...).first);
}

}  // namespace railvane
