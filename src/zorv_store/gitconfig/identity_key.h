#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zorv_store::gitconfig {

// The Git configuration keys a profile's identity governs, in the order every loop walks them.
enum class IdentityKey : uint8_t { UserName = 0, UserEmail, UserSigningKey, GpgFormat, CoreSshCommand };

inline constexpr std::array<IdentityKey, 5> kIdentityKeys = {IdentityKey::UserName, IdentityKey::UserEmail,
                                                             IdentityKey::UserSigningKey, IdentityKey::GpgFormat,
                                                             IdentityKey::CoreSshCommand};

// "user.name", "user.email", "user.signingKey", "gpg.format", "core.sshCommand".
std::string_view git_key(IdentityKey key);

}  // namespace zorv_store::gitconfig
