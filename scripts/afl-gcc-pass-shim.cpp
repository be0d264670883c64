// Loads AFL++'s GCC plugin (afl-gcc-pass.so) into a GCC whose build
// differs from the one the plugin was built against only in its
// configuration text, as after a Debian point release of gcc-12
// ("GCC and plugin have incompatible versions, expected GCC 12.2.0, is
// 12.2.0"). The plugin is handed the version it was built for; everything
// else comes from the running compiler. scripts/fuzz builds this only when
// afl-g++-fast refuses to work as installed.
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>

#include "gcc-plugin.h"

int plugin_is_GPL_compatible;

int plugin_init(struct plugin_name_args* info, struct plugin_gcc_version* version) {
  const char* real = AFL_GCC_PASS;
  // The configuration text the plugin was built against, as it holds it.
  std::ifstream in(real, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = bytes.find("../src/configure ");
  if (at == std::string::npos) return 1;
  static std::string built_for = bytes.substr(at, bytes.find('\0', at) - at);

  void* plugin = ::dlopen(real, RTLD_NOW | RTLD_GLOBAL);
  if (plugin == nullptr) return 1;
  auto init = reinterpret_cast<int (*)(plugin_name_args*, plugin_gcc_version*)>(::dlsym(plugin, "plugin_init"));
  if (init == nullptr) return 1;
  static plugin_gcc_version as_built = *version;
  as_built.configuration_arguments = built_for.c_str();
  return init(info, &as_built);
}
