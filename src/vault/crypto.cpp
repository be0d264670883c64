/*
 * Wraps Nettle and libargon2 for the vault. Seal and Unseal check the nonce and key sizes. RunGcm
 * then picks the AES-GCM context from the key length, and the templated Gcm drives one pass
 * through it. Seal appends the tag; Unseal recomputes it over the body and compares in constant
 * time. DeriveKey and RandomSecret fill Secrets, zeroing any plain copy.
 */
#include "vault/crypto.hpp"

#include <argon2.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

#include "platform/random.hpp"

namespace sv::vault {
namespace {

constexpr uint32_t kArgonPasses = 3;
// In KiB, as argon2id_hash_raw takes it: 64 × 1024 = 65536 KiB, which is 64 MiB.
constexpr uint32_t kArgonMemoryKiB = 64 * 1024;
constexpr uint32_t kArgonLanes = 4;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

Error KeySizeError(size_t n) { return Error("crypto/aes: invalid key size " + std::to_string(n)); }

// One GCM pass with the key size's context; encrypting or decrypting, it
// leaves the computed tag in tag.
// out holds in.size() bytes. The context holds the expanded key and is
// zeroed before it goes out of scope.
template <class Ctx, class SetKey, class SetIv, class Crypt, class Digest>
void Gcm(std::string_view key, std::string_view nonce, std::string_view in, uint8_t* out,
         uint8_t* tag, SetKey set_key, SetIv set_iv, Crypt crypt, Digest digest) {
  Ctx ctx;
  set_key(&ctx, Bytes(key));
  set_iv(&ctx, nonce.size(), Bytes(nonce));
  crypt(&ctx, in.size(), out, Bytes(in));
  digest(&ctx, GCM_DIGEST_SIZE, tag);
  Wipe(&ctx, sizeof ctx);
}

// Runs GCM with the AES variant that fits the key; false for a bad key size.
bool RunGcm(bool encrypt, std::string_view key, std::string_view nonce, std::string_view in,
            uint8_t* out, uint8_t* tag) {
  // The key length alone picks the variant: 16 gives AES-128, 24 gives AES-192 and 32 gives
  // AES-256. Any other length leaves out and tag untouched.
  switch (key.size()) {
    case 16:
      Gcm<gcm_aes128_ctx>(key, nonce, in, out, tag, gcm_aes128_set_key, gcm_aes128_set_iv,
                          encrypt ? gcm_aes128_encrypt : gcm_aes128_decrypt, gcm_aes128_digest);
      return true;
    case 24:
      Gcm<gcm_aes192_ctx>(key, nonce, in, out, tag, gcm_aes192_set_key, gcm_aes192_set_iv,
                          encrypt ? gcm_aes192_encrypt : gcm_aes192_decrypt, gcm_aes192_digest);
      return true;
    case 32:
      Gcm<gcm_aes256_ctx>(key, nonce, in, out, tag, gcm_aes256_set_key, gcm_aes256_set_iv,
                          encrypt ? gcm_aes256_encrypt : gcm_aes256_decrypt, gcm_aes256_digest);
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::string> RandomBytes(size_t n) { return platform::SecureRandom(n); }

Result<Secret> RandomSecret(size_t n) {
  SV_ASSIGN(std::string bytes, platform::SecureRandom(n));
  Secret key(bytes);
  // After this the random bytes live only in the Secret, because the ordinary string is zeroed
  // before it is freed.
  Wipe(bytes);
  return key;
}

std::string Sha256(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), Bytes(data));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, digest.size(), Bytes(digest));
  return digest;
}

Result<Secret> DeriveKey(std::string_view password, std::string_view salt) {
  Secret key;
  // Argon2 writes its 32 bytes straight into the Secret's buffer, so the key never passes through
  // an ordinary string.
  key.Resize(kKeySize);
  int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(),
                             password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) return Fail(std::string("argon2: ") + argon2_error_message(rc));
  return key;
}

Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  // The nonce is checked before the key, so a call wrong in both reports the nonce; Unseal checks
  // them in the opposite order.
  if (nonce.size() != kNonceSize) return Fail("cipher: incorrect nonce length given to GCM");
  std::string out(plain.size(), '\0');
  uint8_t tag[GCM_DIGEST_SIZE];
  if (!RunGcm(true, key, nonce, plain, Bytes(out), tag)) return std::unexpected(KeySizeError(key.size()));
  // The tag follows the ciphertext, so a 5-byte plaintext seals to 5 + 16 = 21 bytes.
  out.append(reinterpret_cast<char*>(tag), sizeof tag);
  return out;
}

Result<Secret> Unseal(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    return std::unexpected(KeySizeError(key.size()));
  }
  if (nonce.size() != kNonceSize) return Fail("cipher: incorrect nonce length given to GCM");
  // A 15-byte input fails here without running GCM, while exactly 16 bytes yields an empty
  // plaintext if the tag matches.
  if (sealed.size() < kTagSize) return Fail("cipher: message authentication failed");
  std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  Secret out;
  out.Resize(body.size());
  uint8_t tag[GCM_DIGEST_SIZE];
  // The key size was already checked, so this pass always runs. Decryption fills out before the
  // tag is known good, and out is dropped unreturned on a mismatch.
  RunGcm(false, key, nonce, body, reinterpret_cast<uint8_t*>(out.data()), tag);
  // Constant-time comparison: the tag must not leak through timing.
  if (!memeql_sec(tag, Bytes(sealed.substr(body.size())), kTagSize)) {
    return Fail("cipher: message authentication failed");
  }
  return out;
}

}  // namespace sv::vault
