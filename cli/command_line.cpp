#include "cli/command_line.h"

#include <new>
#include <ostream>
#include <system_error>

#include "cli/arguments.h"
#include "cli/cli_messages.h"
#include "cli/file_run.h"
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

  const TwiddleTable twiddles = builtTwiddleTable();
  const FileRun run{inv, files, audio, kernels, twiddles, out, err, terminal};
  bool anyRefused = false;
  bool anyFailed = false;
  for (const std::string& name : inv.files) {
    const FileReport report = runOne(run, name);
    if (report.outcome == FileOutcome::done) {
      // Names may hold control bytes: shown escaped, a line stays one line.
      if (!inv.quiet && !report.line.empty()) out << shownText(report.line) << '\n' << std::flush;
    } else {
      err << shownText(say(Say::fileError, {name, report.line})) << '\n' << std::flush;
      // A salvaged result is there, but not whole: it counts as a refusal does.
      (report.outcome == FileOutcome::failed ? anyFailed : anyRefused) = true;
    }
  }
  // Font caches that cairo keeps would otherwise stay until the end as if leaked.
  if (!inv.plot.empty()) releaseDrawingCaches();
  if (anyFailed) return exitFailed;
  return anyRefused ? exitRefused : exitDone;
}

}  // namespace quillo::cli
