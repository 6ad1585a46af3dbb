#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora
{

// Reads a saved integer strictly: an optional minus, decimal digits only and nothing else, within the
// 32-bit range and within minimum..maximum. Anything else gives no value.
std::optional<std::int32_t> parseStrictInt(std::string_view utf8Text, std::int32_t minimum,
                                           std::int32_t maximum) noexcept;

} // namespace velkora
