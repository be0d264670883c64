// Writes a git fast-import stream of one branch: COMMITS commits that each
// change one line of one 1 MB file, beside FILES small files that no commit
// after the first touches. The file's content at commit K is version
// K % DISTINCT, so DISTINCT sets how many distinct versions of it there
// are while the number of commits (and of files in each tree) stays.
//   sv_history_stream COMMITS DISTINCT FILES | git fast-import --quiet
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kLine = 64;
constexpr size_t kLines = (1 << 20) / kLine;  // 1 MiB

void writeData(const std::string& bytes) {
  std::printf("data %zu\n", bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

// Line k of version v: every line is plain source text; the line that
// version v changes says so.
std::string line(size_t k, size_t v) {
  char buf[kLine + 1];
  std::snprintf(buf, sizeof buf, "const value_%06zu = compute(%06zu); // version %08zu", k, k, v);
  std::string s(buf);
  s.resize(kLine - 1, ' ');
  return s + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const size_t commits = std::strtoul(argv[1], nullptr, 10);
  const size_t distinct = std::strtoul(argv[2], nullptr, 10);
  const size_t files = std::strtoul(argv[3], nullptr, 10);
  if (commits == 0 || distinct == 0) return 2;
  std::string big;
  for (size_t k = 0; k < kLines; ++k) big += line(k, 0);
  std::string content = big;
  for (size_t c = 0; c < commits; ++c) {
    // Version v is version v - 1 with line v % kLines changed, so each
    // commit changes one line of the file against its parent; version 0
    // comes back after the last. Each version is written once, as a blob
    // with a mark that later commits name.
    const size_t v = c % distinct;
    if (c < distinct) {
      if (v > 0) content.replace((v % kLines) * kLine, kLine, line(v % kLines, v));
      std::printf("blob\nmark :%zu\n", v + 1);
      writeData(content);
    }
    std::printf("commit refs/heads/main\ncommitter Bench <bench@example.com> %zu +0000\n", 1600000000 + c);
    writeData("commit " + std::to_string(c));
    std::printf("M 100644 :%zu big.js\n", v + 1);
    for (size_t f = 0; c == 0 && f < files; ++f) {
      std::printf("M 100644 inline src/file%05zu.js\n", f);
      writeData("export const n = " + std::to_string(f) + ";\n");
    }
    std::printf("\n");
  }
  return 0;
}
