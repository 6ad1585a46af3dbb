/*
 * Holds the set-up of the inspector's knobs and the conversions between knob values and their
 * text. Settings are built as plain data by inspectorKnobSettings or sampleLengthKnobSettings and
 * reach a slider only through applyInspectorKnobSettings. Each value formatter and its parser
 * share one scale, so a factor changed in one must change in the other: START and sample LENGTH
 * count millionths, fades and step shares hundredths of a percent. Parsers return nullopt for text
 * they can't read.
 */
#include "editor/inspector/InspectorKnobSettings.h"

#include "editor/inspector/InspectorValueRanges.h"
#include "editor/knob/RotarySlider.h"
#include "editor/values/ValueText.h"
#include "engine/timing/TimingLabels.h"

#include <cmath>

namespace velkora
{
namespace
{
juce::NormalisableRange<double> linearRange(double start, double end)
{
    // The interval of 1.0 makes the knob snap to whole steps counted from start.
    return {start, end, 1.0};
}

// The same knob set-up for a doubled drag distance (500 pixels for the whole range).
constexpr int doubledDragPixels = 500;

juce::String fixed(double value, int decimals)
{
    return juce::String(value, decimals);
}

// A sample flag without a valid state does not count; LENGTH is then read and written as a share
// of a step.
bool showsSampleShare(const InspectorTextContext& context) noexcept
{
    return context.validState && context.sampleTrack;
}
} // namespace

// Starts from the struct's defaults, a 250-pixel drag, no double-click value and no step function,
// so each case sets only what differs.
InspectorKnobSettings inspectorKnobSettings(InspectorKnob knob)
{
    InspectorKnobSettings settings;
    switch (knob)
    {
    case InspectorKnob::trackLength:
        settings.range = linearRange(1.0, 256.0);
        settings.doubleClickValue = 32.0;
        break;
    case InspectorKnob::note:
        settings.range = linearRange(0.0, 127.0);
        // At 500 pixels for 127 semitones, one note takes about 4 pixels of drag instead of 2.
        settings.dragPixelsForFullRange = doubledDragPixels;
        break;
    case InspectorKnob::length:
        settings.range = instrumentLengthRange();
        settings.stepFunction = stepNoteLength;
        break;
    case InspectorKnob::velocity:
        settings.range = linearRange(1.0, 127.0);
        break;
    case InspectorKnob::probability:
        settings.range = linearRange(0.0, 100.0);
        settings.doubleClickValue = 100.0;
        // Alt-click returns the knob to 100 as well, besides the double-click.
        settings.singleClickModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
        break;
    case InspectorKnob::start:
        // Millionths of the sample: 10000 units make one percent.
        settings.range = linearRange(0.0, 1000000.0);
        settings.dragPixelsForFullRange = doubledDragPixels;
        break;
    case InspectorKnob::fadeIn:
    case InspectorKnob::fadeOut:
        settings.range = linearRange(0.0, 10000.0);
        break;
    case InspectorKnob::lowCut:
    case InspectorKnob::highCut:
        settings.range = makeCutoffRange();
        break;
    }
    return settings;
}

// Same scale as START, but with the default drag distance and without stepNoteLength, which
// belongs to the instrument range.
InspectorKnobSettings sampleLengthKnobSettings()
{
    InspectorKnobSettings settings;
    settings.range = linearRange(0.0, 1000000.0);
    return settings;
}

void applyInspectorKnobSettings(RotarySlider& knob, const InspectorKnobSettings& settings)
{
    knob.setNormalisableRange(settings.range);
    // Without a value the framework still needs one; the modifier then never returns it.
    knob.setDoubleClickReturnValue(settings.doubleClickValue.has_value(),
                                   settings.doubleClickValue.value_or(settings.range.start),
                                   settings.singleClickModifiers);
    knob.setMouseDragSensitivity(settings.dragPixelsForFullRange);
    // The empty function is set explicitly because the same slider can change set-up: LENGTH going
    // from an instrument to a sample track would otherwise keep stepping with stepNoteLength.
    if (settings.stepFunction != nullptr)
        knob.setStepFunction(settings.stepFunction);
    else
        knob.setStepFunction({});
}

juce::String noteValueText(double value, bool sampleTrack)
{
    const int note = static_cast<int>(roundHalfEven(value));
    if (sampleTrack)
    {
        // Note 60 is the untransposed pitch: 67 gives "+7 st", 60 gives "0 st" and 55 gives "-5
        // st", whose minus comes from the number itself.
        const int semitones = note - 60;
        return (semitones >= 1 ? "+" : "") + juce::String(semitones) + " st";
    }
    const int clamped = juce::jlimit(0, 127, note);
    return formatNoteText(clamped) + " " + juce::String(clamped);
}

// Reverses noteValueText: instrument text goes to parseNoteText, sample text is a number of
// semitones around note 60.
std::optional<double> parseNoteValueText(const juce::String& text, bool sampleTrack)
{
    if (!sampleTrack)
    {
        const auto note = parseNoteText(text);
        return note ? std::optional<double>(*note) : std::nullopt;
    }
    auto trimmed = text.trim();
    // Cuts the unit and what follows it, in either case, so "7 st", "7ST" and plain "7" all leave
    // "7", which gives 67.
    const int unit = trimmed.indexOfIgnoreCase("st");
    if (unit >= 0)
        trimmed = trimmed.substring(0, unit).trim();
    const auto semitones = parseNumberText(trimmed);
    return semitones ? std::optional<double>(*semitones + 60.0) : std::nullopt;
}

// The first case that fits wins: a musical label hides the numeric value, then comes the sample
// share, then steps or a share of one step.
juce::String lengthValueText(double value, const InspectorTextContext& context)
{
    if (context.validState && context.musicalIndex != -1)
        return context.sampleTrack ? lengthPresetDisplayLabel(context.musicalIndex)
                                   : instrumentLengthDisplayLabel(context.musicalIndex);
    if (showsSampleShare(context))
        return fixed(value / 10000.0, 4) + "%";
    const double rounded = roundHalfEven(value);
    // Only values above one step read as steps; exactly one step still shows as a percentage. At
    // or below it the unit is a hundredth of a percent, so 5000 gives "50.0%".
    if (rounded > oneStepLength)
        return formatStepLengthText(static_cast<int>(rounded));
    return fixed(value / 100.0, 1) + "%";
}

// Tries step lengths first unless the value is a sample share, then falls back to a percentage.
std::optional<double> parseLengthValueText(const juce::String& text, const InspectorTextContext& context,
                                           double knobValue, bool showsOverrideText)
{
    if (!context.sampleTrack || !context.validState)
    {
        // A number without a unit means steps only while the knob itself shows steps: its value is
        // above one step and neither an override text nor a musical label covers it.
        const bool bareNumbersAreSteps =
            roundHalfEven(knobValue) > oneStepLength && !showsOverrideText && context.musicalIndex == -1;
        const auto speed = context.validState ? context.baseSpeed : defaultStepSpeed;
        if (const auto length = parseStepLengthText(text, speed, bareNumbersAreSteps))
            return static_cast<double>(*length);
        // A bare number that the step parser refused must not fall through, or it would be taken
        // as a percentage.
        if (bareNumbersAreSteps && parseNumberText(text).has_value())
            return std::nullopt;
    }
    const auto percent = parsePercentText(text);
    if (!percent)
        return std::nullopt;
    // Typed "25" becomes 250000 as a share of the sample, but 2500 as a share of a step.
    return *percent * (showsSampleShare(context) ? 10000.0 : 100.0);
}

juce::String startValueText(double value, const InspectorTextContext& context)
{
    // An index left in the context is ignored unless a valid sample track is shown.
    if (showsSampleShare(context) && context.musicalIndex != -1)
        return startSyncDisplayLabel(context.musicalIndex);
    return fixed(value / 10000.0, 4) + "%";
}

std::optional<double> parseStartValueText(const juce::String& text)
{
    const auto percent = parsePercentText(text);
    return percent ? std::optional<double>(*percent * 10000.0) : std::nullopt;
}

juce::String fadeValueText(double value)
{
    return fixed(value / 100.0, 1) + "%";
}

std::optional<double> parseFadeValueText(const juce::String& text)
{
    const auto percent = parsePercentText(text);
    return percent ? std::optional<double>(*percent * 100.0) : std::nullopt;
}

juce::String integerValueText(double value)
{
    return juce::String(static_cast<juce::int64>(roundHalfEven(value)));
}

juce::String probabilityValueText(double value)
{
    return integerValueText(value) + "%";
}

// Returned as a fraction of 1, not in the knob's millionths: 96000 frames at 48000 Hz last 2
// seconds, so a millisecond is 0.0005, or 500 knob units.
double sampleFineDragStep(const SampleWaveform* waveform) noexcept
{
    if (waveform == nullptr || waveform->frames <= 0 || !std::isfinite(waveform->sampleRate) ||
        waveform->sampleRate <= 0.0)
        return 0.0;
    const double seconds = waveform->frames / waveform->sampleRate;
    // Checked again after the division, since a tiny but valid rate can push the result to
    // infinity.
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0.0;
    return 0.001 / seconds;
}

} // namespace velkora
