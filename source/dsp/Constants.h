#pragma once

#include <array>

// Fixed figures of Quorvel's design, shared by the engine, the processor and the editor.
namespace qv
{
inline constexpr int kCurvePoints = 128;     // points of one drawn repeat curve
inline constexpr int kPitchSteps = 64;       // drawn pitch steps per channel (one per repeat)
inline constexpr int kMaxRepeats = 64;       // repeats per channel
inline constexpr int kMaxTaps = 128;         // repeats in one plan (both channels)
inline constexpr int kMinSemitones = -24;
inline constexpr int kMaxSemitones = 24;
inline constexpr int kNumTranspositions = kMaxSemitones - kMinSemitones + 1;  // one shifter each

inline constexpr double kMaxTrainMs = 20000.0;  // the last repeat never lies later than this
inline constexpr double kMinDelayMs = 1.0;
inline constexpr double kMaxDelayMs = 8000.0;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

inline constexpr double kDefaultBpm = 120.0;
inline constexpr double kDefaultSampleRate = 48000.0;

// Transitions: how long a change takes instead of stepping the output at a block edge.
inline constexpr double kControlRampSeconds = 0.02;  // mix, color, width, duck
inline constexpr double kSwitchFadeSeconds = 0.005;  // repeats out and back in around a switch
inline constexpr double kBypassFadeSeconds = 0.015;  // into and out of the host's bypass
inline constexpr int kColorStepSamples = 32;          // the colour's steps while it moves
// The lines count as silent once nothing above this level went in for the longest repeat's
// delay plus this margin (pitch-shifter latency and run-out, filter ringing).
inline constexpr float kQuietLevel = 1.0e-5f;  // -100 dBFS
inline constexpr double kQuietMarginSeconds = 0.5;

// Beats per division "1/64" … "1/1" (a beat is a quarter note).
inline constexpr std::array<double, 7> kDivisionBeats { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
// Factors for "Straight", "Dotted", "Triplet".
inline constexpr std::array<double, 3> kTimingMult { 1.0, 1.5, 2.0 / 3.0 };
// Milliseconds of the spread choices "0", "1", "2".
inline constexpr std::array<double, 3> kSpreadMs { 0.0, 10.0, 20.0 };

// The latest a repeat can sound: the last right repeat of a 20 s train, apart from the left one,
// comes one spread later per repeat after the first.
inline constexpr double kMaxSpreadOffsetMs = (kMaxRepeats - 1) * kSpreadMs[kSpreadMs.size() - 1];
inline constexpr double kTailSeconds = (kMaxTrainMs + kMaxSpreadOffsetMs) / 1000.0;
} // namespace qv
