#include "time_limit.h"

#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tuvik {
namespace {

// Prepared beforehand: the handler may only use what is safe in a signal.
std::string Line;
char Path[PATH_MAX];  // no longer name can be made
volatile sig_atomic_t PathSet = 0;
timer_t Timer;
bool Armed = false;

void OnLimit(int) {
  if (PathSet) unlink(Path);
  for (size_t done = 0; done < Line.size();) {
    const ssize_t n = write(STDERR_FILENO, Line.data() + done, Line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  _exit(1);
}

}  // namespace

void LimitProcessorTime(double seconds, const std::string& line) {
  LiftProcessorTimeLimit();
  seconds = std::min(seconds, 1e9);  // past any conversion, within the clock's range
  Line = line;
  struct sigaction action {};
  action.sa_handler = OnLimit;
  sigemptyset(&action.sa_mask);
  timespec now{};
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGXCPU;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (sigaction(SIGXCPU, &action, nullptr) != 0 || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0 ||
      timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &Timer) != 0)
    return;
  Armed = true;
  const double whole = std::floor(seconds), at = static_cast<double>(now.tv_nsec) + (seconds - whole) * 1e9;
  itimerspec spec{};
  spec.it_value.tv_sec = now.tv_sec + static_cast<time_t>(whole) + static_cast<time_t>(at / 1e9);
  spec.it_value.tv_nsec = static_cast<long>(std::fmod(at, 1e9));
  timer_settime(Timer, TIMER_ABSTIME, &spec, nullptr);
}

void LiftProcessorTimeLimit() {
  if (Armed) timer_delete(Timer);
  Armed = false;
}

void RemoveAtTimeLimit(const char* path) {
  const HoldTimeLimit hold;
  PathSet = 0;
  if (path && std::strlen(path) < sizeof Path) {
    std::strcpy(Path, path);
    PathSet = 1;
  }
}

// The signal goes to the thread that set the limit alone (see
// LimitProcessorTime), so the library's threads cannot take it meanwhile.
HoldTimeLimit::HoldTimeLimit() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXCPU);
  pthread_sigmask(SIG_BLOCK, &set, &FOld);
}

HoldTimeLimit::~HoldTimeLimit() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }

}  // namespace tuvik
