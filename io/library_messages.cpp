#include "io/library_messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

// A sanitizer's own reports must not vanish with the libraries' messages: where one is
// linked in, its reports go to the real error output while it is held.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace quillo {

namespace {

void reportSanitizerFindingsTo(int fd) {
  if (__sanitizer_set_report_fd) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  }
}

int depth = 0;
int shown = -1;  // the real error output, while held
int kept = -1;   // a file in memory that takes the messages instead

}  // namespace

LibraryMessagesHeld::LibraryMessagesHeld() {
  if (depth++ > 0) return;
  if (kept < 0) kept = ::memfd_create("quillo-library-messages", MFD_CLOEXEC);
  if (kept < 0) return;
  std::fflush(stderr);
  shown = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (shown < 0) return;
  if (::dup2(kept, STDERR_FILENO) < 0) {
    ::close(shown);
    shown = -1;
    return;
  }
  reportSanitizerFindingsTo(shown);
  holding_ = true;
}

LibraryMessagesHeld::~LibraryMessagesHeld() {
  --depth;
  if (!holding_) return;
  std::fflush(stderr);
  ::dup2(shown, STDERR_FILENO);
  reportSanitizerFindingsTo(STDERR_FILENO);
  ::close(shown);
  shown = -1;
  // What was kept is dropped, so that a long run of messages takes no memory.
  if (::ftruncate(kept, 0) == 0) ::lseek(kept, 0, SEEK_SET);
}

}  // namespace quillo
