/*
 * Checks bytes for strict UTF-8 one sequence at a time: the lead byte sets the length and the
 * smallest code allowed, and the decoded value is tested last. The string and description checks
 * both rest on that scan.
 */
#include "hosting/text/StoredText.h"

#include <cstdint>

namespace velkora
{

bool isWellFormedUtf8(std::string_view bytes) noexcept
{
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead == 0)
            return false;
        int extra = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80)
            extra = 0;
        else if ((lead & 0xE0) == 0xC0)
            extra = 1, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, minimum = 0x10000;
        else
            return false;
        // Since i is below the size, the subtraction cannot wrap; a sequence cut off at the end
        // stops here, before the loop reads past it.
        if (bytes.size() - i <= static_cast<std::size_t>(extra))
            return false;
        // The shifted mask keeps the lead's payload bits, 0x0F for extra = 2: E2 82 AC goes from
        // 0x2 to 0x82 to 0x20AC.
        std::uint32_t code = extra == 0 ? lead : (lead & (0x3Fu >> extra));
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // The minimum catches overlong forms: C1 81 decodes to 0x41, below 0x80.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool isStorableText(const juce::String& text) noexcept
{
    const char* bytes = text.toRawUTF8();
    // The view's length runs to the terminating zero, so an empty text passes.
    return isWellFormedUtf8(std::string_view(bytes));
}

bool isStorableDescription(const juce::PluginDescription& description) noexcept
{
    for (const auto* text : {&description.name, &description.descriptiveName, &description.pluginFormatName,
                             &description.category, &description.manufacturerName, &description.version,
                             &description.fileOrIdentifier})
        if (!isStorableText(*text))
            return false;
    return true;
}

} // namespace velkora
