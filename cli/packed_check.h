#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/file_run.h"
#include "format/integrity.h"
#include "io/byte_stream.h"

namespace quillo::cli {

// The integrity check of a packed file, read from its start to its end: `problem` says
// why it could not be read (and the report is then not to be used).
struct CheckedPacked {
  IntegrityReport report;
  std::string problem;
};

// `name` is the FILE as given, `path` what it is opened by (see openName).
CheckedPacked checkPacked(const FileRun& run, const std::string& name, const std::string& path);

// True for what unpack refuses without --salvage: truncated, a changed byte, a damaged
// footer, a header with no layout.
bool isDamaged(const IntegrityReport& report);

// The check's verdict as a phrase: "checksum ok", "no checksum (...)", "truncated: ...".
std::string checkPhrase(const IntegrityReport& report);
// The one word or two info's JSON gives it: "ok", "none", "truncated", ...
std::string checkWord(const IntegrityReport& report);
// What kind of damage, for the salvage line: "truncated", "checksum mismatch", ...
std::string damageWord(const IntegrityReport& report);
// Why the footer is damaged.
std::string footerProblemPhrase(FooterProblem problem);

// The footer whose fields can be used: one read whole, its own CRC holding, whether or
// not the bytes before it still match theirs. Null when there is none.
const PackedFooter* usableFooter(const IntegrityReport& report);

// The first `limit` bytes of another device: a reader that must not read on into a
// footer stops where the classic part ends.
class LimitedDevice final : public ByteDevice {
 public:
  LimitedDevice(std::unique_ptr<ByteDevice> device, std::uint64_t limit)
      : device_(std::move(device)), left_(limit), limit_(limit) {}
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  bool rewind() override;
  bool close() override { return device_->close(); }

 private:
  std::unique_ptr<ByteDevice> device_;
  std::uint64_t left_;
  std::uint64_t limit_;
};

}  // namespace quillo::cli
