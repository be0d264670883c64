// A shell's job control in miniature, for tests of Ctrl+Z: runs the program
// in argv[1..] as a job in a process group of its own that holds the
// terminal (a process group with no shell above it ignores stop signals).
// When the job stops, takes the terminal back and writes "job stopped" on
// standard error; a SIGCONT sent to this process then does what `fg` does.
// Ends with the job's exit status, or 128+N when signal N ended it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // A process group in the background that sets the terminal's foreground
  // group gets SIGTTOU, as a shell would after its job stopped.
  ::signal(SIGTTOU, SIG_IGN);
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &cont, nullptr);

  pid_t job = ::fork();
  if (job < 0) return 2;
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &cont, nullptr);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  // Both sides set the group, so neither waits for the other.
  ::setpgid(job, job);
  ::tcsetpgrp(STDIN_FILENO, job);
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) < 0) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (WIFSTOPPED(status)) {
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      std::fputs("job stopped\n", stderr);
      std::fflush(stderr);
      int sig = 0;
      ::sigwait(&cont, &sig);
      ::tcsetpgrp(STDIN_FILENO, job);
      ::kill(-job, SIGCONT);
    }
  }
}
