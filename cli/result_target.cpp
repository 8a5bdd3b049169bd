/*
 * Decides from the source's name, -o and -f what a result is called and whether it may be written
 * there. resultTarget tries standard output first, then a name beside the source, a folder, and
 * last a name given outright; the named results then meet the same checks against files already
 * there and those this run has made. A refusal comes back as text in `problem`.
 */
#include "cli/result_target.h"

#include "cli/cli_messages.h"

namespace quillo::cli {

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// The last extension of a file name, dot included; empty when it has none (a dot that
// starts the name or stands in a folder is none).
std::string extensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // In "a.b/take" the dot is at 1 and the name starts at 4, so there is no extension; in ".wav"
  // both are at 0, with the same answer.
  if (dot == std::string::npos || dot <= base) return "";
  return path.substr(dot);
}

bool namesFolder(const FileRun& run, const std::string& output) {
  // A trailing slash is enough, without asking whether such a folder exists.
  return !output.empty() && (output.back() == '/' || run.files.isFolder(output));
}

}  // namespace

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ResultTarget resultTarget(const FileRun& run, const std::string& source, bool packed) {
  ResultTarget t;
  const std::string extension(sayText(packed ? Say::packedExtension : Say::unpackedExtension));
  const std::string& output = run.inv.output;
  const bool fromInput = namesStandardInput(source);
  if (namesStandardOutput(output) || (output.empty() && fromInput)) {
    t.name = output.empty() ? "-" : output;
    t.mode = Destination::standardOutput;
    if (run.terminal.outputFd < 0) {
      t.problem = say(Say::noStandardOutput);
    } else if (run.terminal.outputIsTerminal) {
      t.problem = say(Say::outputIsTerminal);
    }
    return t;
  }
  if (output.empty()) {
    t.name = resultName(source, extension);
  } else if (namesFolder(run, output)) {
    if (fromInput) {
      t.problem = say(Say::inputHasNoName);
      return t;
    }
    // Only the last part of the usual name is kept, so the source's own folder is not repeated
    // inside -o's.
    t.name = output + (output.back() == '/' ? "" : "/") + baseName(resultName(source, extension));
  } else {
    t.name = output;
    const std::string given = extensionOf(output);
    // Only the given extension is raised to capitals, so the expected one must be in capitals to
    // match. A name without an extension passes as it is.
    if (!given.empty() && upper(given) != extension) {
      t.problem = say(Say::wrongExtension,
                      {output, say(packed ? Say::packedKind : Say::wavKind), extension});
      return t;
    }
  }
  t.mode = run.inv.force ? Destination::replace : Destination::create;
  // A batch never replaces what it has just written, -f or not.
  if (run.made.count(t.name) != 0 || (t.mode == Destination::create && run.files.exists(t.name))) {
    t.problem = say(Say::alreadyExists, {t.name});
  } else if (run.files.isFolder(t.name)) {
    t.problem = say(Say::resultIsFolder, {t.name});
  }
  return t;
}

}  // namespace quillo::cli
