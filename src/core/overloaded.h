#pragma once
// One visitor for std::visit made of lambdas, one per alternative.

namespace railvane {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace railvane
