#pragma once

// Identifiers of Quorvel's parameters, as hosts and saved states know them. Never change one:
// projects and automation refer to them.
namespace pid
{
inline constexpr const char* mode = "mode";
inline constexpr const char* sync = "sync";
inline constexpr const char* timing = "timing";
inline constexpr const char* linkTime = "linkTime";
inline constexpr const char* linkFeedback = "linkFeedback";
inline constexpr const char* linkShape = "linkShape";
inline constexpr const char* timeL = "timeL";
inline constexpr const char* divisionL = "divisionL";
inline constexpr const char* repeatsL = "repeatsL";
inline constexpr const char* timeR = "timeR";
inline constexpr const char* divisionR = "divisionR";
inline constexpr const char* repeatsR = "repeatsR";
inline constexpr const char* pingPong = "pingPong";
inline constexpr const char* color = "color";
inline constexpr const char* width = "width";
inline constexpr const char* spread = "spread";
inline constexpr const char* imager = "imager";
inline constexpr const char* stackPitch = "stackPitch";
inline constexpr const char* drive = "drive";
inline constexpr const char* preOn = "preOn";
inline constexpr const char* postOn = "postOn";
inline constexpr const char* duck = "duck";
inline constexpr const char* mix = "mix";
} // namespace pid

// The six parameters of every EQ band, in declaration order.
namespace eqpid
{
inline constexpr int kBands = 6;
inline constexpr int kFieldsPerBand = 6;
inline constexpr const char* suffixes[kFieldsPerBand] { "On", "Type", "Freq", "Gain", "Q", "Slope" };
enum Field { on, type, freq, gain, q, slope };
} // namespace eqpid
