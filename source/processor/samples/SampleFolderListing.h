#pragma once

#include "processor/samples/SampleFilePath.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
#include <vector>

namespace velkora
{

// True when sample file name a sorts before b: the natural order ignoring case (runs of digits compare by
// value, so "kick 2.wav" comes before "kick 10.wav"), then an exact comparison; equal names give false.
bool compareSampleFileNames(const juce::String& a, const juce::String& b);

// The supported sample files of one folder, sorted, or the reason there are none.
struct SampleFolderListing
{
    juce::String folder;
    std::vector<juce::String> names; // file names without the folder, by compareSampleFileNames
    juce::String message;            // empty after a complete scan

    // The listing holds a file other than the one at from.
    bool canStepFrom(const SampleFilePath& from) const;
    // The listed file next to from (direction above 0: the next, else the previous), wrapping at both ends;
    // a path that is not listed steps to where it would sort. Nothing when no other file is listed.
    std::optional<juce::String> stepFrom(const SampleFilePath& from, int direction) const;
};

// How much of a folder a scan may meet before it gives up. Visible files are what the user can count in
// the folder; the bound on every entry (hidden files and sub-folders included) keeps a folder full of
// hidden entries from making a scan without end.
struct SampleFolderScanLimits
{
    int visibleFiles = 65536;
    int entries = 4 * 65536;
};

// Lists the folder one level deep: files only, hidden ones skipped, symbolic links followed, those with a
// ".wav", ".aif", ".aiff" or ".flac" extension in any case kept, unless the entry's name is not well-formed
// UTF-8 or its path is not one a track can keep (isValidSampleSourcePath). The flag is read before every
// entry, hidden ones and sub-folders included: a cancelled scan returns no names and no message. Beyond the
// limits, or beyond 8 MiB of kept names, and for a folder that is not there, the listing has no names and
// says why.
SampleFolderListing scanSampleFolder(const juce::String& folder, const std::atomic<bool>& cancelled,
                                     const SampleFolderScanLimits& limits = {});

} // namespace velkora
