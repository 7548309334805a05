#include "files/signal_guard.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace xs {

namespace {

// The signals whose default action ends the process. While a named new file exists, their
// handler removes it first; while the file is written in place, they wait.
constexpr std::array kCleanupSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
std::array<struct sigaction, kCleanupSignals.size()> gPreviousActions;
struct sigaction gPreviousFileSizeAction;
// The named new file, for the handler: its folder and its name there ("" when none). Only
// changed with the signals blocked. One replacement runs at a time.
int gDirectory = -1;
char gTemporaryName[NAME_MAX + 1];

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

extern "C" void removeTemporaryAndReraise(int signal) {
  if (gTemporaryName[0] != '\0') ::unlinkat(gDirectory, gTemporaryName, 0);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

SignalBlock::SignalBlock() {
  sigset_t set = cleanupSignalSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void setGuardedName(int directory, const std::string& name) {
  SignalBlock block;
  gDirectory = directory;
  // Copied by hand, cut to the buffer like snprintf would: formatting a string costs each save
  // the page faults of libc's formatter, which nothing else in a run touches.
  const std::size_t length = std::min(name.size(), sizeof gTemporaryName - 1);
  std::memcpy(gTemporaryName, name.data(), length);
  gTemporaryName[length] = '\0';
}

void installGuard() {
  gTemporaryName[0] = '\0';
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndReraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    sigaction(kCleanupSignals[i], &action, &gPreviousActions[i]);
  }
  // A write beyond the file-size limit then fails with an error instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &gPreviousFileSizeAction);
}

void releaseGuard() {
  setGuardedName(-1, "");
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    sigaction(kCleanupSignals[i], &gPreviousActions[i], nullptr);
  }
  sigaction(SIGXFSZ, &gPreviousFileSizeAction, nullptr);
}

}  // namespace xs
