#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "kernels/kernel_table.h"
#include "analysis/recording_survey.h"
#include "analysis/spectrum_survey.h"
#include "audio/audio_format.h"
#include "cli/arguments.h"
#include "io/byte_stream.h"
#include "pack/packed_writer.h"
#include "plot/survey_picture.h"

namespace quillo::cli {

// The progress line on a terminal: drawn over itself, and wiped when the file is done.
// With a picture to draw, the block spectra go into its waterfall as they come.
class ProgressLine : public SurveyEvents {
 public:
  ProgressLine(std::ostream& err, const std::string& name, bool shown,
               SurveyPicture* picture = nullptr)
      : err_(err), name_(name), shown_(shown), picture_(picture) {}
  ~ProgressLine() override { clear(); }
  void progress(std::int32_t sampleCount) override;
  void blockPowers(const float* power) override;
  void clear();
  // The length the recording is expected to have, in samples at 8000 Hz (0: unknown):
  // the line then shows the percent done and the time left.
  void expect(std::int64_t samples) { expected_ = samples; }

 private:
  std::ostream& err_;
  const std::string& name_;
  bool shown_;
  SurveyPicture* picture_;
  bool drawn_ = false;
  std::int64_t expected_ = 0;
  std::int64_t lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string last_;
};

// The samples at 8000 Hz a recording is expected to hold, from its size and its format
// (0 when that cannot be told, as for a compressed format).
std::int64_t expectedSamples(std::int64_t fileSize, const std::optional<Conversion>& conversion);

// The progress line while a result is written: the bytes so far of those expected, the
// percent done and the time left; wiped when it goes or is cleared.
class WritingLine {
 public:
  WritingLine(std::ostream& err, const std::string& name, bool shown, std::int64_t expected)
      : err_(err), name_(name), shown_(shown), expected_(expected) {}
  ~WritingLine() { clear(); }
  WritingLine(const WritingLine&) = delete;
  WritingLine& operator=(const WritingLine&) = delete;
  void wrote(std::int64_t bytes);
  void clear();
  // The size the result is expected to have (0: unknown, and nothing is shown).
  void expect(std::int64_t bytes) { expected_ = bytes; }

 private:
  std::ostream& err_;
  const std::string& name_;
  bool shown_;
  std::int64_t expected_;
  bool drawn_ = false;
  std::int64_t lastPercent_ = -1;
  std::string last_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A survey of the recording behind a stream, the header read first.
using Surveyed = RecordingSurvey;

// Surveys on `jobs` threads: every count gives the same report and the same events.
Surveyed survey(ByteStream& source, SurveyEvents& events, const TwiddleTable& twiddles,
                const Kernels& kernels, std::int32_t jobs = 1);

// The threads an invocation surveys on: its --jobs, else the processors available (at
// most maxJobs).
std::int32_t surveyJobs(const Invocation& inv);

// What packing would do with a surveyed recording: a plan, or why not.
struct Verdict {
  bool packable = false;
  PackPlan plan;
  std::string refusal;
};

Verdict judge(const Surveyed& s);

// A plan as the lines say it: "narrow band at 710 Hz, factor 32" or "wide band, factor 2"
// (factors 3 and 4 are stored at 2).
std::string planText(const PackPlan& plan);
// The factor a plan stores.
std::int32_t storedFactor(const PackPlan& plan);

// The picture's fields from the survey; the waterfall was filled while it read.
void describe(SurveyPicture& picture, const std::string& name, const Surveyed& s,
              const Verdict& v);
// Draws the picture; empty, or the line that says why it could not be drawn.
std::string draw(const SurveyPicture& picture, const std::string& path);

}  // namespace quillo::cli
