/*
 * Turns a checkout target into its display text and its git arguments, with commits handled after
 * each switch.
 */
#include "zorv_git/operation/branches/checkout_target.h"

namespace zorv_git::operation {

std::string CheckoutTarget::label() const {
  switch (kind) {
    case Kind::Local:
      return name;
    case Kind::Remote:
      return remote + "/" + name;
    case Kind::Commit:
      break;
  }
  return id.short_hex();
}

std::vector<std::string> CheckoutTarget::checkout_args() const {
  switch (kind) {
    case Kind::Local:
      return {"checkout", "--progress", name, "--"};
    case Kind::Remote:
      // The full ref path leaves no doubt which branch is tracked: origin and x give
      // refs/remotes/origin/x.
      return {"checkout", "--progress", "-b", name, "--track", "refs/remotes/" + remote + "/" + name};
    case Kind::Commit:
      break;
  }
  return {"checkout", "--progress", "--detach", id.hex()};
}

}  // namespace zorv_git::operation
