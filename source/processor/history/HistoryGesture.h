#pragma once

#include "processor/history/HistoryImage.h"

#include <cstdint>

namespace velkora
{

// The history of one continuous control that is a host parameter (the output gain, a MOD source): the
// state before the gesture began, and whether the control moved while it was open. The gesture ends with
// a before/after pair of history entries when something changed.
struct HistoryGesture
{
    int depth = 0;        // open begins
    bool changed = false; // the control's value changed while open
    // Noted with the state before, at the first begin or, when the model was busy then, at the first
    // change: a track inserted, removed or duplicated, or a state read, from then on ends the gesture
    // without entries.
    bool noted = false;
    std::uint64_t topologyStamp = 0;
    std::uint64_t stateLoadCounter = 0;
    HistoryImage before; // in history form, with the samples it names
};

} // namespace velkora
