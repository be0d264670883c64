// The environment `run` hands its program: this process's environment with
// the project's secrets laid over it, and for Terraform the TF_VAR_ names
// as well. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "vault/change.hpp"

namespace sv::cmd {

// True when the value holds a NUL byte: an environment variable (and a
// shell's word) ends there, so the program would get a shorter secret.
bool environmentCannotCarry(const std::string& value);
// What run and load say of a key they leave out for that.
inline constexpr const char* kNulValueReason =
    "its value holds a NUL byte, which no environment variable can carry";
// True for "terraform" and for a path ending in "/terraform".
bool isTerraform(const std::string& program);
// "TF_VAR_" and the key in lower case with "-" made "_".
std::string terraformName(const std::string& key);
// env ("NAME=value" entries) with every secret set, replacing an inherited
// variable of the same name; with terraform, each secret also fills its
// TF_VAR_ name where that is unset or empty.
std::vector<std::string> childEnvironment(std::vector<std::string> env, const vault::Secrets& secrets,
                                          bool terraform);

}  // namespace sv::cmd
