/*
 * Hands out the embedded font's address and byte size, without copying the data.
 */
#include "resources/fonts/PixelFontData.h"

#include <VelkoraFontData.h>

namespace velkora
{

PixelFontData PixelFontData::get() noexcept
{
    return {VelkoraFontData::Tiny5Regular_ttf,
            static_cast<std::size_t>(VelkoraFontData::Tiny5Regular_ttfSize)};
}

} // namespace velkora
