#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillo {

inline constexpr std::int32_t typedNameLength = 79;

// The position (from 1) of the first dot or blank among the 79 characters of a typed
// name, or 0 when there is none.
std::int32_t findStemLength(std::string_view typedName);

// The typed text before its first dot or blank, followed by a dot. The file names are
// this stem followed by "WAV" or "QLO"; what was typed after the dot plays no part.
// Names whose dot or blank stands near the end of the 79 characters come out whole too.
std::string makeFileStem(std::string_view typedName, std::int32_t stemLength);

}  // namespace quillo
