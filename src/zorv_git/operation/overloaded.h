#pragma once

namespace zorv_git::operation {

// A visitor made of lambdas, one per variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zorv_git::operation
