#pragma once

#include <string>
#include <vector>

namespace velkora::reference
{

// Renders that the test binary and the reference render tool (which links the old per-sample render in
// place of the library's) both make, so that their outputs can be compared sample by sample.

// Six sample tracks playing for four seconds through their track render, in blocks of changing size:
// one-shots, gates, forward and ping-pong loops, transposes, fades, forward, reverse and random step
// orders, cut filters gliding between step values, modulation moving every block, and a transport
// that stops and starts again. Both channels of every track, block after block.
std::vector<float> renderBusyProject();

// A seeded random walk over the voice's whole interface (start, retarget, gain and fade changes,
// release, reset, renders of random ranges with and without gate ends, without an asset and with a
// swapped one, into buffers of one to three channels) at several output rates.
std::vector<float> renderVoiceWalk(int seed);

// The renders by name: "busy-project" and "voice-walk-<seed>"; empty for an unknown name.
std::vector<float> renderByName(const std::string& name);

} // namespace velkora::reference
