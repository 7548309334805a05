#pragma once
// The signals that would end the process while a file is replaced (hang-up, interrupt, quit,
// terminate, broken pipe): while a named new file exists, their handler removes it before the
// process ends; while a file is written in place, they are held back until it is whole again.
// A write beyond the file-size limit fails instead of ending the process. One replacement
// runs at a time.

#include <signal.h>

#include <string>

namespace xs {

// Installs the handler (and ignores the file-size signal) until releaseGuard.
void installGuard();
// Restores the actions installed before, the guarded name cleared.
void releaseGuard();
// The named new file the handler removes: its folder and its name there ("" when none).
void setGuardedName(int directory, const std::string& name);

// Holds the cleanup signals back while it lives; they are delivered when it ends.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace xs
