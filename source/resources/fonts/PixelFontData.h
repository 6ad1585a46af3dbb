#pragma once

#include <cstddef>

namespace velkora
{

// The editor's pixel font (Tiny5, SIL Open Font License 1.1) as one TrueType file embedded in the
// library: every character subset the font ships, merged into one face.
struct PixelFontData
{
    const void* data = nullptr;
    std::size_t size = 0;

    static PixelFontData get() noexcept;
};

} // namespace velkora
