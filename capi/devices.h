#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capi/quillo.h"
#include "io/byte_stream.h"

namespace quillo::capi {

// The devices the library's calls read and write through. None of them owns what it
// reads or writes, and none closes a file descriptor.

// Bytes in memory, read in place: `prefix` (may be empty) and then `data`.
std::unique_ptr<ByteDevice> memoryReader(const std::uint8_t* prefix, std::size_t prefixSize,
                                         const std::uint8_t* data, std::size_t size);

// A caller's callbacks. A read that claims more bytes than were asked for, a write that
// claims none or more than it was given, and every read after a failed rewind are
// failures.
std::unique_ptr<ByteDevice> callbackReader(const quillo_reader& reader);
std::unique_ptr<ByteDevice> callbackWriter(const quillo_writer& writer);

// An open file descriptor, from where it stands; a rewind seeks back to that place.
std::unique_ptr<ByteDevice> descriptorReader(int fd);
std::unique_ptr<ByteDevice> descriptorWriter(int fd);

// `capacity` bytes at `out`; a write past them fails. `used` counts what was written.
std::unique_ptr<ByteDevice> bufferWriter(std::uint8_t* out, std::size_t capacity,
                                         std::size_t& used);

// Passes every write on to `inner` and keeps the CRC-32 of the bytes it took in `crc`.
std::unique_ptr<ByteDevice> checksummingWriter(std::unique_ptr<ByteDevice> inner,
                                               std::uint32_t& crc);

// Appends to a vector. When memory runs out the write fails and `exhausted` is set: a
// device never throws, since a stream flushes it on its way out too, where an exception
// would end the process.
std::unique_ptr<ByteDevice> vectorWriter(std::vector<std::uint8_t>& bytes, bool& exhausted);

}  // namespace quillo::capi
