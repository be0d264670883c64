// The body of both programs' main: the command tree run over the process's
// arguments with the program's own manager runner, and the one catch-all.
// Included by a main.cpp only.
#pragma once

#include <cstdio>
#include <exception>

#include "cmd/cli/root.hpp"

#ifndef SV_VERSION
#error "SV_VERSION is set by the build"
#endif

namespace sv::cmd {

template <class Runner>
int Main(int argc, char** argv, Runner run_manager) {
  try {
    return Execute(argc, argv, {.version = SV_VERSION, .run_manager = run_manager});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}

}  // namespace sv::cmd
