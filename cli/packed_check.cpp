/*
 * Puts the integrity check of a packed file into words for the command line, and can hold a reader
 * to the bytes before the footer. checkPacked yields a report, or a problem text when the file
 * could not be read; the phrase and word functions choose their text by the report's verdict.
 * LimitedDevice works apart from them, counting down the bytes it may still hand out.
 */
#include "cli/packed_check.h"

#include <algorithm>

#include "cli/cli_messages.h"

namespace quillo::cli {

// Only a failure to open or read sets `problem`. A damaged file leaves it empty and shows in the
// verdict, so `problem` has to be tested first.
CheckedPacked checkPacked(const FileRun& run, const std::string& name, const std::string& path) {
  CheckedPacked checked;
  auto device = run.files.openExisting(path);
  if (!device) {
    checked.problem = say(Say::cannotOpen, {run.files.lastError()});
    return checked;
  }
  ByteStream stream(std::move(device), name);
  checked.report = checkIntegrity(stream);
  if (checked.report.verdict == Integrity::readError) checked.problem = say(Say::readError, {name});
  return checked;
}

bool isDamaged(const IntegrityReport& report) {
  switch (report.verdict) {
    case Integrity::checksumOk:
    case Integrity::noChecksum:
      return false;
    default:
      return true;
  }
}

std::string footerProblemPhrase(FooterProblem problem) {
  switch (problem) {
    case FooterProblem::badLength: return say(Say::footerBadLength);
    case FooterProblem::badStart: return say(Say::footerBadStart);
    case FooterProblem::badChecksum: return say(Say::footerBadChecksum);
    case FooterProblem::badVersion: return say(Say::footerBadVersion);
    case FooterProblem::badField: return say(Say::footerBadField);
    case FooterProblem::noDataChecksum: return say(Say::footerNoDataChecksum);
    case FooterProblem::unterminated: return say(Say::footerUnterminated);
    case FooterProblem::misplaced: return say(Say::footerMisplaced);
    case FooterProblem::none: break;
  }
  return "";
}

std::string checkPhrase(const IntegrityReport& r) {
  switch (r.verdict) {
    case Integrity::checksumOk: return say(Say::checksumOk);
    case Integrity::noChecksum: return say(Say::noChecksum);
    case Integrity::truncated:
      if (r.layout.header != ClassicLayout::Header::complete) {
        return say(Say::truncatedHeader, {r.dataEnd});
      }
      // The sample count comes from the layout and may be negative: -5 is shown as a length of 0.
      return say(Say::truncatedBody,
                 {r.dataEnd, r.layout.expectedSize, secondsText(r.readableSamples),
                  secondsText(std::max(r.layout.sampleCount, 0))});
    case Integrity::checksumMismatch: return say(Say::checksumMismatch);
    case Integrity::footerDamaged: return say(Say::footerDamaged, {footerProblemPhrase(r.footerProblem)});
    case Integrity::notPacked: return say(Say::notPackedLayout);
    case Integrity::readError: break;
  }
  return "";
}

std::string checkWord(const IntegrityReport& r) {
  switch (r.verdict) {
    case Integrity::checksumOk: return say(Say::checkOk);
    case Integrity::noChecksum: return say(Say::checkNone);
    case Integrity::truncated: return say(Say::checkTruncated);
    case Integrity::checksumMismatch: return say(Say::checkMismatch);
    default: return say(Say::checkFooterDamaged);
  }
}

std::string damageWord(const IntegrityReport& r) {
  switch (r.verdict) {
    case Integrity::truncated: return say(Say::damageTruncated);
    case Integrity::checksumMismatch: return say(Say::damageMismatch);
    default: return say(Say::damageFooter);
  }
}

// The pointer leads into `report` itself, so it holds only while that report lives and its footer
// is not replaced.
const PackedFooter* usableFooter(const IntegrityReport& report) {
  return report.footer ? &*report.footer : nullptr;
}

std::int64_t LimitedDevice::readSome(std::uint8_t* dst, std::size_t size) {
  if (left_ == 0) return 0;
  // With 1000 bytes left, a read of 4096 asks the device for 1000; if it gives 600, 400 stay for
  // the next read. A failed read takes nothing off.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
  const std::int64_t got = device_->readSome(dst, n);
  if (got > 0) left_ -= static_cast<std::uint64_t>(got);
  return got;
}

bool LimitedDevice::rewind() {
  // The count is restored only once the device has gone back; over a device that had not moved, a
  // full count would let reads run past the limit.
  if (!device_->rewind()) return false;
  left_ = limit_;
  return true;
}

}  // namespace quillo::cli
