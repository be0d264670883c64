// The cryptographic primitives the vault and the sessions use: secure random
// bytes, SHA-256, Argon2id and AES-256-GCM. Derived keys and decrypted
// plaintext come back in buffers zeroed on release. Stateless; safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::vault {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

Result<std::string> RandomBytes(size_t n);
// The same, for a key.
Result<Secret> RandomSecret(size_t n);
std::string Sha256(std::string_view data);
// Argon2id with the vault's parameters: 3 passes, 64 MiB, 4 lanes, 32 bytes.
Result<Secret> DeriveKey(std::string_view password, std::string_view salt);
// Ciphertext followed by the 16-byte tag; no additional data. Fails with
// "crypto/aes: invalid key size N" for a key that is not 16, 24 or 32 bytes.
Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view plain);
// Fails with "cipher: message authentication failed" on any mismatch and
// "crypto/aes: invalid key size N" for a bad key.
Result<Secret> Unseal(std::string_view key, std::string_view nonce, std::string_view sealed);

}  // namespace sv::vault
