// Looking up a function in a library loaded with dlopen. Internal to
// src/platform; safe from any thread.
#pragma once

#include <dlfcn.h>

namespace sv::platform::posix {

// Sets target to the named function of the library; false when it is missing.
template <class F>
bool Resolve(void* handle, const char* name, F& target) {
  target = reinterpret_cast<F>(::dlsym(handle, name));
  return target != nullptr;
}

}  // namespace sv::platform::posix
