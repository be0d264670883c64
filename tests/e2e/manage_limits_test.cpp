// The web manager's body limit as the server itself enforces it: a
// multipart body, which the HTTP library does not cap on its own, over
// 1 MiB is refused with 413 and changes nothing; one below it is served.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "e2e/manager.hpp"
#include "vault/vault.hpp"

namespace sv::e2e {
namespace {

httplib::Request Multipart(Manager& m, const std::string& key, const std::string& value) {
  const std::string boundary = "sv-test-boundary";
  httplib::Request req;
  req.method = "POST";
  req.path = "/projects/app/secrets";
  req.headers = m.Auth();
  req.set_header("Content-Type", "multipart/form-data; boundary=" + boundary);
  for (auto [name, content] : {std::pair{"key", &key}, std::pair{"value", &value}}) {
    req.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                *content + "\r\n";
  }
  req.body += "--" + boundary + "--\r\n";
  return req;
}

// Multipart bodies meet the same limits as url-encoded ones: the body's
// (a few MiB) and the value's (1 MiB; "over" means over).
TEST(ManageLimits, MultipartBodiesOverTheLimitsAreRefusedAndOnesBelowAreServed) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  const std::string before = box.ReadFile(box.VaultPath());
  Manager m(box);

  for (size_t size : {size_t{4} << 20, (size_t{1} << 20) + 1}) {
    auto big = m.client().send(Multipart(m, "BIG", std::string(size, 'x')));
    ASSERT_TRUE(big) << size;
    EXPECT_EQ(big->status, 413) << size;
    EXPECT_EQ(box.ReadFile(box.VaultPath()), before) << size;
  }

  auto fits = m.client().send(Multipart(m, "FITS", std::string(512 << 10, 'y')));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200) << fits->body;
  m.Stop();
  auto opened = vault::Vault::Open(box.VaultPath(), "pw");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->Get("app", "FITS").first, std::string(512 << 10, 'y'));
  EXPECT_FALSE((*opened)->Get("app", "BIG").second);
}

}  // namespace
}  // namespace sv::e2e
