#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velkora
{

// The idle inspector's hint line: twelve short phrases, each typed out letter by letter, held, erased and
// followed by a pause, in a shuffled order that is drawn anew after every pass. A plain value; the panel
// advances it from its timer. Message thread; allocates nothing.
struct InspectorHintCycle
{
    enum Phase : int
    {
        typing = 0,
        holding = 1,
        erasing = 2,
        pausing = 3,
    };

    static constexpr int hintCount = 12;
    static constexpr int typingMsPerCharacter = 100;
    static constexpr int holdingMs = 6000;
    static constexpr int erasingMsPerCharacter = 30;
    static constexpr int pausingMs = 800;
    static const std::array<std::string_view, hintCount> hints;

    std::array<int, hintCount> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int position = 0;
    int phase = typing;
    int elapsed = 0;
    int blink = 0;
    std::uint32_t randomState = 1;

    // A cycle seeded with 1 and shuffled, at the start of its first hint.
    static InspectorHintCycle makeSeeded();

    int currentHint() const noexcept { return order[static_cast<std::size_t>(position)]; }
    std::string_view currentText() const noexcept { return hints[static_cast<std::size_t>(currentHint())]; }
    int phaseDuration() const noexcept;
    int visibleCharacters() const noexcept;
    // Shown while typing or erasing; while holding or pausing only in the first half of every second.
    bool isCursorVisible() const noexcept;

    // Moves on by that many milliseconds, through as many phases and hints as they cover; after the twelfth
    // pause the order is reshuffled so that the next pass never opens with the hint just shown.
    void advance(int milliseconds) noexcept;
    // A new order (Fisher-Yates on a 32-bit xorshift); lastShown -1 means no constraint.
    void shuffle(int lastShown) noexcept;
    // A new random state (0 becomes 1), a new order, and the first hint from its start.
    void restart(std::uint32_t seed) noexcept;

private:
    std::uint32_t nextRandom() noexcept;
};

} // namespace velkora
