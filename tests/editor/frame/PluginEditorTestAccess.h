#pragma once

#include <editor/frame/PluginEditor.h>

namespace velkora
{

// The editor's inspector handlers as the panel calls them, for values and kinds no knob would send, and
// the track list's edits as a row's buttons run them.
struct PluginEditorTestAccess
{
    static void value(PluginEditor& e, StepParameterKind kind, int value) { e.onInspectorValue(kind, value); }
    static void musicalLength(PluginEditor& e, int index) { e.onInspectorMusicalLength(index); }
    static void musicalStart(PluginEditor& e, int index) { e.onInspectorMusicalStart(index); }
    static void clear(PluginEditor& e, StepParameterKind kind) { e.clearInspectorValue(kind); }
    static void tone(PluginEditor& e, StepToneKind kind, int hz) { e.onInspectorToneValue(kind, hz); }
    static void clearTone(PluginEditor& e, StepToneKind kind) { e.clearInspectorTone(kind); }
    static void patternLength(PluginEditor& e, int length) { e.onInspectorPatternLength(length); }
    static void valueGesture(PluginEditor& e, StepParameterKind kind, bool start) { e.onValueGesture(kind, start); }
    static void patternLengthGesture(PluginEditor& e, bool start) { e.onPatternLengthGesture(start); }
    // Insert, remove or duplicate as the row's button runs it, without the message it posts first.
    static void trackMutation(PluginEditor& e, int track, TrackMutationAction action)
    {
        e.applyTrackMutation(track, action);
    }
    // One record of a track's recorder queue, as the refresh tick hands it on.
    static void recordedNote(PluginEditor& e, int track, bool armedForStep, const RecordedInputRecord& record)
    {
        e.applyRecordedNote(track, armedForStep, record);
    }
    // The mode buttons, the SAMPLE MODE menu and RANDOMIZE.
    static void stepSpeed(PluginEditor& e, int speed) { e.onInspectorStepSpeed(static_cast<StepSpeed>(speed)); }
    static void noteMode(PluginEditor& e, int mode) { e.onInspectorNoteMode(static_cast<NotePlaybackMode>(mode)); }
    static void samplePlaybackMode(PluginEditor& e, int mode, bool reset)
    {
        e.onInspectorSamplePlaybackMode(static_cast<SamplePlaybackMode>(mode), reset);
    }
    static void randomize(PluginEditor& e, int kind, int scope, int constraint, int range)
    {
        e.randomizeSelectedTrack(static_cast<StepParameterKind>(kind), static_cast<StepRandomizationScope>(scope),
                                 static_cast<StepRandomizationConstraint>(constraint),
                                 static_cast<StepNoteRandomizationRange>(range));
    }
};

} // namespace velkora
