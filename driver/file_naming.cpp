/*
 * Cuts the typed name down to the stem that both file names share.
 */
#include "driver/file_naming.h"

namespace quillo {

std::int32_t findStemLength(std::string_view typedName) {
  std::string_view scanned = typedName.substr(0, typedNameLength);
  std::size_t at = scanned.find_first_of(". ");
  // "TEST.WAV" has its dot at index 4, so this gives 5, and makeFileStem keeps 5 - 1 characters:
  // "TEST.".
  return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at) + 1;
}

std::string makeFileStem(std::string_view typedName, std::int32_t stemLength) {
  // Needs a stemLength of at least 1; runSteps stops on 0 before calling.
  std::string stem(typedName.substr(0, static_cast<std::size_t>(stemLength) - 1));
  stem += '.';
  return stem;
}

}  // namespace quillo
