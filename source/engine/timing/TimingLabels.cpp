/*
 * Turns sync and length indices into text by way of the timing tables. Start sync and instrument
 * length shift their index and hand over to the length preset functions, which decode the preset
 * numbering. The display forms reword -1 and three dotted presets.
 */
#include "engine/timing/TimingLabels.h"

#include "engine/timing/TimingTables.h"

#include <algorithm>

namespace velkora
{

namespace
{
const char* presetRowLabel(std::int32_t preset)
{
    // Presets count up from the shortest while the table starts with the longest, so the index is
    // mirrored: preset 0 reads row 24, "1/64".
    return stepSpeedTable[static_cast<std::size_t>(lastShortLengthPreset - preset)].label;
}

juce::String barsLabel(std::int32_t index)
{
    // Index 25 gives "5/1", which follows on from "4/1" at 24.
    return juce::String(index - 20) + "/1";
}
} // namespace

juce::String lengthPresetLabel(std::int32_t index)
{
    if (index == -1)
        return "free";
    if (index > lastShortLengthPreset)
        return barsLabel(index);
    return presetRowLabel(std::max(index, 0));
}

juce::String lengthPresetDisplayLabel(std::int32_t index)
{
    if (index == -1)
        return "FREE";
    if (index > lastShortLengthPreset)
        return barsLabel(index);

    // The long dotted values read better as plain fractions.
    const juce::String label = presetRowLabel(std::max(index, 0));
    // A dotted 2/1 lasts 12 beats, which is three four-beat bars.
    if (label == "2/1D")
        return "3/1";
    if (label == "1/1D")
        return "3/2";
    if (label == "1/2D")
        return "3/4";
    return label;
}

juce::String startSyncLabel(std::int32_t index)
{
    if (index == -1)
        return "free";
    if (index == 0)
        return "0";
    // Index 1 is preset 0, because 0 is taken by the start itself; values below -1 also read as
    // preset 0.
    return lengthPresetLabel(index > 0 ? index - 1 : 0);
}

juce::String startSyncDisplayLabel(std::int32_t index)
{
    if (index == -1)
        return "FREE";
    if (index == 0)
        return "0";
    return lengthPresetDisplayLabel(index > 0 ? index - 1 : 0);
}

juce::String instrumentLengthLabel(std::int32_t entry)
{
    if (entry == -1)
        return "free";
    if (entry >= 0 && entry < shortInstrumentLengthCount)
        return shortInstrumentLengths[static_cast<std::size_t>(entry)].label;
    // Entry 6 is preset 0, "1/64", and entry 30 is preset 24, "4/1".
    if (entry >= shortInstrumentLengthCount && entry < instrumentLengthLadderSize)
        return lengthPresetLabel(entry - shortInstrumentLengthCount);
    return {};
}

juce::String instrumentLengthDisplayLabel(std::int32_t entry)
{
    if (entry == -1)
        return "FREE";
    if (entry >= shortInstrumentLengthCount)
        return lengthPresetDisplayLabel(entry - shortInstrumentLengthCount);
    return instrumentLengthLabel(entry);
}

} // namespace velkora
