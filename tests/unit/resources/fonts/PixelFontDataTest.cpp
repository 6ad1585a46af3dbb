// The embedded pixel font: one face named "Tiny5" that has a glyph for every character the editor's
// fixed texts use and for the accented, Greek and Cyrillic letters of user names. JUCE draws a missing
// character as the box glyph without complaint, so the character map is read with FreeType itself.
#include <resources/fonts/PixelFontData.h>

#include <juce_graphics/juce_graphics.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
class FreeTypeFace
{
public:
    explicit FreeTypeFace(const PixelFontData& font)
    {
        if (FT_Init_FreeType(&library) == 0)
            FT_New_Memory_Face(library, static_cast<const FT_Byte*>(font.data),
                               static_cast<FT_Long>(font.size), 0, &face);
    }
    ~FreeTypeFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};
} // namespace

TEST(PixelFontData, GivesATypefaceNamedTiny5)
{
    const auto font = PixelFontData::get();
    ASSERT_NE(font.data, nullptr);
    ASSERT_GT(font.size, 0u);

    const auto typeface = juce::Typeface::createSystemTypefaceFor(font.data, font.size);
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Tiny5");
}

TEST(PixelFontData, HasAGlyphForPrintableAsciiAndTheOtherScriptsItCarries)
{
    const FreeTypeFace ft(PixelFontData::get());
    ASSERT_NE(ft.face, nullptr);
    EXPECT_STREQ(ft.face->family_name, "Tiny5");

    for (FT_ULong c = 0x20; c < 0x7f; ++c)
        EXPECT_NE(FT_Get_Char_Index(ft.face, c), 0u) << "U+" << std::hex << c;

    // é (latin-ext merged with latin), Ł, Ж, Ω: one from each further subset.
    for (const FT_ULong c : {0x00e9ul, 0x0141ul, 0x0416ul, 0x03a9ul, 0x0492ul})
        EXPECT_NE(FT_Get_Char_Index(ft.face, c), 0u) << "U+" << std::hex << c;

    // A character outside every subset has no glyph: it is drawn as the box.
    EXPECT_EQ(FT_Get_Char_Index(ft.face, 0x4e00ul), 0u);
}
