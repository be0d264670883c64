/*
 * Checks how a child process's environment is built: which program names count as terraform, how a
 * secret key turns into a TF_VAR_ name, and how existing entries, entries without '=' and new
 * secrets are merged.
 */
#include "cmd/inject/child_env.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::cmd {
namespace {

TEST(ChildEnvironment, TerraformByNameOrPathOnly) {
  for (std::string yes : {"terraform", "/terraform", "/usr/bin/terraform", "./terraform"}) {
    EXPECT_TRUE(isTerraform(yes)) << yes;
  }
  for (std::string no : {"Terraform", "terraform.exe", "bin\\terraform", "xterraform", "terraform/"}) {
    EXPECT_FALSE(isTerraform(no)) << no;
  }
  EXPECT_EQ(terraformName("DB-HOST.Primary"), "TF_VAR_db_host.primary");
}

TEST(ChildEnvironment, SecretsReplaceInPlaceAndTfVarsFillOnlyWhatIsEmpty) {
  // With the last argument true, API_KEY is replaced in place, the empty TF_VAR_region is filled,
  // the non-empty TF_VAR_zone stays z1, new keys follow in order, then TF_VAR_ copies nobody had.
  auto env = childEnvironment({"PATH=/bin", "API_KEY=old", "TF_VAR_region=", "TF_VAR_zone=z1", "NOEQ"},
                              {{"API_KEY", "new"}, {"REGION", "eu"}, {"ZONE", "z2"}}, true);
  EXPECT_THAT(env, ::testing::ElementsAre("PATH=/bin", "API_KEY=new", "TF_VAR_region=eu", "TF_VAR_zone=z1",
                                          "NOEQ", "REGION=eu", "ZONE=z2", "TF_VAR_api_key=new"));
  EXPECT_THAT(childEnvironment({"A=1"}, {{"B", "2"}}, false), ::testing::ElementsAre("A=1", "B=2"));
}

}  // namespace
}  // namespace sv::cmd
