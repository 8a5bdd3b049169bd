// The push interface: bytes fed as they arrive, the work done at quillo_push_finish.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "capi/calls.h"
#include "capi/devices.h"
#include "capi/quillo.h"
#include "format/sampling.h"

namespace quillo::capi {

struct Push {
  int kind = 0;
  quillo_push_options options{};
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::size_t taken = 0;
  bool finished = false;
  quillo_status status = QUILLO_OK;
  bool haveSurvey = false;
  quillo_survey_result survey{};
  bool haveHeader = false;
  quillo_header header{};
};

namespace {

bool validPackFlags(std::uint32_t flags) { return (flags & ~QUILLO_PACK_FOOTER) == 0; }

std::uint64_t defaultLimit(int kind) {
  const std::uint64_t limit = kind == QUILLO_PUSH_UNPACK
                                  ? std::uint64_t{1} << 32
                                  : std::uint64_t{wavHeaderSize} + (std::uint64_t{1} << 31);
  return std::min<std::uint64_t>(limit, std::vector<std::uint8_t>().max_size());
}

quillo_status runPush(Push& p) {
  const std::uint8_t* data = p.input.data();
  const std::size_t size = p.input.size();
  if (p.kind == QUILLO_PUSH_SURVEY) {
    quillo_survey_result result{};
    result.size = sizeof result;
    const quillo_status status =
        surveyDevices(memoryReader(nullptr, 0, data, size), nullptr, &result);
    p.haveSurvey = status == QUILLO_OK;
    p.survey = result;
    return status;
  }
  bool exhausted = false;
  if (p.kind == QUILLO_PUSH_PACK) {
    p.survey.size = sizeof p.survey;
    p.survey.decision = -1;  // not surveyed yet
    quillo_pack_options options{};
    options.size = sizeof options;
    options.flags = p.options.pack_flags;
    quillo_status status = packDevices(memoryReader(nullptr, 0, data, size),
                                       vectorWriter(p.output, exhausted), &options, &p.survey);
    if (status == QUILLO_E_WRITE && exhausted) status = QUILLO_E_NO_MEMORY;
    p.haveSurvey = p.survey.decision != -1;
    if (status != QUILLO_OK) p.output.clear();
    return status;
  }
  p.header.size = sizeof p.header;
  quillo_status status = unpackDevices(memoryReader(nullptr, 0, data, size),
                                       vectorWriter(p.output, exhausted), p.options.shift_hz,
                                       &p.header, nullptr);
  if (status == QUILLO_E_WRITE && exhausted) status = QUILLO_E_NO_MEMORY;
  p.haveHeader = true;
  if (status != QUILLO_OK) p.output.clear();
  return status;
}

}  // namespace

}  // namespace quillo::capi

using quillo::capi::guarded;
using quillo::capi::sized;

struct quillo_push : quillo::capi::Push {};

extern "C" {

quillo_status quillo_push_new(int kind, const quillo_push_options* options, quillo_push** push) {
  if (!push) return QUILLO_E_ARGUMENT;
  *push = nullptr;
  if (kind != QUILLO_PUSH_SURVEY && kind != QUILLO_PUSH_PACK && kind != QUILLO_PUSH_UNPACK) {
    return QUILLO_E_ARGUMENT;
  }
  if (options && (!sized(options) || !quillo::capi::validPackFlags(options->pack_flags))) {
    return QUILLO_E_ARGUMENT;
  }
  return guarded([&] {
    auto made = std::make_unique<quillo_push>();
    made->kind = kind;
    if (options) made->options = *options;
    made->options.size = sizeof made->options;
    const std::uint64_t most = quillo::capi::defaultLimit(kind);
    if (made->options.max_input == 0 || made->options.max_input > most) {
      made->options.max_input = most;
    }
    *push = made.release();
    return QUILLO_OK;
  });
}

quillo_status quillo_push_feed(quillo_push* push, const uint8_t* data, size_t size) {
  if (!push || (!data && size > 0)) return QUILLO_E_ARGUMENT;
  if (push->finished) return QUILLO_E_STATE;
  if (size > push->options.max_input - push->input.size()) return QUILLO_E_TOO_LARGE;
  return guarded([&] {
    push->input.insert(push->input.end(), data, data + size);
    return QUILLO_OK;
  });
}

quillo_status quillo_push_finish(quillo_push* push) {
  if (!push) return QUILLO_E_ARGUMENT;
  if (push->finished) return push->status;
  push->finished = true;
  push->status = guarded([&] { return quillo::capi::runPush(*push); });
  // The input is not needed any more.
  std::vector<std::uint8_t>().swap(push->input);
  return push->status;
}

size_t quillo_push_available(const quillo_push* push) {
  return push ? push->output.size() - push->taken : 0;
}

quillo_status quillo_push_take(quillo_push* push, uint8_t* out, size_t capacity, size_t* taken) {
  if (!push || !taken || (!out && capacity > 0)) return QUILLO_E_ARGUMENT;
  const std::size_t n = std::min(capacity, push->output.size() - push->taken);
  if (n > 0) std::memcpy(out, push->output.data() + push->taken, n);
  push->taken += n;
  *taken = n;
  return QUILLO_OK;
}

quillo_status quillo_push_survey_result(const quillo_push* push, quillo_survey_result* result) {
  if (!push || !sized(result)) return QUILLO_E_ARGUMENT;
  if (!push->haveSurvey) return QUILLO_E_STATE;
  quillo::capi::deliver(push->survey, result);
  return QUILLO_OK;
}

quillo_status quillo_push_header(const quillo_push* push, quillo_header* header) {
  if (!push || !sized(header)) return QUILLO_E_ARGUMENT;
  if (!push->haveHeader) return QUILLO_E_STATE;
  quillo::capi::deliver(push->header, header);
  return QUILLO_OK;
}

void quillo_push_free(quillo_push* push) { delete push; }

}  // extern "C"
