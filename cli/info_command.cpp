/*
 * Gathers what can be told of one file into a list of fields and prints it once, as JSON or as
 * text. infoOne finds the name to open and takes one of two paths: a packed file has its header
 * read and its checksum checked, while a recording is surveyed and judged as a pack would judge
 * it. Both paths fill the same fields and, where a plot was asked for, the same picture. Printing
 * comes last, so a file that fails on the way leaves no half report on the output.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/band_step.h"
#include "cli/cli_messages.h"
#include "cli/signal_texts.h"
#include "pack/band_plan.h"
#include "cli/info_fields.h"
#include "cli/opened_input.h"
#include "cli/pack_command.h"
#include "cli/packed_check.h"
#include "cli/survey_step.h"
#include "cli/unpacked_pipe.h"
#include "format/packed_format.h"
#include "format/sampling.h"
#include "io/io_failure.h"

namespace quillo::cli {

namespace {

// The count becomes a double before the division, so fractions survive: at 8000 Hz, 12000 samples
// give 1.5.
Seconds secondsOf(std::int64_t samples) {
  return {static_cast<double>(samples) / sampleRateHz};
}

// Surveys the signal a packed file rebuilds, unpacked in memory: the unpacker writes into a
// bounded pipe on a thread of its own while the survey reads the other end.
FileReport pictureOfPacked(const FileRun& run, const std::string& name, OpenedPacked& opened,
                           SurveyPicture& picture) {
  const PackedHeader& header = opened.header;
  // The thread below uses the pipe, the error text and the header by reference, so they are
  // declared before it, and the function joins it before they go.
  BoundedPipe pipe;
  std::string unpackError;
  // Made before the thread, so that whatever fails from here on, dropping the reading end
  // releases the unpacker.
  std::unique_ptr<ByteDevice> reading = pipe.reader();
  // The stored WAV header goes first and the body after it, so the survey reads the same stream an
  // unpacked file would give. If the header cannot be written, the body is not tried.
  std::thread unpacker([&] {
    try {
      // Its buffers too may find no memory.
      ByteStream rebuilt(pipe.writer(), name);
      // A write fails only once the survey has stopped reading: nothing more to say then.
      (void)(rebuilt.write(header.wavHeader.bytes.data(), header.wavHeader.bytes.size()) &&
             unpackBody(opened.stream, rebuilt, header, header.centerBin, run.twiddles, run.kernels));
      rebuilt.close();
    } catch (const IoLayerFailure& failure) {
      // An exception cannot pass from this thread to the caller. The text is kept here, and
      // failing the pipe tells the reading side that the signal did not end normally.
      unpackError = failure.report;
      pipe.fail();
    } catch (const std::bad_alloc&) {
      unpackError = say(Say::outOfMemory);
      pipe.fail();
    }
  });
  Surveyed s;
  try {
    // This stream lives only inside the try block, so the reading end is gone before either join.
    // Were it still held, the join could wait forever for an unpacker blocked on a full pipe.
    ByteStream source(std::move(reading), name);
    // The progress object serves only to feed the picture: drawing is off, and any text goes to a
    // stream that is dropped.
    std::ostringstream nowhere;
    ProgressLine events(nowhere, name, false, &picture);
    s = survey(source, events, run.twiddles, run.kernels, surveyJobs(run.inv));
    // Closing the reading end releases an unpacker that still has bytes to give.
  } catch (...) {
    // If the stream was never built, the reading end may still be held here; after a completed
    // move this does nothing. The join must come before the rethrow, because destroying a joinable
    // thread ends the program.
    reading.reset();
    unpacker.join();
    throw;
  }
  unpacker.join();
  // Read only after the join, so it needs no lock. It goes before the survey's result, which would
  // describe a signal cut short.
  if (!unpackError.empty()) return failed(unpackError);
  describe(picture, name, s, judge(s));
  const bool narrow = header.packMode == packed::narrowMode;
  // The file is packed already, so its header, not the survey's verdict, gives the decision, the
  // factor and, for narrow band, the centre.
  if (narrow) picture.centreBin = header.centerBin;
  picture.decision = say(narrow ? Say::picturePackedNarrow : Say::picturePackedWide);
  picture.packFactor = packedFactor(header);
  return done();
}

void addPackedFields(InfoFields& fields, const std::string& name, const PackedHeader& header) {
  const bool narrow = header.packMode == packed::narrowMode;
  fields.add(key::file, name);
  fields.add(key::kind, say(Say::kindPacked));
  fields.add(key::mode, say(narrow ? Say::modeNarrow : Say::modeWide));
  if (narrow) fields.add(key::centerHz, carrierHz(header.centerBin));
  fields.add(key::factor, std::int64_t{packedFactor(header)});
  fields.add(key::samples, std::int64_t{header.sampleCount});
  // Only the length is held at zero: a header with a count of -5 shows -5 samples and 0 seconds.
  fields.add(key::seconds, secondsOf(std::max(header.sampleCount, 0)));
  fields.add(key::unpackedBytes, unpackedFileSize(header));
  const auto& bytes = header.wavHeader.bytes;
  // These describe the WAV header kept inside the packed file, and are left out when it cannot be
  // parsed.
  if (const auto format = wavHeaderFormat(bytes.data(), bytes.size())) {
    fields.add(key::sourceRate, format->sampleRate);
    fields.add(key::sourceBits, std::int64_t{format->bitsPerSample});
    fields.add(key::sourceChannels, std::int64_t{format->channels});
  }
}

// What the footer says of the source, and what the check found.
void addCheckFields(InfoFields& fields, const IntegrityReport& report) {
  // With no usable footer the source fields are skipped, but the checksum word below is still
  // added. Each part of a footer is optional by itself.
  if (const PackedFooter* footer = usableFooter(report)) {
    if (footer->source) {
      const SourceFormat& source = *footer->source;
      fields.add(key::original, sourcePhrase(source));
      fields.add(key::originalRate, std::int64_t{source.sampleRate});
      fields.add(key::originalBits, std::int64_t{source.bitsPerSample});
      fields.add(key::originalCoding, codingName(source.encoding));
      fields.add(key::originalChannels, std::int64_t{source.channels});
      fields.add(key::channelTaken, std::int64_t{source.channelTaken});
      fields.add(key::originalConverted, std::int64_t{source.converted ? 1 : 0});
    }
    if (footer->band) {
      fields.add(key::bandLowHz, std::int64_t{footer->band->lowHz});
      fields.add(key::bandHighHz, std::int64_t{footer->band->highHz});
    }
    if (footer->sourceName) fields.add(key::sourceName, *footer->sourceName);
    if (footer->sourceTime) fields.add(key::sourceModified, footer->sourceTime->seconds);
  }
  fields.add(key::checksum, checkWord(report));
  if (report.verdict == Integrity::truncated) {
    fields.add(key::endsAtByte, static_cast<std::int64_t>(report.dataEnd));
    // The full size follows from the header, so a file cut inside its header gets no expected
    // size.
    if (report.layout.header == ClassicLayout::Header::complete) {
      fields.add(key::expectedBytes, report.layout.expectedSize);
    }
    fields.add(key::readableSamples, report.readableSamples);
    fields.add(key::readableSeconds, secondsOf(report.readableSamples));
  }
  if (report.verdict == Integrity::footerDamaged) {
    fields.add(key::footerProblem, footerProblemPhrase(report.footerProblem));
  }
}

// What the survey found past the spectra: the band, and the decision.
// `footerSize`: what pack adds behind the classic bytes.
void addSurveyFields(InfoFields& fields, const Surveyed& s, std::int64_t footerSize) {
  const SurveyReport& r = s.report;
  const Verdict verdict = judge(s);
  if (s.spectraMade()) {
    fields.add(key::maxStep, std::int64_t{r.maxStep});
    // Without a signal there is no band to show, though the largest step is still known.
    if (s.outcome != SurveyOutcome::noSignal) {
      const SurveyResult& b = r.band;
      fields.add(key::passbandLowHz, surveyHz(b.passbandLowBin));
      fields.add(key::passbandHighHz, surveyHz(b.passbandHighBin));
      fields.add(key::peakHz, surveyHz(b.peakBin));
      fields.add(key::rmsHz, surveyHz(b.rmsBin));
      fields.add(key::bandwidthPercent, std::int64_t{b.bandwidthPercent});
    }
    if (s.outcome == SurveyOutcome::strongSignalOutside) {
      fields.add(key::crossingHz, surveyHz(r.crossingBin));
    }
  }
  // A refusal carries no usable plan, so the fields drawn from one are left out and the reason
  // stands in their place.
  if (!verdict.packable) {
    fields.add(key::decision, say(Say::decisionRefused));
    fields.add(key::reason, verdict.refusal);
    return;
  }
  const PackPlan& plan = verdict.plan;
  fields.add(key::decision, say(plan.narrowBand ? Say::modeNarrow : Say::modeWide));
  if (plan.narrowBand) fields.add(key::centerHz, surveyHz(plan.centerBin));
  fields.add(key::factor, std::int64_t{storedFactor(plan)});
  fields.add(key::packedBytes, packedFileSize(plan, r.sampleCount) + footerSize);
  double low = 0.0, high = 0.0;
  // Fills low and high by reference, so it must run before the found signals are compared with
  // them.
  keptBand(plan.narrowBand, plan.centerBin, plan.packFactor, low, high);
  const auto dropped = droppedSignals(findSignals(r), low, high);
  if (!dropped.empty()) fields.add(key::dropped, JsonValue{droppedJson(dropped), droppedText(dropped)});
}

// A packed file's fields; `verdict` is the failure to report once they are shown, when
// the check found damage (or no checksum where one is required).
FileReport infoPacked(const FileRun& run, const std::string& name, const std::string& path,
                      InfoFields& fields, SurveyPicture* picture,
                      std::optional<FileReport>& verdict) {
  OpenedPacked opened = openPacked(run, name, path);
  if (!opened.problem.empty()) return failed(opened.problem);
  // The check gets the path, not the opened stream, which stays where openPacked left it for the
  // unpacker.
  const CheckedPacked checked = checkPacked(run, name, path);
  if (!checked.problem.empty()) return failed(checked.problem);
  if (picture) {
    if (FileReport r = pictureOfPacked(run, name, opened, *picture);
        r.outcome != FileOutcome::done) {
      return r;
    }
  }
  addPackedFields(fields, name, opened.header);
  addCheckFields(fields, checked.report);
  if (isDamaged(checked.report)) {
    // The function still returns done, so infoOne goes on to show the fields before it reports
    // this failure.
    verdict = failed(checkPhrase(checked.report));
  } else if (run.inv.requireChecksum && checked.report.verdict == Integrity::noChecksum) {
    verdict = failed(say(Say::checksumRequired));
  }
  return done();
}

FileReport infoRecording(const FileRun& run, const std::string& name, const std::string& path,
                         InfoFields& fields, SurveyPicture* picture) {
  OpenedRecording opened = openRecording(run, name, path);
  if (!opened.problem.empty()) return failed(opened.problem);
  // With a band given, infoBand takes over the opened recording and the survey below does not run.
  if (run.inv.band) return infoBand(run, name, opened, *run.inv.band, fields, picture);
  ProgressLine progress(run.err, name, run.terminal.progress, picture);
  progress.expect(expectedSamples(run.files.sizeOf(path), opened.conversion));
  const Surveyed s = survey(opened.stream, progress, run.twiddles, run.kernels, surveyJobs(run.inv));
  // A failure's line goes to the same error output, so the progress line is wiped first.
  progress.clear();
  if (s.readFailed) return failed(readFailureText(opened, name));
  if (picture) describe(*picture, name, s, judge(s));
  addRecordingFields(fields, name, opened.conversion, s.report.sampleCount);
  // The size pack writes: the classic bytes, then the footer it would give them.
  const auto footerSize = static_cast<std::int64_t>(
      encodeFooter(packFooter(run, name, opened.conversion, s.report.band)).size());
  addSurveyFields(fields, s, footerSize);
  return done();
}

}  // namespace

FileReport infoOne(const FileRun& run, const std::string& name) {
  InfoFields fields;
  std::unique_ptr<SurveyPicture> picture;
  // Stays null when no plot was asked for, which the functions below take as no picture wanted.
  if (!run.inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  std::string why;
  const std::string path = openName(run, name, why);
  if (path.empty()) return failed(why);
  // With raw set, even a packed file is surveyed as a recording.
  const bool packed = !run.inv.raw && isPackedFile(run, name, path);
  if (run.inv.band && packed) return failed(say(Say::bandOfPacked));
  std::optional<FileReport> verdict;
  FileReport report = packed ? infoPacked(run, name, path, fields, picture.get(), verdict)
                             : infoRecording(run, name, path, fields, picture.get());
  // printed is still false here, so under JSON the caller writes a failureJson object for this
  // file.
  if (report.outcome != FileOutcome::done) return report;
  if (picture) {
    // Drawn before anything is printed, so a failed drawing yields one failure and not a report
    // followed by an error.
    if (std::string drawn = draw(*picture, run.inv.plot); !drawn.empty()) return failed(drawn);
  }
  if (verdict) {
    // The object of a file that fails its check says so too, in the fields of a failure.
    fields.add(key::error, verdict->line);
    fields.add(key::status, std::int64_t{exitFailed});
  }
  FileReport ending = verdict ? *verdict : done();
  // Quiet drops the report but not the verdict, so a damaged file still sets the exit status.
  if (run.inv.quiet) return ending;
  run.out << (run.inv.json ? renderJson(fields) : renderText(fields)) << '\n' << std::flush;
  // Keeps runCommandLine from writing a second object for a file whose verdict is a failure.
  ending.printed = true;
  return ending;
}

// Uses the same keys and renderer as a full report; status is 2 for a failed file and 1 for a
// refused or salvaged one.
std::string failureJson(const std::string& name, const std::string& why, int status) {
  InfoFields fields;
  fields.add(key::file, name);
  fields.add(key::error, why);
  fields.add(key::status, std::int64_t{status});
  return renderJson(fields);
}

}  // namespace quillo::cli
