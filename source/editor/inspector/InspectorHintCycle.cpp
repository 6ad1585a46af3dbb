/*
 * Types out short hints, holds them, erases them and pauses before the next, driven purely by the
 * milliseconds passed to advance. The visible characters and the cursor are derived from the
 * phase, the time elapsed in it and a blink counter. Hints follow a shuffled order that is drawn
 * anew once all have been shown; restart sets up that order and the counters.
 */
#include "editor/inspector/InspectorHintCycle.h"

#include <algorithm>
#include <utility>

namespace velkora
{

const std::array<std::string_view, InspectorHintCycle::hintCount> InspectorHintCycle::hints{
    "Every step is a spore. Let the pattern grow.",
    "Listen closer: the grid is breathing.",
    "The loop is not a circle. It is a spiral.",
    "Tune the silence between the notes.",
    "Follow the mycelium. It knows the groove.",
    "Colours are only sounds you have not heard yet.",
    "Let the machine dream in sixteenths.",
    "Open one more door inside the sound.",
    "Small spores, deep forest.",
    "Nothing repeats. Not even the loop.",
    "Plant a rhythm. Water it with noise.",
    "The tempo is a heartbeat. Follow it inward.",
};

InspectorHintCycle InspectorHintCycle::makeSeeded()
{
    InspectorHintCycle cycle;
    cycle.restart(1);
    return cycle;
}

int InspectorHintCycle::phaseDuration() const noexcept
{
    const int n = static_cast<int>(currentText().size());
    switch (phase)
    {
    case typing:
        return n * typingMsPerCharacter;
    case holding:
        return holdingMs;
    case erasing:
        return n * erasingMsPerCharacter;
    default:
        return pausingMs;
    }
}

int InspectorHintCycle::visibleCharacters() const noexcept
{
    const int n = static_cast<int>(currentText().size());
    switch (phase)
    {
    case typing:
        // The first character shows at once, and each full typing interval adds one more.
        return std::min(elapsed / typingMsPerCharacter + 1, n);
    case holding:
        return n;
    case erasing:
        return std::max(n - elapsed / erasingMsPerCharacter, 0);
    default:
        return 0;
    }
}

bool InspectorHintCycle::isCursorVisible() const noexcept
{
    return phase == typing || phase == erasing || blink < 500;
}

void InspectorHintCycle::advance(int milliseconds) noexcept
{
    int left = milliseconds;
    // One large time step may cross several phases, so the remainder carries over until it is used
    // up. Afterwards elapsed is below the current phase's duration.
    while (left > 0)
    {
        const int duration = phaseDuration();
        const int take = std::min(duration - elapsed, left);
        elapsed += take;
        blink = (blink + take) % 1000;
        left -= take;
        if (elapsed < duration)
            continue;

        elapsed = 0;
        blink = 0;
        if (phase != pausing)
        {
            // Relies on the phase values being consecutive, with pausing last.
            ++phase;
            continue;
        }
        phase = typing;
        if (position == hintCount - 1)
        {
            // The hint just shown is passed by value, because shuffle overwrites order.
            shuffle(order[hintCount - 1]);
            position = 0;
        }
        else
        {
            ++position;
        }
    }
}

std::uint32_t InspectorHintCycle::nextRandom() noexcept
{
    std::uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return x;
}

void InspectorHintCycle::shuffle(int lastShown) noexcept
{
    for (int i = 0; i < hintCount; ++i)
        order[static_cast<std::size_t>(i)] = i;
    for (int i = hintCount - 1; i >= 1; --i)
    {
        // Position i swaps with a random one from 0 to i, itself included; i = 11 draws from 0 to
        // 11.
        const auto j = nextRandom() % static_cast<std::uint32_t>(i + 1);
        std::swap(order[static_cast<std::size_t>(i)], order[j]);
    }
    // Keeps a hint from appearing twice in a row across two rounds; the -1 from restart matches no
    // index.
    if (order[0] == lastShown)
        std::swap(order[0], order[hintCount - 1]);
}

void InspectorHintCycle::restart(std::uint32_t seed) noexcept
{
    // A zero state would make nextRandom return zero forever, so seed 0 gives the same order as
    // seed 1.
    randomState = seed == 0 ? 1u : seed;
    shuffle(-1);
    position = 0;
    phase = typing;
    elapsed = 0;
    blink = 0;
}

} // namespace velkora
