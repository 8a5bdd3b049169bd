#pragma once

#include <array>
#include <cstdint>

#include "format/sampling.h"

namespace quillo {

// The angle step: the 32-bit float nearest to 2 pi / 1024.
inline constexpr float twiddleStep = 0.0061359233f;

// The sine and cosine of (n - 1) times the step, for table entries n = 1 ... 1024,
// held here at index n - 1: the same bits on every machine, whatever its sin and cos.
// Built once per run; the transform also keeps its precomputed bit-reversal permutation
// and per-stage rotation factors beside the tables.
struct TwiddleTable {
  std::array<float, fftLength> sine{};
  std::array<float, fftLength> cosine{};

  // For each group of four positions 4i ... 4i + 3 (0-based) after the bit-reversal
  // permutation, the position its first value comes from: 4i with its 10 bits reversed.
  std::array<std::uint16_t, fftLength / 4> quadSources{};
  // Rotation factors of stages 3 to 10, stage after stage: for the stage of half-span h,
  // h entries m = 0 ... h - 1, taken from exactly the table entries the transform names.
  std::array<double, 1020> stageCos{};
  std::array<double, 1020> stageMinusSin{};
};

// The sine and cosine entries, checked in as exact constants (twiddle_values.cpp,
// written by make_twiddles from computeTwiddleEntries in twiddle_formula.h).
extern const std::array<float, fftLength> twiddleSines;
extern const std::array<float, fftLength> twiddleCosines;

void buildTwiddleTable(TwiddleTable& table);
// A table built: what the owner of a run makes once and hands on as a const reference.
TwiddleTable builtTwiddleTable();

}  // namespace quillo
