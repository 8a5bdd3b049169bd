#pragma once

// What the library's source files share: the guard every call runs in, the checks and
// copies of the caller's structs, and the calls of quillo.cpp that the push objects
// (push.cpp) run over devices of their own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "capi/quillo.h"
#include "io/byte_stream.h"
#include "io/io_failure.h"

namespace quillo::capi {

// Runs one call, so that nothing thrown below leaves the library.
template <class Call>
quillo_status guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return QUILLO_E_NO_MEMORY;
  } catch (const IoLayerFailure&) {
    // Every unchecked read is caught where it can happen; one that is not is still a read.
    return QUILLO_E_READ;
  } catch (...) {
    return QUILLO_E_INTERNAL;
  }
}

// The size of a struct as the first version of this interface knew it: a caller built
// against that version passes it, and is served as far as it reaches.
template <class Struct>
constexpr std::size_t firstSize();
template <>
constexpr std::size_t firstSize<quillo_survey_result>() {
  return offsetof(quillo_survey_result, has_band);
}
template <>
constexpr std::size_t firstSize<quillo_survey_options>() {
  return offsetof(quillo_survey_options, has_band);
}
template <>
constexpr std::size_t firstSize<quillo_pack_options>() {
  return offsetof(quillo_pack_options, has_band);
}
template <>
constexpr std::size_t firstSize<quillo_push_options>() {
  return offsetof(quillo_push_options, has_band);
}
template <>
constexpr std::size_t firstSize<quillo_header>() {
  return sizeof(quillo_header);
}
template <>
constexpr std::size_t firstSize<quillo_check_result>() {
  return sizeof(quillo_check_result);
}

// A caller's struct of at least the size the first version knew, given its leading size.
template <class Struct>
bool sized(const Struct* s) {
  return s != nullptr && s->size >= firstSize<Struct>();
}

// A caller's options as this version knows them: the members its size covers, and the
// defaults (zeros) for the later ones it does not know.
template <class Struct>
Struct optionsOf(const Struct& given) {
  Struct known{};
  std::memcpy(&known, &given, std::min(given.size, sizeof(Struct)));
  known.size = sizeof(Struct);
  return known;
}

// Copies what this version fills into the caller's struct, as far as its size reaches,
// leaving its size as it was and anything beyond this version's members untouched.
template <class Struct>
void deliver(const Struct& filled, Struct* out) {
  if (!out) return;
  const std::size_t size = out->size;
  std::memcpy(out, &filled, std::min(size, sizeof(Struct)));
  out->size = size;
}

// The survey of the recording that `recording` gives from its first byte, as
// quillo_survey_reader makes it (`result` sized by the caller).
quillo_status surveyDevices(std::unique_ptr<ByteDevice> recording,
                            const quillo_survey_options* options, quillo_survey_result* result);

// Packing, as quillo_pack_stream: `recording` must rewind once, `packed` takes the packed
// file; `options` checked by the caller.
quillo_status packDevices(std::unique_ptr<ByteDevice> recording, std::unique_ptr<ByteDevice> packed,
                          const quillo_pack_options* options, quillo_survey_result* result);

// Unpacking, as quillo_unpack_stream. Where `opened` is not null, it is set to the stream
// the rebuilt bytes are buffered in once that exists, valid until the call returns: it may
// be flushed from inside a read of `packed`.
// A push object's options (as optionsOf gives them) that the work can take.
bool validPushOptions(const quillo_push_options& options);

quillo_status unpackDevices(std::unique_ptr<ByteDevice> packed, std::unique_ptr<ByteDevice> rebuilt,
                            std::int32_t shiftHz, quillo_header* header, ByteStream** opened);

}  // namespace quillo::capi
