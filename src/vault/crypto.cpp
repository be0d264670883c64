#include "vault/crypto.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace sv::vault {
namespace {

constexpr uint32_t kArgonPasses = 3;
constexpr uint32_t kArgonMemoryKiB = 64 * 1024;
constexpr uint32_t kArgonLanes = 4;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* CipherFor(size_t key_size) {
  switch (key_size) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

Error KeySizeError(size_t n) { return Error("crypto/aes: invalid key size " + std::to_string(n)); }

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("random source unavailable");
  }
  return out;
}

std::string Sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(Bytes(data), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

Result<std::string> DeriveKey(std::string_view password, std::string_view salt) {
  std::string key(kKeySize, '\0');
  int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(),
                             password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) return Fail(std::string("argon2: ") + argon2_error_message(rc));
  return key;
}

Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (!cipher) return std::unexpected(KeySizeError(key.size()));
  if (nonce.size() != kNonceSize) return Fail("cipher: incorrect nonce length given to GCM");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plain.size() + kTagSize, '\0');
  int len = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &len, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + plain.size()) != 1) {
    return Fail("cipher: encryption failed");
  }
  return out;
}

Result<std::string> Unseal(std::string_view key, std::string_view nonce, std::string_view sealed) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (!cipher) return std::unexpected(KeySizeError(key.size()));
  if (nonce.size() != kNonceSize) return Fail("cipher: incorrect nonce length given to GCM");
  if (sealed.size() < kTagSize) return Fail("cipher: message authentication failed");
  size_t body = sealed.size() - kTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(body, '\0');
  int len = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  std::string tag(sealed.substr(body));
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &len, Bytes(sealed), static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) != 1) {
    return Fail("cipher: message authentication failed");
  }
  return out;
}

}  // namespace sv::vault
