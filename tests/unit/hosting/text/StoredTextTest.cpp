/*
 * Checks which text counts as storable: well-formed UTF-8 without a null character. The byte table
 * runs through isWellFormedUtf8 as raw bytes and through isStorableText as a juce::String, and
 * both must agree. The description test then applies the same rule to each text field in its list.
 */
#include "hosting/text/StoredText.h"

#include <gtest/gtest.h>

#include <string>

namespace velkora
{
namespace
{

// Text made from exactly these bytes, as a directory entry or a child hands them over.
juce::String rawText(const std::string& bytes)
{
    // The size is passed explicitly, so the length does not depend on a terminator.
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(StoredText, TakesTextWhoseBytesAreWellFormedUtf8Only)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool storable;
    };
    // A hex escape takes in every hex digit after it, so the texts put a space or another non-hex
    // character there: "\x81drum" would be read as the escape \x81d.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with controls", "kick\t1\x01.wav", true},
        {"two-byte character", "caf\xC3\xA9", true},
        {"three-byte character", "\xE2\x82\xAC euro", true},
        {"four-byte character", "\xF0\x9F\xA5\x81 drum", true},
        {"last scalar value", "\xF4\x8F\xBF\xBF", true},
        {"a valid pair that Latin-1 would read as two characters", "\xC9\xAE tail", true},
        {"Latin-1 u umlaut", "M\xFCller", false},
        {"Latin-1 e acute at the end", "Caf\xE9", false},
        {"stray continuation byte (degree sign)", "kick 90\xB0", false},
        {"stray continuation byte first", "\xA9 2019 hat", false},
        {"stray continuation byte last", "hat \xBD", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte form", "\xE0\x80\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"Shift-JIS", "\x83\x54\x83\x93", false},
        {"lead without its continuation", "\xC3\x28", false},
        {"truncated at the end", "abc\xE2\x82", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.storable) << c.what;
        EXPECT_EQ(isStorableText(rawText(c.bytes)), c.storable) << c.what;
    }
    // The length of 3 keeps the null inside the view; without it the view would end after "a" and
    // be accepted.
    EXPECT_FALSE(isWellFormedUtf8(std::string_view("a\0b", 3)));
}

TEST(StoredText, ADescriptionIsStorableOnlyWhenEveryTextItSavesIs)
{
    juce::PluginDescription description;
    description.name = "Child";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/Child.vst3";
    // The fields left empty here do not stand in the way, as empty text is storable.
    EXPECT_TRUE(isStorableDescription(description));

    for (auto field : {&juce::PluginDescription::name, &juce::PluginDescription::descriptiveName,
                       &juce::PluginDescription::pluginFormatName, &juce::PluginDescription::category,
                       &juce::PluginDescription::manufacturerName, &juce::PluginDescription::version,
                       &juce::PluginDescription::fileOrIdentifier})
    {
        // A fresh copy each time leaves exactly one bad field, so a field that goes unchecked
        // fails on its own. A new text field has to be added to the list by hand.
        auto odd = description;
        odd.*field = rawText("x\xED\xA0\x80");
        EXPECT_FALSE(isStorableDescription(odd));
    }
}

} // namespace
} // namespace velkora
