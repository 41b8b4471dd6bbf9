#pragma once

namespace zorv_base {

// A visitor made of lambdas, one per case of a variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zorv_base
