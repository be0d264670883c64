// The body of the three programs' main: the command tree run over the
// process's arguments with the program's own runners, and the one
// catch-all. Included by a main.cpp only.
#pragma once

#include <cstdio>
#include <exception>

#include "cmd/cli/root.hpp"

#ifndef SV_VERSION
#error "SV_VERSION is set by the build"
#endif

namespace sv::cmd {

inline int Main(int argc, char** argv, Program program) {
  program.version = SV_VERSION;
  try {
    return Execute(argc, argv, program);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}

}  // namespace sv::cmd
