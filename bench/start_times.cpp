// Start times of whole commands, taken in turn: every round starts each
// command once, so a machine that grows busier mid-run slows all of them
// alike instead of whichever ran in that stretch, as one command's runs
// after another's would.
//
//   sv_start_times ROUNDS COMMAND...     each COMMAND one argument, split at spaces
//
// Prints, for each command, "MEDIAN_MS P10_MS COMMAND". Standard output of
// the commands goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sv_start_times ROUNDS COMMAND...\n");
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  std::vector<std::vector<std::string>> commands;
  for (int i = 2; i < argc; ++i) {
    std::istringstream words(argv[i]);
    std::vector<std::string> command;
    for (std::string w; words >> w;) command.push_back(w);
    if (command.empty()) return 2;
    commands.push_back(command);
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::vector<double>> times(commands.size());
  constexpr int kWarmup = 20;
  for (int round = 0; round < rounds + kWarmup; ++round) {
    for (size_t c = 0; c < commands.size(); ++c) {
      std::vector<char*> args;
      for (auto& w : commands[c]) args.push_back(w.data());
      args.push_back(nullptr);
      double start = now();
      pid_t pid = 0;
      if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "sv_start_times: cannot start %s\n", args[0]);
        return 1;
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (round >= kWarmup) times[c].push_back(now() - start);
    }
  }
  for (size_t c = 0; c < commands.size(); ++c) {
    auto& t = times[c];
    std::sort(t.begin(), t.end());
    std::printf("%.3f %.3f %s\n", t[t.size() / 2], t[t.size() / 10], argv[c + 2]);
  }
  return 0;
}
