/*
 * Converts between the texts a user types or reads and the numbers behind them: decibels,
 * percentages, pan, cutoffs, notes and step lengths. The parsers take off the unit or prefix they
 * know and leave the remaining number to parseNumberText; text that does not fit comes back as an
 * empty optional, which callers must check. Step lengths travel as basis points, 10000 to one
 * step, both when parsed and when formatted. The functions keep no state between calls.
 */
#include "editor/values/ValueText.h"

#include "hosting/seams/RealtimeModifiers.h"
#include "processor/routes/RouteTargets.h"

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{
// Lies above the longest finite length, 2048 sixteenths x 625 = 1280000, so the two cannot be
// confused.
constexpr int infiniteLengthBasisPoints = 1290000;
constexpr std::int64_t maxLengthSixteenths = 2048; // 128 steps
constexpr double lowCutOffHz = 20.0;
constexpr double highCutOffHz = 20000.0;

bool isWhitespace(juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

juce::String withoutWhitespace(const juce::String& text)
{
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (!isWhitespace(*p))
            result += juce::String::charToString(*p);
    return result;
}

juce::String normalised(const juce::String& text)
{
    return withoutWhitespace(text).toUpperCase();
}

bool isAsciiDigit(juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isAllDigits(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (!isAsciiDigit(*p))
            return false;
    return true;
}

juce::String droppingSuffix(const juce::String& text, const char* suffix)
{
    // The comparison is case-sensitive, so a suffix with letters needs text that is already in
    // capitals. Only one occurrence is removed.
    return text.endsWith(suffix) ? text.dropLastCharacters(static_cast<int>(std::strlen(suffix))) : text;
}

// An integer result that fits an int; an absurdly long typed number gives no value rather than overflow.
std::optional<int> toInt(double value)
{
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined behaviour.
    if (!std::isfinite(value) || std::abs(value) > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(value);
}
} // namespace

double roundHalfEven(double value) noexcept
{
    const double nearest = std::round(value); // halves away from zero
    // A value ending in exactly .5 is halved, rounded and doubled, which lands on the even
    // neighbour: 2.5 gives 1.25, 1, then 2; 3.5 gives 1.75, 2, then 4. The halved value ends in
    // .25 or .75, so that inner rounding never meets a tie itself.
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return nearest;
}

std::optional<double> parseNumberText(const juce::String& text)
{
    // A comma counts as a decimal point, not as a thousands separator: "1,5" is 1.5 and "1,000" is
    // 1.
    auto t = normalised(text).replaceCharacter(',', '.');
    if (t.startsWithChar('+'))
        t = t.substring(1);
    if (t.isEmpty())
        return std::nullopt;

    int digits = 0, points = 0;
    auto p = t.getCharPointer();
    if (*p == '-')
        ++p;
    // Every character is checked because getDoubleValue would read a leading number and ignore
    // what follows it. Exponents such as "1e3" are refused as well.
    for (; !p.isEmpty(); ++p)
    {
        if (isAsciiDigit(*p))
            ++digits;
        else if (*p == '.')
            ++points;
        else
            return std::nullopt;
    }
    // ".5" and "5." pass; "-", "." and "1.2.3" do not.
    if (digits == 0 || points > 1)
        return std::nullopt;
    return t.getDoubleValue();
}

std::optional<double> parsePercentText(const juce::String& text)
{
    return parseNumberText(droppingSuffix(withoutWhitespace(text), "%"));
}

std::optional<double> parseDecibelText(const juce::String& text, std::optional<double> minusInfinity)
{
    const auto t = normalised(text);
    // Tested before the number is parsed, which accepts no letters. Without a minusInfinity value
    // these spellings are refused.
    if (minusInfinity.has_value() && (t == "-INF" || t == "-INFDB" || t == "-INFINITY"))
        return minusInfinity;
    return parseNumberText(droppingSuffix(t, "DB"));
}

std::optional<int> parsePanText(const juce::String& text)
{
    auto t = normalised(text);
    if (t.isEmpty())
        return std::nullopt;
    if (t == "C" || t == "CENTER" || t == "CENTRE" || t == "MID")
        return 0;

    double sign = 1.0;
    if (t.startsWithChar('L') || t.startsWithChar('R'))
    {
        // "L12" gives -12 and "R12" gives 12. A bare "-12" also means left, so a sign after the
        // letter is refused rather than combined with it.
        sign = t.startsWithChar('L') ? -1.0 : 1.0;
        t = t.substring(1);
        if (t.startsWithChar('-') || t.startsWithChar('+'))
            return std::nullopt;
    }
    const auto number = parseNumberText(t);
    if (!number.has_value())
        return std::nullopt;
    return toInt(roundHalfEven(sign * *number));
}

std::optional<double> parseCutoffText(StepToneKind cut, const juce::String& text)
{
    auto t = normalised(text);
    if (t == "OFF")
        return cut == StepToneKind::lowCut ? lowCutOffHz : highCutOffHz;

    // The unit goes first so that the K is last: "1.5 kHz" becomes "1.5KHZ", then "1.5K", then 1.5
    // x 1000 = 1500.
    t = droppingSuffix(t, "HZ");
    double factor = 1.0;
    if (t.endsWithChar('K'))
    {
        t = t.dropLastCharacters(1);
        factor = 1000.0;
    }
    const auto number = parseNumberText(t);
    if (!number.has_value())
        return std::nullopt;
    return *number * factor;
}

std::optional<int> parseNoteText(const juce::String& text)
{
    // Only the ends are trimmed here, as the note name stops at the first inner space: "C4 60" is
    // read as "C4", while "C 4" leaves no octave and is refused.
    const auto trimmed = text.trim();
    if (const auto number = parseNumberText(trimmed))
        return toInt(roundHalfEven(*number));

    const auto name = normalised(trimmed.upToFirstOccurrenceOf(" ", false, false));
    if (name.isEmpty())
        return std::nullopt;

    int pitchClass = 0;
    switch (name[0])
    {
    case 'A': pitchClass = 9; break;
    case 'B': pitchClass = 11; break;
    case 'C': pitchClass = 0; break;
    case 'D': pitchClass = 2; break;
    case 'E': pitchClass = 4; break;
    case 'F': pitchClass = 5; break;
    case 'G': pitchClass = 7; break;
    default: return std::nullopt;
    }

    int skip = 1;
    // The accidental moves the pitch class without wrapping it, so "Cb4" starts from -1 and ends
    // as 59, the note below C4.
    if (name.length() >= 2 && name[1] == '#')
    {
        pitchClass += 1;
        skip = 2;
    }
    else if (name.length() >= 3 && name[1] == 'B')
    {
        // Three characters are needed because B is also a note: "B3" is plain B, while "BB3" is B
        // flat with octave 3.
        pitchClass -= 1;
        skip = 2;
    }

    const auto octaveText = name.substring(skip);
    const auto digits = octaveText.startsWithChar('-') ? octaveText.substring(1) : octaveText;
    // Nine digits keep octave x 12 inside an int; no note name has an octave that long.
    if (digits.isEmpty() || digits.length() > 9 || !isAllDigits(digits))
        return std::nullopt;
    const auto octave = static_cast<std::int64_t>(octaveText.getLargeIntValue());
    // C4 gives 0 + 48 + 12 = 60 and C-1 gives 0. The sum is taken in 64 bits, and toInt refuses
    // one too large for an int; the result is not limited to 0 to 127.
    return toInt(static_cast<double>(pitchClass + octave * 12 + 12));
}

std::optional<int> stepsToBasisPoints(double steps)
{
    if (!std::isfinite(steps) || steps < 0.0)
        return std::nullopt;
    // Up to one step the length keeps single basis points: 0.333 gives 3330. Longer ones snap to
    // sixteenths of a step: 1.3 gives 20.8, rounded to 21, and 21 x 625 = 13125.
    if (steps <= 1.0)
        return static_cast<int>(std::llround(steps * 10000.0));
    const double sixteenths = std::round(steps * 16.0);
    if (sixteenths > static_cast<double>(maxLengthSixteenths))
        return std::nullopt;
    return static_cast<int>(sixteenths) * 625;
}

StepSpeedLabelParts splitStepSpeedLabel(StepSpeed speed)
{
    const juce::String label(stepSpeedInfo(speed).label);
    StepSpeedLabelParts parts;
    const int slash = label.indexOfChar('/');
    if (slash < 0)
        return parts;
    const auto numerator = label.substring(0, slash);
    const auto afterSlash = label.substring(slash + 1);
    // The digits after the slash are the denominator and the rest is the suffix, so a label
    // "1/16T" would split into 1, 16 and "T".
    const auto denominator = afterSlash.initialSectionContainingOnly("0123456789");
    parts.numerator = numerator.getLargeIntValue();
    parts.denominator = denominator.getLargeIntValue();
    parts.suffix = afterSlash.substring(denominator.length());
    parts.valid = numerator.isNotEmpty() && denominator.isNotEmpty();
    return parts;
}

std::optional<int> parseStepLengthText(const juce::String& text, StepSpeed trackSpeed, bool bareNumbersAreSteps)
{
    const auto t = normalised(text);
    if (t == "INF" || t == "INFINITY")
        return infiniteLengthBasisPoints;

    if (t.endsWith("STEPS") || t.endsWith("STEP"))
    {
        const auto number = t.upToFirstOccurrenceOf("STEP", false, false);
        // Rebuilding the text shows that nothing stood between the number and the unit:
        // "2STEP3STEPS" yields "2" and is refused.
        if (t != number + "STEPS" && t != number + "STEP")
            return std::nullopt;
        const auto steps = parseNumberText(number);
        return steps.has_value() ? stepsToBasisPoints(*steps) : std::nullopt;
    }

    if (t.containsChar('/'))
    {
        const auto speed = splitStepSpeedLabel(trackSpeed);
        if (!speed.valid)
            return std::nullopt;
        const auto typedNumerator = t.upToFirstOccurrenceOf("/", false, false);
        const auto afterSlash = t.fromFirstOccurrenceOf("/", false, false);
        const auto typedDenominator = afterSlash.initialSectionContainingOnly("0123456789");
        const auto isShortNumber = [](const juce::String& s)
        { return s.isNotEmpty() && s.length() <= 6 && isAllDigits(s); };
        // Six digits at most keep the products below within 64 bits. The suffix must equal that of
        // the track's speed, as the ratio is formed from the plain fractions alone.
        if (!isShortNumber(typedNumerator) || !isShortNumber(typedDenominator) ||
            afterSlash.substring(typedDenominator.length()) != speed.suffix)
            return std::nullopt;
        const auto denominator = typedDenominator.getLargeIntValue();
        if (denominator == 0)
            return std::nullopt;

        // The typed note value over the track's step: m / t steps.
        const std::int64_t m = typedNumerator.getLargeIntValue() * speed.denominator;
        const std::int64_t t64 = denominator * speed.numerator;
        if (t64 <= 0)
            return std::nullopt;
        // On a 1/16 track, "1/32" gives m = 16 and t = 32, so (320000 + 32) / 64 = 5000, half a
        // step.
        if (m <= t64)
            return static_cast<int>((m * 20000 + t64) / (2 * t64)); // m x 10000 / t, halves up
        // Above one step only exact sixteenths up to 128 steps are taken. On a 1/16 track "3/32"
        // is 48 / 32, 24 sixteenths, giving 15000; "1/12" is 16 / 12 and is refused, not rounded.
        if ((m * 16) % t64 != 0 || m > 128 * t64)
            return std::nullopt;
        return static_cast<int>((m * 16 / t64) * 625);
    }

    if (bareNumbersAreSteps && !t.containsChar('%'))
    {
        const auto steps = parseNumberText(t);
        return steps.has_value() ? stepsToBasisPoints(*steps) : std::nullopt;
    }
    return std::nullopt;
}

juce::String formatStepLengthText(int basisPoints)
{
    if (basisPoints <= 10000)
    {
        const int length = std::max(basisPoints, 0);
        if (length % 100 == 0)
            return juce::String(length / 100) + "%";
        return juce::String(length / 100.0, 1) + "%";
    }
    if (basisPoints >= infiniteLengthBasisPoints)
        return "INF";

    // Above one step the text counts steps with up to two decimals: 15000 gives 150 hundredths and
    // "1.5". 10625 gives 106, whose fraction 6 is padded to "06" for "1.06"; unpadded it would
    // read as 1.6.
    const auto hundredths = std::llround(basisPoints / 100.0);
    const auto whole = hundredths / 100;
    const auto fraction = hundredths - whole * 100;
    auto text = juce::String(whole);
    if (fraction != 0)
        text << "." << (fraction % 10 == 0 ? juce::String(fraction / 10) : juce::String(fraction).paddedLeft('0', 2));
    return text;
}

juce::String formatCutoffText(StepToneKind cut, double hz)
{
    const auto rounded = toInt(roundHalfEven(hz));
    if (!rounded.has_value())
        return {};
    // Compared after rounding, so a low cut at 20.4 Hz also reads "OFF".
    if ((cut == StepToneKind::lowCut && *rounded == 20) || (cut == StepToneKind::highCut && *rounded == 20000))
        return "OFF";
    return juce::String(*rounded);
}

juce::String formatSignedValue(float value)
{
    // The comparison is negated because NaN fails every comparison. Small negatives become 0 here
    // too, so -0.04 reads "0.0" and not "-0.0".
    if (!(std::abs(value) >= 0.05f)) // NaN reads as 0 too
        value = 0.0f;
    return (value >= 0.05f ? "+" : "") + juce::String(value, 1);
}

juce::String formatNoteText(int note)
{
    // Middle C is named with octave 4, so 60 reads "C4", the name parseNoteText turns back into
    // 60. Notes outside 0 to 127 show the nearest end.
    return juce::MidiMessage::getMidiNoteName(juce::jlimit(0, 127, note), true, true, 4);
}

HostedParameterIdentity makeHostedParameterTarget(const juce::PluginDescription& description,
                                                  const HostedModulationParameterInfo& parameter)
{
    return makeHostedParameterIdentity(description, parameter.parameterId, parameter.name);
}

juce::String hostedParameterDisplayName(const HostedParameterIdentity& identity)
{
    // The stable id stands in when the parameter has no name.
    return identity.parameterName.isNotEmpty() ? identity.parameterName : identity.parameterStableId;
}

bool isLeftMouseButtonHeld()
{
    return RealtimeModifiers::get().isLeftButtonDown();
}

} // namespace velkora
