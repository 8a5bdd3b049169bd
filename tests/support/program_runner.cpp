/*
 * Runs programs in child processes for tests and collects what they print and how they end.
 * runQuillo, runShell and runBuiltProgram build a list of words for runCommand, which forks, sets
 * up descriptors, limits and user in the child, drains the output pipes and then waits.
 * runOnTerminal forks on a pseudo-terminal instead, and runInMemory calls the program without a
 * process. A child that cannot change its user, enter the folder or start the program exits with
 * 125, 126 or 127, so a test sees those as the program's status.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "driver/program.h"
#include "tests/support/kernel_params.h"

#ifndef QUILLO_BINARY
#error "QUILLO_BINARY must name the program under test"
#endif

namespace quillo::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::random_device seed;
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("quillo-test-" + std::to_string(seed()));
    // False means that the name is already taken, so another is tried; any other failure throws
    // from this overload.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
  // With an error_code, failures to clean up are dropped; an exception leaving a destructor would
  // end the test process.
  std::error_code ignored;
  // Folders a test made read-only must be writable again before they can be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

bool setModificationTime(const std::filesystem::path& file, std::int64_t seconds,
                         std::uint32_t nanoseconds) {
  struct timespec times[2] = {};
  // The first entry is the access time, which UTIME_OMIT leaves as it is; only the second, the
  // modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

std::pair<std::int64_t, std::uint32_t> modificationTime(const std::filesystem::path& file) {
  struct stat info {};
  // A file that cannot be examined gives -1 seconds, the same value as a file dated one second
  // before 1970.
  if (::stat(file.c_str(), &info) != 0) return {-1, 0};
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

void TempFolder::write(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes TempFolder::read(const std::string& name) const {
  // A file that cannot be opened reads as no bytes, just like an empty one; exists() tells them
  // apart.
  std::ifstream in(path_ / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(path_ / name, ignored));
}

std::vector<std::string> TempFolder::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void appendWords(const char* text, std::vector<std::string>& words) {
  std::istringstream split(text);
  // Splits at white space only and knows no quoting: "valgrind -q" becomes two words, and so would
  // a path with a space in it. An empty text adds nothing.
  for (std::string word; split >> word;) words.push_back(word);
}

void appendWrapperWords(std::vector<std::string>& words) {
  if (const char* wrapper = std::getenv("QUILLO_TEST_WRAPPER")) appendWords(wrapper, words);
}

// The emulator that runs this build's programs on a machine of another kind.
void appendEmulatorWords(std::vector<std::string>& words) {
#ifdef QUILLO_TEST_EMULATOR
  appendWords(QUILLO_TEST_EMULATOR, words);
#else
  (void)words;
#endif
}

}  // namespace

bool runsUnderEmulator() {
#ifdef QUILLO_TEST_EMULATOR
  return true;
#else
  return false;
#endif
}

namespace {

// Reads both pipes to their end, so that neither can fill up and stall the program.
// With a signal to send, looks every millisecond whether it is time to send it.
void drain(int outFd, int errFd, std::string& out, std::string& err, pid_t child,
           const RunOptions& options) {
  // poll skips an entry whose descriptor is negative. That is how a pipe already closed, here or
  // by the caller, drops out without moving the other one.
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  // With brokenPipe the caller passes -1 for the output, so the count starts at 1 and the loop
  // ends with standard error alone.
  int openCount = (outFd >= 0) + (errFd >= 0);
  char buffer[65536];
  bool signalPending = options.signal != 0;
  while (openCount > 0) {
    // Asked before each poll, and no more once the signal is sent. If both pipes close before the
    // condition holds, the signal is not sent at all.
    if (signalPending && options.signalWhen(child)) {
      ::kill(child, options.signal);
      signalPending = false;
    }
    // While a signal is pending, poll returns after at most a millisecond so that the condition is
    // asked again; otherwise it sleeps until a pipe has something.
    if (::poll(fds, 2, signalPending ? 1 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data shows up as POLLHUP,
      // and the read then returns 0, which closes the pipe here.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
}

// A copy of the binary that the user nobody may run: a checkout inside a folder that only
// its owner may enter (a private home) is closed to that user. Made once, in a folder of
// its own under /tmp that everyone may enter, and removed when the tests end.
fs::path nobodysFolder;

void removeNobodysFolder() {
  std::error_code ignored;
  fs::remove_all(nobodysFolder, ignored);
}

std::string binaryForNobody(const std::string& binary) {
  // The static is initialized on the first call only, so later calls return that first copy
  // whatever binary they name.
  static const std::string copy = [&] {
    char pattern[] = "/tmp/quillo-nobody-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no folder for the binary");
    nobodysFolder = pattern;
    // Registered before the copy is made, so a copy that fails is cleaned up too. nobodysFolder
    // was constructed before this registration, so the handler runs before it is destroyed.
    std::atexit(removeNobodysFolder);
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the folder for its owner alone; without this step the user nobody could not
    // reach the copy inside.
    fs::permissions(nobodysFolder, open);
    const fs::path to = nobodysFolder / fs::path(binary).filename();
    fs::copy_file(binary, to);
    fs::permissions(to, open);
    return to.string();
  }();
  return copy;
}

RunResult runCommand(std::vector<std::string> words, const fs::path& folder,
                     const std::string& input, const RunOptions& options) {
  // Standard input comes from a file outside the folder the program works in; the
  // outputs go through pipes, which a file-size limit does not touch.
  TempFolder io;
  fs::path inPath = io / "stdin";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << input;
  }

  if (options.unprivileged && ::geteuid() == 0) {
    const std::string binary = fs::absolute(QUILLO_BINARY).string();
    for (std::string& word : words) {
      // Only a word equal to the built binary's full path is replaced. A binary given in
      // options.binary keeps its own path and must be reachable for nobody by itself.
      if (word == binary) word = binaryForNobody(binary);
    }
  }
  // argv points into the strings of words, so it is built after the replacement above, and words
  // must not change from here on.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  // The child inherits the write end as well. Unless exec closed it, the program would hold its
  // own input open and never reach the end of it. The copy that dup2 makes on descriptor 0 does
  // not carry the flag.
  if (options.inputThroughPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    int inFd = options.inputThroughPipe ? inPipe[0] : ::open(inPath.c_str(), O_RDONLY);
    ::dup2(inFd, 0);
    ::dup2(errPipe[1], 2);
    // With standard output closed, the child also closes both ends of the output pipe below, so
    // the parent soon reads its end and result.out stays empty.
    if (options.closedStdout) {
      ::close(1);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    if (options.fileSizeLimit >= 0) {
      // The program itself must keep the signal from killing it.
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit {};
      // Set in the child after the fork, so the test process keeps its own limits. Lowering the
      // hard limit too keeps an unprivileged program from raising it again.
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memoryLimit >= 0) {
      struct rlimit limit {};
      limit.rlim_cur = static_cast<rlim_t>(options.memoryLimit);
      limit.rlim_max = static_cast<rlim_t>(options.memoryLimit);
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // Root is bound by no permission: a test of them runs as the user nobody.
    if (options.unprivileged && ::geteuid() == 0) {
      constexpr uid_t nobody = 65534;
      // The order matters: after setuid the process has no right left to change its groups. A
      // failure exits, since going on as root would make a permission test meaningless.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        ::_exit(125);
      }
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The input is fed from a thread of its own, so that neither side waits for the other.
  std::thread feeder;
  if (options.inputThroughPipe) {
    ::close(inPipe[0]);
    // The thread holds a reference to input, so it must be joined before this function returns or
    // throws; both ways out below do so.
    feeder = std::thread([fd = inPipe[1], &input] {
      std::size_t at = 0;
      while (at < input.size()) {
        // A write may take only a part of the input; at moves on by what was taken. Closing the
        // descriptor afterwards is what gives the program its end of input.
        const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  if (options.brokenPipe) {
    ::close(outPipe[0]);  // the reader is gone before the program writes
    // Tells drain to leave this pipe out; the number may by now belong to another file.
    outPipe[0] = -1;
  }

  RunResult result;
  try {
    drain(outPipe[0], errPipe[0], result.out, result.err, child, options);
  } catch (...) {
    // A test whose signalWhen threw must not leave the program running (writing, say,
    // a result of gigabytes).
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Destroying a thread that is still joinable would terminate the whole test process, so it is
    // joined before the exception goes on.
    if (feeder.joinable()) feeder.join();
    throw;
  }
  if (feeder.joinable()) feeder.join();
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  // An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  return result;
}

}  // namespace

RunResult runQuillo(const fs::path& folder, const std::string& input, const RunOptions& options) {
  // A file-size limit would bind the wrapper's own files too, and a signal would reach
  // the wrapper, so those runs go without it.
  std::vector<std::string> words;
  // A memory limit would be inherited by the wrapper as well, and its own address space would
  // count against it.
  if (options.fileSizeLimit < 0 && options.memoryLimit < 0 && options.signal == 0) {
    appendWrapperWords(words);
  }
  appendEmulatorWords(words);
  // Made absolute here because the child enters folder before it starts the program, where a
  // relative path would point elsewhere.
  words.push_back(fs::absolute(options.binary.empty() ? fs::path(QUILLO_BINARY) : options.binary)
                      .string());
  words.insert(words.end(), options.args.begin(), options.args.end());
  return runCommand(std::move(words), folder, input, options);
}

RunResult runShell(const fs::path& folder, const std::string& script) {
  ::setenv("QUILLO", fs::absolute(QUILLO_BINARY).c_str(), 1);
  // The script finds the program through QUILLO, which is set in the test process itself and stays
  // set after the run. Its standard input is an empty file.
  return runCommand({"/bin/sh", "-c", script}, folder, "", RunOptions{});
}

RunResult runOnTerminal(const fs::path& folder, const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& interruptWhen, bool shell) {
  std::vector<std::string> words;
  if (shell) {
    ::setenv("QUILLO", fs::absolute(QUILLO_BINARY).c_str(), 1);
    // at() throws when args is empty; words of args after the first are not used in this mode.
    words = {"/bin/sh", "-c", args.at(0)};
  } else {
    appendEmulatorWords(words);
    words.push_back(fs::absolute(QUILLO_BINARY).string());
    words.insert(words.end(), args.begin(), args.end());
  }
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int master = -1;
  // forkpty makes the new terminal the child's controlling terminal, so a typed Ctrl-C can become
  // SIGINT there. With the usual terminal settings, a newline the program writes arrives in out as
  // "\r\n".
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  RunResult result;
  bool typed = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has gone
    result.out.append(buffer, static_cast<std::size_t>(n));
    // The condition sees everything shown so far, not just the latest piece, so a text split over
    // two reads is still found. It is asked only when new output arrives.
    if (!typed && interruptWhen(result.out)) {
      const char interrupt = 0x03;
      // Typed once; if the write fails, it is tried again after the next output.
      typed = ::write(master, &interrupt, 1) == 1;
    }
  }
  ::close(master);
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  return result;
}

RunResult runBuiltProgram(const fs::path& binary, const fs::path& folder,
                          const std::string& input) {
  std::vector<std::string> words;
  appendEmulatorWords(words);
  words.push_back(fs::absolute(binary).string());
  return runCommand(std::move(words), folder, input, RunOptions{});
}

bool writesInto(int pid, const fs::path& folder, const std::vector<std::string>& sources) {
  std::error_code failed;
  // The links under /proc show resolved paths, so the folder must be resolved too, or one reached
  // through a symbolic link would never match.
  const fs::path canonical = fs::canonical(folder, failed);
  if (failed) return false;
  // When the process is gone or its folder cannot be read, the iterator starts at its end and the
  // answer is false.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
    std::error_code unreadable;
    const fs::path open = fs::read_symlink(entry.path(), unreadable);
    // For folder /tmp/t and source a.wav, /tmp/t/a.wav is passed over, while an unnamed file shown
    // as "/tmp/t/#12 (deleted)" counts, its parent being /tmp/t. How a file was opened is not
    // looked at, so files the program only reads belong in sources.
    if (unreadable || open == canonical || open.parent_path() != canonical) continue;
    if (std::find(sources.begin(), sources.end(), open.filename().string()) != sources.end()) continue;
    return true;
  }
  return false;
}

RunResult runInMemory(MemoryFileSystem& files, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  const auto audio = memoryAudio(files);
  // No process is involved: result.signal stays 0, and an exception from the program reaches the
  // test.
  result.status = runProgram(in, out, err, files, testKernels(), audio.get());
  result.out = out.str();
  result.err = err.str();
  return result;
}

std::string bannerText() {
  return "                -   QUILLO  -\r\n"
         "\r\n"
         "Pack and Unpack Utility for Radio Amateurs Weak Signal Demo\r\n"
         "This program packs .WAV files (as .QLO)\r\n"
         "or unpacks .QLO files with an optional frequency shift\r\n"
         "Only signals with limited bandwidth can be packed\r\n"
         "\r\n"
         "FILE TO PROCESS ?\r\n";
}

}  // namespace quillo::testing
