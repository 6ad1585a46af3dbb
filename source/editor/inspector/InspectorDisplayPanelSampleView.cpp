// The inspector's sample: musical START and LENGTH as shares of it, and the waveform view's content.
#include "editor/inspector/InspectorDisplayPanel.h"

#include "editor/inspector/InspectorSampleView.h"
#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{

// The explicit velkora:: is needed: this member hides the free function of the same name, so an
// unqualified call would find only the member.
int InspectorDisplayPanel::syncedStartValue(int startSync) const noexcept
{
    return velkora::syncedStartValue(sampleState.waveform.get(), storedState, startSync);
}

int InspectorDisplayPanel::syncedSampleLengthValue(int lengthSync) const noexcept
{
    return velkora::syncedSampleLengthValue(sampleState.waveform.get(), storedState, lengthSync);
}

// The new state is stored first because the conversions and refreshWaveform below read
// sampleState, not the argument. Knobs are set without notification, so their listeners do not
// take the refresh for an edit, and a knob held by the mouse keeps its value.
void InspectorDisplayPanel::setSampleWaveform(const TrackEngine::SampleDisplayState& state)
{
    sampleState = state;

    const double fineStep = sampleFineDragStep(sampleState.waveform.get());
    lengthKnobSlider.setFineDragStep(fineStep);
    startKnobSlider.setFineDragStep(fineStep);

    // Musical values depend on the sample's length and rate, which may arrive after the sample loaded.
    if (stateValid && storedState.sampleTrack && storedState.baseLengthSync != -1 &&
        !lengthKnobSlider.isMouseButtonDown(false))
        lengthKnobSlider.setValue(syncedSampleLengthValue(storedState.baseLengthSync),
                                  juce::dontSendNotification);
    // A sync of -1 means there is no musical value to convert, so the knob is left as it is.
    if (stateValid && storedState.baseStartSync != -1 && !startKnobSlider.isMouseButtonDown(false))
        startKnobSlider.setValue(syncedStartValue(storedState.baseStartSync), juce::dontSendNotification);

    refreshWaveform();
}

void InspectorDisplayPanel::refreshWaveform()
{
    if (!contentShown || !stateValid || !storedState.sampleTrack)
    {
        waveformDisplay.setVisible(false);
        return;
    }
    waveformDisplay.setVisible(true);
    waveformDisplay.setWaveform(sampleState);

    const auto& s = storedState;
    const auto& fades = s.fades;
    // An override on the shown step wins over modulation, and modulation over the plain text
    // colour.
    const auto fadeColour = s.showsStep() && (fades.fadeInOverridden || fades.fadeOutOverridden)
                                ? LookAndFeel::overrideColour()
                            : s.fadeInSources != 0 || s.fadeOutSources != 0 ? LookAndFeel::accentColour()
                                                                            : LookAndFeel::textColour();
    // Fades are kept in basis points and passed on as percent: 2500 becomes 25.0.
    waveformDisplay.setFadeOverlay(fades.effectiveFadeIn / 100.0, fades.effectiveFadeOut / 100.0,
                                   !fades.fadeInMixed && !fades.fadeOutMixed, fadeColour);

    // When the selected steps disagree on START or LENGTH, no single region fits them all.
    const bool regionShown = !s.selection.startMixed && !s.selection.lengthMixed;
    waveformDisplay.setRegionVisible(regionShown);
    if (!regionShown)
        return;
    const auto shares = inspectorRegionShares(sampleState.waveform.get(), s);
    // Note 60 is the zero point, so note 72 passes 12.
    waveformDisplay.setRegion(s.effectiveNote - 60, shares.startPercent, shares.lengthPercent,
                              s.showsStep() && (s.startOverridden || s.lengthOverridden));
}

} // namespace velkora
