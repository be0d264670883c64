// Vectorscan's pattern compiler, loaded the first time a rule database has
// to be compiled while sv runs. The program links only Vectorscan's
// runtime, which scans a database but cannot build one: the compiler is
// megabytes of code and about ninety static initialisers that every
// command would otherwise map and run at start, while the database
// compiled into the program serves every CPU it was built for. Thread-safe.
#pragma once

#include <hs.h>

#include "util/error.hpp"

namespace sv::platform {

struct VectorscanCompiler {
  decltype(&hs_compile_multi) compile_multi;
  decltype(&hs_free_compile_error) free_compile_error;
  decltype(&hs_expression_info) expression_info;
  decltype(&hs_valid_platform) valid_platform;
};

// The compiler from Vectorscan's shared library, or why it could not be loaded.
Result<const VectorscanCompiler*> LoadVectorscanCompiler();

}  // namespace sv::platform
