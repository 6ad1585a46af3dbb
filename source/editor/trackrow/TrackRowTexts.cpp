/*
 * Composes the accessible titles, descriptions and value texts of a track row from plain facts
 * passed in, keeping no state. Steps and pages arrive counted from 0 and are worded from 1. Number
 * formatting and rounding come from the shared value helpers, so that a row's texts follow the
 * same rules as typed values.
 */
#include "editor/trackrow/TrackRowTexts.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/values/ValueText.h"

#include <cstdlib>

namespace velkora
{

juce::String stepTitleText(int trackNumber, int step, int shownPage, int pageCount)
{
    auto title = "Track " + trackNumberText(trackNumber) + ", step " + juce::String(step + 1);
    if (pageCount > 1)
        title << ", page " << (shownPage + 1);
    return title;
}

juce::String stepDescriptionText(const StepDescriptionFacts& facts)
{
    // The trigger state opens the text and each later fact brings its own leading semicolon, so
    // facts can drop out without leaving a stray separator.
    juce::String text(facts.triggerEnabled ? "Trigger enabled" : "Trigger disabled");
    if (facts.selected)
        text << "; selected for internal step parameter editing";
    if (facts.playhead)
        text << "; current DAW playhead step";
    if (facts.overridden)
        text << "; has its own internal step values";
    if (facts.locked)
        text << "; has hosted instrument parameter editing or locks";
    if (facts.beyondLength)
        text << "; beyond TR LENGTH, so playback skips it";
    text << "; press Return or Space to toggle; right-click for step commands";
    return text;
}

juce::String followButtonDescription(bool followEnabled, bool pageHeld)
{
    // Following is tested first: pageHeld has no effect on the text while following is off.
    if (!followEnabled)
        return "Not following the playing page; press to follow it";
    if (pageHeld)
        return "Held on the shown page until the transport stops; press to follow the playing page again";
    return "Following the playing page; press to stop following";
}

juce::String soloDescription(int trackNumber, bool soloed)
{
    const auto nn = trackNumberText(trackNumber);
    return soloed ? "Track " + nn + " is soloed; press to disable solo" : "Solo Track " + nn;
}

juce::String muteDescription(int trackNumber, bool muted)
{
    const auto nn = trackNumberText(trackNumber);
    return muted ? "Track " + nn + " is muted; press to unmute" : "Mute Track " + nn;
}

juce::String sourceDisplayText(const juce::String& name, bool sampleTrack)
{
    if (name.isEmpty())
        return sampleTrack ? "SAMPLE" : "NO INSTRUMENT";
    return name.toUpperCase();
}

juce::String volumeValueText(double decibels)
{
    return formatSignedValue(static_cast<float>(decibels)) + " dB";
}

juce::String panValueText(double pan)
{
    // Rounding comes before the centre test, so 0.5 and -0.5 both read "CENTER"; 12.5 reads "R12"
    // and 13.5 reads "R14", since halves go to the even number.
    const auto rounded = static_cast<int>(roundHalfEven(pan));
    if (rounded == 0)
        return "CENTER";
    // The letter carries the sign, so the number is shown without one: -12 reads "L12".
    return (rounded < 0 ? "L" : "R") + juce::String(std::abs(rounded));
}

juce::String panCaptionText(int pan)
{
    if (pan == 0)
        return "C";
    return (pan < 0 ? "L" : "R") + juce::String(std::abs(pan));
}

} // namespace velkora
