/*
 * Builds the magnitude in 64 bits and applies the sign last, so both ends of the 32-bit range can
 * be reached without overflow.
 */
#include "processor/state/ParseStrictInt.h"

namespace velkora
{

std::optional<std::int32_t> parseStrictInt(std::string_view utf8Text, std::int32_t minimum,
                                           std::int32_t maximum) noexcept
{
    std::size_t index = 0;
    const bool negative = !utf8Text.empty() && utf8Text.front() == '-';
    if (negative)
        ++index;
    // Refuses empty text and a lone minus.
    if (index == utf8Text.size())
        return std::nullopt;

    // Accumulate the magnitude; the negative side may reach one further (-2147483648).
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; index < utf8Text.size(); ++index)
    {
        const char c = utf8Text[index];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so long input stops before 64 bits overflow. 2147483648 is
        // refused here, but passes with a minus in front.
        if (magnitude > limit)
            return std::nullopt;
    }

    const auto value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace velkora
