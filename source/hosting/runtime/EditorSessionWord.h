#pragma once

#include <cstdint>

namespace velkora::editorsessionword
{

// The layout of a runtime's editor session word, which the session's mount and the parameter listeners
// share: bit 63 says a session is mounted, bits 48 to 62 count listener callbacks in flight, and the low
// 48 bits hold the editor revision.
inline constexpr std::uint64_t sessionMountedBit = 1ull << 63;
inline constexpr int inFlightShift = 48;
inline constexpr std::uint64_t inFlightBits = 0x7fffull << inFlightShift;
inline constexpr std::uint64_t oneInFlight = 1ull << inFlightShift;
inline constexpr std::uint64_t editorRevisionBits = (1ull << inFlightShift) - 1;

} // namespace velkora::editorsessionword
