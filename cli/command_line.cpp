#include "cli/command_line.h"

#include <new>
#include <ostream>
#include <set>
#include <system_error>

#include "cli/arguments.h"
#include "cli/cli_messages.h"
#include "cli/file_run.h"
#include "cli/interruption.h"
#include "cli/standard_streams.h"
#include "cli/info_command.h"
#include "cli/pack_command.h"
#include "cli/shown_text.h"
#include "cli/unpack_command.h"
#include "io/io_failure.h"
#include "plot/survey_picture.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "unknown"
#endif

namespace quillo::cli {

namespace {

FileReport runOne(const FileRun& run, const std::string& name) {
  try {
    switch (run.inv.command) {
      case Command::pack: return packOne(run, name);
      case Command::unpack: return unpackOne(run, name);
      default: return infoOne(run, name);
    }
  } catch (const IoLayerFailure& failure) {
    return failed(failure.report);
  } catch (const std::bad_alloc&) {
    // The next file may need less: this one fails, alone, with one line.
    return failed(say(Say::outOfMemory));
  } catch (const std::system_error& failure) {
    // A thread or a lock the system refused (under a memory limit, say).
    return failed(say(Say::systemRefused, {failure.code().message()}));
  } catch (const std::exception& failure) {
    return failed(failure.what());
  }
}

// What a batch came to.
struct Tally {
  std::int64_t done = 0;
  std::int64_t refused = 0;
  std::int64_t failed = 0;
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;

  void count(const FileReport& report) {
    switch (report.outcome) {
      case FileOutcome::done: ++done; break;
      // A salvaged result is there, but not whole: it counts as a refusal does.
      case FileOutcome::refused:
      case FileOutcome::salvaged: ++refused; break;
      case FileOutcome::failed: ++failed; break;
    }
    bytesIn += report.bytesIn;
    bytesOut += report.bytesOut;
  }

  std::string line(Command command) const {
    const Say doneWord = command == Command::pack ? Say::wordPacked : Say::wordUnpacked;
    return say(Say::summary, {done + refused + failed, done, sayText(doneWord), refused, failed,
                              bytesIn, bytesOut});
  }
};

// -o with several files must name a folder, and standard input can be read once.
std::string checkFiles(const Invocation& inv, FileSystem& files) {
  const std::string& output = inv.output;
  const bool folder = !output.empty() && (output.back() == '/' || files.isFolder(output));
  if (!output.empty() && inv.files.size() > 1 && !folder) return say(Say::outputOfOneFile);
  int fromInput = 0;
  for (const std::string& name : inv.files) fromInput += namesStandardInput(name) ? 1 : 0;
  if (fromInput > 1) return say(Say::inputTwice);
  return "";
}

// Whether a result of the run may go down standard output: then every line about the
// files goes to the error output, and standard output carries that result alone.
bool resultsOnStandardOutput(const Invocation& inv, const Terminal& terminal) {
  if (inv.command == Command::info || terminal.outputFd < 0) return false;
  if (namesStandardOutput(inv.output)) return true;
  if (!inv.output.empty()) return false;
  for (const std::string& name : inv.files) {
    if (namesStandardInput(name)) return true;
  }
  return false;
}

}  // namespace

std::string resultName(const std::string& source, const std::string& extension) {
  const auto slash = source.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = source.rfind('.');
  // A dot that starts the name (a hidden file) or stands in a folder is no extension.
  if (dot == std::string::npos || dot <= base) return source + extension;
  return source.substr(0, dot) + extension;
}

int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   FileSystem& files, AudioAccess& audio, const Kernels& kernels,
                   Terminal terminal) {
  const Parsed parsed = parseArguments(words);
  if (!parsed.invocation) {
    err << shownText(say(Say::usageError, {parsed.error})) << '\n' << std::flush;
    return exitFailed;
  }
  const Invocation& inv = *parsed.invocation;
  if (inv.command == Command::help) {
    out << sayText(Say::usage) << std::flush;
    return exitDone;
  }
  if (inv.command == Command::version) {
    out << say(Say::versionLine, {QUILLO_VERSION}) << '\n' << std::flush;
    return exitDone;
  }

  if (std::string why = checkFiles(inv, files); !why.empty()) {
    err << shownText(say(Say::usageError, {why})) << '\n' << std::flush;
    return exitFailed;
  }

  StandardInput input(terminal.inputFd);
  NamedPipes pipes;
  std::set<std::string> made;
  const TwiddleTable twiddles = builtTwiddleTable();
  NamedPipes* byName = terminal.namedPipes ? &pipes : nullptr;
  const FileRun run{inv, files, audio, kernels, twiddles, out, err, terminal, input, byName, made};
  // Where a result goes down standard output, the lines about it go to the error output.
  std::ostream& lines = resultsOnStandardOutput(inv, terminal) ? err : out;
  Tally tally;
  for (const std::string& name : inv.files) {
    interruptedFile(name);
    const FileReport report = runOne(run, name);
    interruptedFile("");
    tally.count(report);
    if (!report.notice.empty() && !inv.quiet) {
      err << shownText(say(Say::fileError, {name, report.notice})) << '\n' << std::flush;
    }
    if (report.outcome == FileOutcome::done) {
      // Names may hold control bytes: shown escaped, a line stays one line.
      if (!inv.quiet && !report.line.empty()) lines << shownText(report.line) << '\n' << std::flush;
      continue;
    }
    err << shownText(say(Say::fileError, {name, report.line})) << '\n' << std::flush;
    if (inv.json && !inv.quiet && !report.printed) {
      // One object for every FILE: a failure's says why, and the status it brings.
      const int status = report.outcome == FileOutcome::failed ? exitFailed : exitRefused;
      out << failureJson(name, report.line, status) << '\n' << std::flush;
    }
  }
  // A batch of pack or unpack ends with what it came to; info's lines are its report.
  if (inv.files.size() > 1 && !inv.quiet && inv.command != Command::info) {
    err << tally.line(inv.command) << '\n' << std::flush;
  }
  // Font caches that cairo keeps would otherwise stay until the end as if leaked.
  if (!inv.plot.empty()) releaseDrawingCaches();
  if (tally.failed > 0) return exitFailed;
  return tally.refused > 0 ? exitRefused : exitDone;
}

}  // namespace quillo::cli
