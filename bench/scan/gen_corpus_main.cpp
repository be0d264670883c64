// Writes the scan benchmark's corpus: sv_scan_corpus DIR [MB].
#include <cstdio>
#include <cstdlib>

#include "gen_corpus.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [MB]\n", argv[0]);
    return 2;
  }
  size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 72;
  int files = sv::bench::CorpusWriter(42).Write(argv[1], mb << 20, 10485760);
  std::printf("%d files, %zu MB in %s\n", files, mb, argv[1]);
  return 0;
}
