#include "hosting/audio/MusicalPositionAdvance.h"

#include <cmath>
#include <cstdint>

namespace velkora
{

juce::AudioPlayHead::PositionInfo withMusicalTimeAdvanced(juce::AudioPlayHead::PositionInfo position,
                                                          double seconds, bool wrapInsideLoop) noexcept
{
    const auto bpm = position.getBpm();
    const auto ppqPosition = position.getPpqPosition();
    if (!bpm || !ppqPosition || !std::isfinite(*bpm) || *bpm <= 0.0 || !std::isfinite(*ppqPosition))
        return position;

    double ppq = *ppqPosition + *bpm * seconds / 60.0;
    if (const auto loop = position.getLoopPoints(); wrapInsideLoop && position.getIsLooping() && loop)
    {
        const double loopLength = loop->ppqEnd - loop->ppqStart;
        if (loopLength > 0.0 && ppq >= loop->ppqEnd)
            ppq = loop->ppqStart + std::fmod(ppq - loop->ppqStart, loopLength);
    }
    position.setPpqPosition(ppq);

    const auto signature = position.getTimeSignature();
    const auto barStart = position.getPpqPositionOfLastBarStart();
    if (!signature || !barStart || signature->numerator <= 0 || signature->denominator <= 0)
        return position;
    const double barLength = signature->numerator * 4.0 / signature->denominator;
    if (!std::isfinite(barLength) || barLength <= 0.0)
        return position;

    // The small bias keeps a PPQ that lands on a bar line, give or take rounding, in the new bar.
    const double bars = std::floor((ppq - *barStart) / barLength + 1e-10);
    // Outside this range the bars cannot be counted as an integer: the bar stays where it was.
    constexpr double integerLimit = 9.2e18;
    if (!std::isfinite(bars) || bars == 0.0 || std::abs(bars) >= integerLimit)
        return position;
    const auto k = static_cast<std::int64_t>(bars);

    position.setPpqPositionOfLastBarStart(*barStart + static_cast<double>(k) * barLength);
    if (const auto barCount = position.getBarCount())
    {
        juce::int64 moved = 0;
        if (!__builtin_add_overflow(*barCount, static_cast<juce::int64>(k), &moved))
            position.setBarCount(moved);
    }
    return position;
}

} // namespace velkora
