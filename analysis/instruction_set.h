#pragma once

namespace quillo {

// The instruction sets that the hot loops (the transform, the survey's work per block,
// the two packers) are built for. Every variant gives the same bits: each product and
// sum is formed in double and rounded to float where the plain algorithm stores it,
// and a vector lane rounds exactly as a scalar does. They differ only in speed.
enum class InstructionSet { baseline, avx2 };

inline constexpr InstructionSet allInstructionSets[] = {InstructionSet::baseline,
                                                        InstructionSet::avx2};

inline const char* instructionSetName(InstructionSet set) {
  return set == InstructionSet::avx2 ? "avx2" : "baseline";
}

inline bool canRun(InstructionSet set) {
  if (set == InstructionSet::baseline) return true;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

namespace detail {
inline InstructionSet& chosenInstructionSet() {
  static InstructionSet chosen =
      canRun(InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::baseline;
  return chosen;
}
}  // namespace detail

// The variant in use: the best one this machine can run, unless a test or benchmark
// chose another.
inline InstructionSet activeInstructionSet() { return detail::chosenInstructionSet(); }

// Makes every hot loop use `set` from now on; false (and nothing changed) when this
// machine cannot run it.
inline bool useInstructionSet(InstructionSet set) {
  if (!canRun(set)) return false;
  detail::chosenInstructionSet() = set;
  return true;
}

// Uses `set`, where this machine can run it, for as long as it lives, and then the set
// used before; for tests and benchmarks that step through the variants.
class ScopedInstructionSet {
 public:
  explicit ScopedInstructionSet(InstructionSet set)
      : before_(activeInstructionSet()), chosen_(useInstructionSet(set)) {}
  ~ScopedInstructionSet() { useInstructionSet(before_); }
  ScopedInstructionSet(const ScopedInstructionSet&) = delete;
  ScopedInstructionSet& operator=(const ScopedInstructionSet&) = delete;
  // False when this machine cannot run the set: nothing was changed.
  bool chosen() const { return chosen_; }

 private:
  InstructionSet before_;
  bool chosen_;
};

// Compiles one function for AVX2; it is only called after canRun(InstructionSet::avx2).
#define QUILLO_TARGET_AVX2 __attribute__((target("avx2")))
// The same for the small helpers of such functions, always inlined into them.
#define QUILLO_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

}  // namespace quillo
