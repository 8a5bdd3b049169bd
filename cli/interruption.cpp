/*
 * Prints a prepared line when a signal stops the work, then hands the signal to whatever handled
 * it before. The handlers set earlier are saved when sayInterruptions runs, so it must come after
 * they are installed, and before the first interruptedFile, which reads its wipe setting.
 */
#include "cli/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "cli/cli_messages.h"
#include "cli/shown_text.h"

namespace quillo::cli {

namespace {

// The line, made whole before the file starts: the handler only writes it.
char interruptLine[8192];
volatile std::sig_atomic_t interruptLength = 0;
bool wipeFirst = false;
struct sigaction before[3];
constexpr int signals[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void sayAndGoOn(int signal) {
  if (interruptLength > 0) {
    (void)!::write(STDERR_FILENO, interruptLine, static_cast<std::size_t>(interruptLength));
  }
  for (int i = 0; i < 3; ++i) {
    if (signals[i] != signal) continue;
    ::sigaction(signal, &before[i], nullptr);
    // The signal is blocked while this handler runs, so the raised one arrives on return, under
    // the restored action.
    if (before[i].sa_handler == SIG_DFL || before[i].sa_handler == SIG_IGN) {
      std::raise(signal);
    } else {
      before[i].sa_handler(signal);
    }
  }
}

}  // namespace

void sayInterruptions(bool progressShown) {
  wipeFirst = progressShown;
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    now.sa_handler = sayAndGoOn;
    sigemptyset(&now.sa_mask);
    for (int other : signals) sigaddset(&now.sa_mask, other);
    ::sigaction(signals[i], nullptr, &before[i]);
    // A signal the caller's shell set to be ignored stays ignored.
    if (before[i].sa_handler == SIG_IGN) continue;
    ::sigaction(signals[i], &now, nullptr);
  }
}

void interruptedFile(const std::string& name) {
  // Zero length hides the buffer from the handler while it is rewritten; the new length is set
  // last. A line too long for the buffer leaves it at zero, and nothing is said.
  interruptLength = 0;
  if (name.empty()) return;
  std::string line = wipeFirst ? std::string(sayText(Say::wipe)) : std::string();
  line += shownText(say(Say::fileError, {name, say(Say::interrupted)})) + "\n";
  if (line.size() > sizeof interruptLine) return;
  std::memcpy(interruptLine, line.data(), line.size());
  interruptLength = static_cast<std::sig_atomic_t>(line.size());
}

}  // namespace quillo::cli
