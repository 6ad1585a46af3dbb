#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velkora
{

// A play position moved on by `seconds` of musical time: the PPQ position grows at the position's tempo
// and the last bar start (and the bar count with it) moves by the whole bars the PPQ crossed, backwards
// too. With wrapInsideLoop, a PPQ that reaches the end of an active loop goes back inside it first.
// Nothing moves without a finite tempo above 0 and a finite PPQ; the bar start stays without a usable time
// signature, and a bar count that would overflow stays. Every other field is returned as it came.
juce::AudioPlayHead::PositionInfo withMusicalTimeAdvanced(juce::AudioPlayHead::PositionInfo position,
                                                          double seconds, bool wrapInsideLoop) noexcept;

} // namespace velkora
