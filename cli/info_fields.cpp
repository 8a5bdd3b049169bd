/*
 * Turns the list of fields found for one file into its report, as one JSON object or as lines of
 * text. JSON walks the list in the order of the adds, so that order is its output order. Text
 * looks fields up by key instead, and the value of the kind field picks the packed or the
 * recording wording. An optional part is shown when its key is present; a required field that is
 * absent throws, so whoever fills the list must add whole groups together.
 */
#include "cli/info_fields.h"

#include <algorithm>
#include <stdexcept>

#include "cli/cli_messages.h"
#include "cli/shown_text.h"
#include "cli/json_writer.h"
#include "format/sampling.h"

namespace quillo::cli {

namespace {

// A field asked for that is not there, or not of that kind, is a fault of this program.
template <typename T>
const T& valueOf(const InfoField* field) {
  // The reference returned points into the field list itself, so it holds only until the next add,
  // which may move the fields.
  if (field == nullptr || !std::holds_alternative<T>(field->value)) {
    throw std::logic_error("info field missing");
  }
  return std::get<T>(field->value);
}

std::string line(Say entry, std::initializer_list<Item> items) {
  return say(Say::infoIndent) + say(entry, items);
}

std::string oneDecimal(double seconds) { return durationText(seconds); }

// What the footer holds, and the check's verdict.
std::string footerText(const InfoFields& f) {
  std::string text;
  if (f.has(key::original)) text += line(Say::sourceLine, {f.text(key::original)});
  // The low edge stands for the pair: where it is present the high edge is read unchecked, and its
  // absence would throw.
  if (f.has(key::bandLowHz)) {
    text += line(Say::bandKeptLine, {f.integer(key::bandLowHz), f.integer(key::bandHighHz)});
  }
  if (f.has(key::sourceName)) {
    text += line(Say::packedFromLine, {f.text(key::sourceName)});
  }
  if (f.has(key::sourceModified)) {
    text += line(Say::modifiedLine, {timeText(f.integer(key::sourceModified))});
  }
  // The verdict is recognised by comparing its text with the message table's, so it must be added
  // from the same Say entries. Any text that matches none of the four falls through to the damaged
  // footer line at the end.
  const std::string& check = f.text(key::checksum);
  if (check == sayText(Say::checkOk)) return text + line(Say::checksumOk, {});
  if (check == sayText(Say::checkNone)) return text + line(Say::noChecksum, {});
  if (check == sayText(Say::checkMismatch)) return text + line(Say::checksumMismatch, {});
  if (check == sayText(Say::checkTruncated)) {
    // The count comes from the file's header and may be negative, so it is raised to 0 before it
    // is told as a length of time.
    const std::int64_t count = std::max<std::int64_t>(f.integer(key::samples), 0);
    // Without an expected size the file ended inside its header, and only the place where it ends
    // can be told.
    if (!f.has(key::expectedBytes)) return text + line(Say::truncatedHeader, {f.integer(key::endsAtByte)});
    return text + line(Say::truncatedBody, {f.integer(key::endsAtByte), f.integer(key::expectedBytes),
                                            secondsText(f.integer(key::readableSamples)),
                                            secondsText(count)});
  }
  return text + line(Say::footerDamaged, {f.has(key::footerProblem) ? f.text(key::footerProblem)
                                                                      : std::string(sayText(Say::notPackedLayout))});
}

std::string packedText(const InfoFields& f) {
  // The centre frequency is read only for a narrow band. A wide one need not have the field, and
  // reading it unasked would throw; 0 is passed in its place.
  const bool narrow = f.text(key::mode) == sayText(Say::modeNarrow);
  std::string text = say(Say::packedLine, {shownText(f.text(key::file)),
                                           planPhrase(narrow, narrow ? f.integer(key::centerHz) : 0,
                                                      f.integer(key::factor))});
  text += line(Say::packedSizeLine, {f.integer(key::samples), oneDecimal(f.seconds(key::seconds)),
                                     f.integer(key::unpackedBytes)});
  // The source rate answers for the bits and channels too: the three are there together or not at
  // all.
  if (!f.has(key::sourceRate)) {
    text += line(Say::noSourceHeader, {});
  } else {
    const std::int64_t channels = f.integer(key::sourceChannels);
    text += line(Say::sourceHeader, {f.integer(key::sourceRate), f.integer(key::sourceBits), channels,
                                     sayText(channels == 1 ? Say::oneChannel : Say::channels)});
  }
  return text + footerText(f);
}

std::string recordingText(const InfoFields& f) {
  // A converted recording is told at its own rate.
  std::string text =
      f.has(key::converted)
          ? say(Say::convertedRecordingLine,
                {shownText(f.text(key::file)), oneDecimal(f.seconds(key::seconds)),
                 f.integer(key::sourceRate), f.integer(key::samples), sampleRateHz})
          : say(Say::recordingLine, {shownText(f.text(key::file)), f.integer(key::samples),
                                     oneDecimal(f.seconds(key::seconds)), sampleRateHz});
  if (f.has(key::converted)) {
    text += line(Say::convertedFrom, {conversionPhrase(f.conversion(key::converted))});
  }
  if (f.has(key::maxStep)) text += line(Say::maxStepLine, {f.integer(key::maxStep)});
  // Here the band keys hold the band that was asked for, while in a packed file's text the same
  // keys hold the band that was kept.
  if (f.has(key::bandLowHz)) {
    text += line(Say::bandAsked, {f.integer(key::bandLowHz), f.integer(key::bandHighHz)});
    if (f.has(key::bandRmsSteps)) text += say(Say::bandRms, {f.text(key::bandRmsSteps)});
  }
  // This value carries two forms: its ready-made words go here, and its JSON array goes to
  // renderJson.
  if (const InfoField* dropped = f.find(key::dropped)) {
    text += say(Say::infoIndent) + std::get<JsonValue>(dropped->value).text;
  }
  if (f.has(key::passbandLowHz)) {
    text += line(Say::bandLine, {f.integer(key::passbandLowHz), f.integer(key::passbandHighHz),
                                 f.integer(key::peakHz), f.integer(key::rmsHz),
                                 f.integer(key::bandwidthPercent)});
  }
  // A refused recording returns before the plan is read, so it needs a reason but no factor,
  // centre or packed size. Any decision other than refused or narrow is worded as a plan that is
  // not narrow.
  const std::string& decision = f.text(key::decision);
  if (decision == sayText(Say::decisionRefused)) {
    return text + line(Say::refusedLine, {f.text(key::reason)});
  }
  const bool narrow = decision == sayText(Say::modeNarrow);
  const std::string plan =
      planPhrase(narrow, narrow ? f.integer(key::centerHz) : 0, f.integer(key::factor));
  return text + line(Say::packsAs, {plan, f.integer(key::packedBytes)});
}

}  // namespace

// A linear search that returns the first match: a key added twice would show its first value in
// the text, but appear twice in the JSON. The pointer, like the references above, lasts until the
// next add.
const InfoField* InfoFields::find(std::string_view key) const {
  for (const InfoField& field : fields_) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

std::int64_t InfoFields::integer(std::string_view key) const {
  return valueOf<std::int64_t>(find(key));
}
const std::string& InfoFields::text(std::string_view key) const {
  return valueOf<std::string>(find(key));
}
double InfoFields::seconds(std::string_view key) const { return valueOf<Seconds>(find(key)).value; }
const Conversion& InfoFields::conversion(std::string_view key) const {
  return valueOf<Conversion>(find(key));
}

std::string renderJson(const InfoFields& fields) {
  JsonObject object;
  for (const InfoField& field : fields.all()) {
    if (const auto* text = std::get_if<std::string>(&field.value)) {
      object.addString(field.key, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&field.value)) {
      object.addNumber(field.key, std::to_string(*integer));
    } else if (const auto* seconds = std::get_if<Seconds>(&field.value)) {
      object.addNumber(field.key, decimal(seconds->value, 3));
    } else if (const auto* raw = std::get_if<JsonValue>(&field.value)) {
      // An array is added through addNumber because that writes its argument unquoted; addString
      // would turn it into one string.
      object.addNumber(field.key, raw->json);
    } else {
      // The last branch takes whatever kind is left to be a Conversion. A new kind in the variant
      // needs its own branch, or std::get throws here at run time.
      object.addString(field.key, conversionLine(std::get<Conversion>(field.value)));
    }
  }
  return object.text();
}

std::string renderText(const InfoFields& fields) {
  return fields.text(key::kind) == sayText(Say::kindPacked) ? packedText(fields)
                                                             : recordingText(fields);
}

// Out of line, so that the vector's growth is compiled once, here.
void InfoFields::add(std::string_view key, std::string text) { fields_.push_back({key, std::move(text)}); }
// The key is kept as a view in all these overloads, so its characters must outlive the list.
void InfoFields::add(std::string_view key, std::int64_t value) { fields_.push_back({key, value}); }
void InfoFields::add(std::string_view key, Seconds value) { fields_.push_back({key, value}); }
void InfoFields::add(std::string_view key, const Conversion& value) { fields_.push_back({key, value}); }
void InfoFields::add(std::string_view key, JsonValue value) { fields_.push_back({key, std::move(value)}); }

void addRecordingFields(InfoFields& fields, const std::string& name,
                        const std::optional<Conversion>& conversion, std::int32_t sampleCount) {
  fields.add(key::file, name);
  fields.add(key::kind, say(Say::kindRecording));
  // An unconverted recording gets none of these four fields; the text takes the presence of the
  // last one as leave to read the source rate.
  if (conversion) {
    const AudioFormat& f = conversion->source;
    fields.add(key::sourceRate, f.sampleRate);
    fields.add(key::sourceBits, std::int64_t{f.bitsPerSample});
    fields.add(key::sourceChannels, std::int64_t{f.channels});
    fields.add(key::converted, *conversion);
  }
  fields.add(key::samples, std::int64_t{sampleCount});
  // The cast keeps the fraction: 12000 samples at 8000 Hz give 1.5 seconds.
  fields.add(key::seconds, Seconds{static_cast<double>(sampleCount) / sampleRateHz});
}

}  // namespace quillo::cli
