// The floor under any command of ours: a program linked as sv is that
// prints one line, to set sv --version's start beside.
#include <cstdio>

int main() {
  std::puts("sv version v0");
  return 0;
}
