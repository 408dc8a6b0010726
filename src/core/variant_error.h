#pragma once
// The shape every hard error shares: one of a few small structs, each with
// its fixed message. `Failures` declares the structs and lists them as
// `Variant`; they are named through the error (`AnalysisError::RootMissing`).
// Each error defines its `message()` as a specialization in its own source.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace railvane {

template <class Failures>
struct VariantError : Failures {
  using Variant = typename Failures::Variant;

  template <class V,
            class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  VariantError(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V& as() const {
    return std::get<V>(value);
  }

  // The fixed message with the fields filled in (valid UTF-8).
  std::string message() const;

  Variant value;
};

}  // namespace railvane
