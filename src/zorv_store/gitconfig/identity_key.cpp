/*
 * Maps each identity key to its dotted Git configuration name through a switch; a value outside
 * the enumeration falls back to "user.name".
 */
#include "zorv_store/gitconfig/identity_key.h"

namespace zorv_store::gitconfig {

std::string_view git_key(IdentityKey key) {
  switch (key) {
    case IdentityKey::UserName: return "user.name";
    case IdentityKey::UserEmail: return "user.email";
    case IdentityKey::UserSigningKey: return "user.signingKey";
    case IdentityKey::GpgFormat: return "gpg.format";
    case IdentityKey::CoreSshCommand: return "core.sshCommand";
  }
  return "user.name";
}

}  // namespace zorv_store::gitconfig
