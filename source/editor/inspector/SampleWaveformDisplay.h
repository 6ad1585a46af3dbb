#pragma once

#include "engine/track/TrackEngine.h"
#include "engine/voice/SampleWaveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace velkora
{

// The inspector's small waveform view of a sample track's sample: the shared summary, the region that
// plays, the fade envelope and the voice's play position. The user zooms (wheel, vertical drag) and pans
// (horizontal drag) it; the visible part is reported to the owner, which remembers it per track. It
// changes no model state: no audio, no undo entry, nothing saved. Message thread.
class SampleWaveformDisplay : public juce::Component
{
public:
    // The visible part of the sample, as fractions of the whole (0 the first frame, 1 its end).
    struct ViewRange
    {
        double start = 0.0;
        double end = 1.0;

        // Both ends within 1e-9.
        bool isSameAs(const ViewRange& other) const noexcept;
    };

    enum class DragMode
    {
        undecided = 0,
        pan = 1,
        zoom = 2,
    };

    SampleWaveformDisplay();

    // Told after every change made by setViewRange (mouse zooms, pans and double-clicks included).
    std::function<void(ViewRange)> onViewRangeChanged;

    // Each setter repaints only when it changes something.
    // Takes the waveform and play position; another sample (by asset id) resets the view to the whole
    // sample and ends a drag, without notifying. A new summary of the same sample keeps the view.
    void setWaveform(const TrackEngine::SampleDisplayState& state);
    // The region that plays, in frames of the current waveform; the transposition does not move them.
    void setRegion(int transposeSemitones, double startPercent, double lengthPercent, bool highlighted);
    void setRegionVisible(bool visible);
    // Percentages of the region, clamped to 0..100 (negative or non-finite: 0).
    void setFadeOverlay(double fadeInPercent, double fadeOutPercent, bool visible, juce::Colour colour);
    // Clamps the range (written back into it); stores, repaints and notifies only on a change.
    void setViewRange(ViewRange& range);
    // The same, never notifying: for a remembered range the owner gives back.
    void setViewRangeQuietly(ViewRange& range);
    // Drops the waveform; region 0..0, no play position, no highlight, the whole sample in view, drag ended.
    // Region and fade visibility and the fade values stay.
    void clearWaveform();
    void cancelDrag() noexcept;

    // The valid range nearest to the argument for the current waveform.
    ViewRange clampViewRange(ViewRange range) const noexcept;
    // The narrowest span: one frame, but never below 1/64 of the sample.
    double minimumViewSpan() const noexcept;
    float positionToX(double position, juce::Rectangle<float> area) const noexcept;
    double xToPosition(float x) const noexcept;

    ViewRange getViewRange() const noexcept { return viewRange; }
    double getPlayPosition() const noexcept { return playPosition; }
    const std::shared_ptr<const SampleWaveform>& getWaveform() const noexcept { return waveform; }
    bool isDragging() const noexcept { return dragging; }
    double getRegionStartFrame() const noexcept { return regionStartFrame; }
    double getRegionEndFrame() const noexcept { return regionEndFrame; }
    bool isRegionHighlighted() const noexcept { return highlighted; }
    bool isRegionVisible() const noexcept { return regionVisible; }
    bool areFadesVisible() const noexcept { return fadesVisible; }
    double getFadeInPercent() const noexcept { return fadeInPercent; }
    double getFadeOutPercent() const noexcept { return fadeOutPercent; }
    juce::Colour getFadeColour() const noexcept { return fadeColour; }
    DragMode getDragMode() const noexcept { return dragMode; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    bool hasFrames() const noexcept;
    // The pixel column of the play line, or none while it is not drawn.
    std::optional<int> playLineColumn() const noexcept;
    bool storeViewRange(ViewRange& range);
    void zoomAround(ViewRange from, double anchor, double wantedSpan);
    void paintWaveform(juce::Graphics& g, float w, float h) const;
    void paintFadeEnvelope(juce::Graphics& g, float h, double rs, double re, double vs, double ve, float xs,
                           float rw) const;

    std::shared_ptr<const SampleWaveform> waveform;
    double playPosition = -1.0;
    double regionStartFrame = 0.0;
    double regionEndFrame = 0.0;
    bool highlighted = false;
    bool regionVisible = true;
    double fadeInPercent = 0.0;
    double fadeOutPercent = 0.0;
    bool fadesVisible = false;
    juce::Colour fadeColour{0x00000000};
    ViewRange viewRange;
    ViewRange dragStartRange;
    juce::Point<float> mouseDownPosition;
    DragMode dragMode = DragMode::undecided;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SampleWaveformDisplay)
};

} // namespace velkora
