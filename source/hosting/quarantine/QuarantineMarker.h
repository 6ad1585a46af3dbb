#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// The handle of one load-quarantine marker: a JSON file naming a child plug-in and the risky step of
// its load, with an inter-process lock held while the step runs. A host that dies inside the step
// leaves the file with no live lock: a stale marker, which the next restore of that child finds.
// An empty file means no marker could be written. Every call is made on the message thread.
struct QuarantineMarker
{
    juce::File file;

    bool isEmpty() const { return file == juce::File(); }
    // Deletes the file, then releases its lock. Harmless on an empty or already released marker.
    void release() const;
};

// Writes a marker for identity (a plug-in file path or a description's fileOrIdentifier) and stage
// ("scan", "instantiate", "restore" or "retry") and holds its lock. The first write of a process
// first prunes stale markers older than 30 days.
QuarantineMarker writeQuarantineMarker(const juce::String& identity, const juce::String& stage);

// No running process holds the marker: this process's registry is asked first, then its lock. On a file
// system that refuses flock no marker is ever stale: a crash there is never reported, and its marker is
// never pruned or removed.
bool isQuarantineMarkerStale(const juce::File& markerFile);
// A stale marker of identity; a file that is not a JSON object counts for any identity it is named for.
bool isQuarantineMarkerForIdentity(const juce::File& markerFile, const juce::String& identity);

bool hasInterruptedQuarantineMarker(const juce::String& identity);
// A stale marker of identity whose stage is "retry": the user's retry crashed as well.
bool hasInterruptedRetryMarker(const juce::String& identity);
// Deletes identity's stale markers; markers that a running process holds stay.
void removeQuarantineMarkers(const juce::String& identity);
// Deletes stale markers last modified more than 30 days ago. writeQuarantineMarker runs it once per process.
void pruneStaleQuarantineMarkers();

} // namespace velkora
