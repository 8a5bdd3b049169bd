#include "cli/isolated_drawing.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/cli_messages.h"
#include "io/library_messages.h"

namespace quillo::cli {

namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void writeAll(int fd, const char* text, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string drawIsolated(const SurveyPicture& picture, const std::string& path) {
  // The font library's own complaints stay off the error output: the one line says what
  // failed.
  const LibraryMessagesHeld quiet;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const DrawOutcome drawn = drawSurveyPicture(picture, path);
    return drawn ? std::string() : drawn.error;
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    const DrawOutcome drawn = drawSurveyPicture(picture, path);
    return drawn ? std::string() : drawn.error;
  }
  if (child == 0) {
    // Nothing but the picture happens here: whatever fails ends this process, never
    // returns into the run.
    ::close(report[0]);
    // A run that ends (killed, say) takes its picture with it: the child then ends as by
    // SIGTERM, whose handler removes the picture's hidden file.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    try {
      const DrawOutcome drawn = drawSurveyPicture(picture, path);
      writeAll(report[1], drawn.error.data(), drawn.error.size());
      ::_exit(drawn ? 0 : 1);
    } catch (const std::bad_alloc&) {
      // Without memory for a string: nothing is said, and the parent says it.
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(report[1]);
  std::string why = readAll(report[0]);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (!why.empty()) return why;
  const std::string reason = WIFSIGNALED(status)
                                 ? say(Say::drawCrashed, {::strsignal(WTERMSIG(status))})
                                 : say(Say::outOfMemory);
  return say(Say::cannotDraw, {path, reason});
}

}  // namespace quillo::cli
