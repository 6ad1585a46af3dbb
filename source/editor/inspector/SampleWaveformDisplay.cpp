/*
 * Draws a sample's minimum/maximum summary with its region, fades and play line, and turns mouse
 * gestures into zooming and panning. Setters store state and request a repaint when it differs;
 * paint only reads that state. Horizontal drawing goes through the visible range, held as
 * fractions of the sample, so a change of view moves all layers together. Gestures end in
 * setViewRange, which clamps, stores and then notifies, while a change of sample resets the view
 * directly. The region is computed from the current waveform's frame count, so setRegion belongs
 * after setWaveform.
 */
#include "editor/inspector/SampleWaveformDisplay.h"

#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr double sameTolerance = 1e-9;
constexpr double widestZoomIn = 1.0 / 64.0;
constexpr float dragThresholdPixels = 3.0f;
constexpr double zoomDoublingPixels = 80.0;

const juce::Colour surfaceFill{0xff1c1c1c};
const juce::Colour outline{0xff4c4c4c};
const juce::Colour regionHighlight{0xff39ff88};
const juce::Colour regionPlain{0xfff2f2f2};
const juce::Colour zeroLine{0xffa0a0a0};
const juce::Colour waveColour{0xccf2f2f2};
const juce::Colour playLine{0xffffd60a};

bool differs(double a, double b) noexcept
{
    // The negated comparison makes NaN count as different, so a setter does not mistake it for an
    // unchanged value.
    return !(std::abs(a - b) < sameTolerance);
}

const juce::String& assetIdOf(const std::shared_ptr<const SampleWaveform>& waveform)
{
    // The function returns a reference, so the null case needs a string that outlives the call.
    static const juce::String none;
    return waveform != nullptr ? waveform->id : none;
}

int nearest(double x) noexcept
{
    return static_cast<int>(std::lround(x));
}
} // namespace

bool SampleWaveformDisplay::ViewRange::isSameAs(const ViewRange& other) const noexcept
{
    return !differs(start, other.start) && !differs(end, other.end);
}

SampleWaveformDisplay::SampleWaveformDisplay()
{
    setComponentID("inspector-sample-waveform");
}

bool SampleWaveformDisplay::hasFrames() const noexcept
{
    return waveform != nullptr && waveform->frames > 0;
}

void SampleWaveformDisplay::setWaveform(const TrackEngine::SampleDisplayState& state)
{
    // The waveform is compared by pointer, so a new summary object counts as a change even when it
    // has the same asset id.
    if (state.waveform == waveform && !differs(state.playPosition, playPosition))
        return;
    if (state.waveform == waveform)
    {
        // Only the play line moved: the columns it leaves and takes are all that change.
        const auto oldColumn = playLineColumn();
        // The old column had to be taken before this assignment, because playLineColumn reads the
        // stored position.
        playPosition = state.playPosition;
        for (const auto column : {oldColumn, playLineColumn()})
            if (column.has_value())
                repaint(*column, 0, 1, getHeight());
        return;
    }

    // Must run before the waveform is replaced: it needs the old id, and the reference from
    // assetIdOf points into the old object.
    const bool otherSample = assetIdOf(state.waveform) != assetIdOf(waveform);
    waveform = state.waveform;
    playPosition = state.playPosition;
    if (otherSample)
    {
        // A drag still running would go on applying a start range taken from the previous sample,
        // so it ends together with the view reset.
        viewRange = {};
        cancelDrag();
    }
    repaint();
}

void SampleWaveformDisplay::setRegion(int transposeSemitones, double startPercent, double lengthPercent,
                                      bool isHighlighted)
{
    // The result is in frames of the current waveform. After a sample of another length arrives,
    // the stored region still refers to the old frame count until this method is called again.
    const auto region = computeSampleRegion(waveform != nullptr ? waveform->frames : 0, transposeSemitones,
                                            startPercent, lengthPercent);
    if (!differs(region.startFrame, regionStartFrame) && !differs(region.endFrame, regionEndFrame) &&
        isHighlighted == highlighted)
        return;
    regionStartFrame = region.startFrame;
    regionEndFrame = region.endFrame;
    highlighted = isHighlighted;
    repaint();
}

void SampleWaveformDisplay::setRegionVisible(bool visible)
{
    if (visible == regionVisible)
        return;
    regionVisible = visible;
    repaint();
}

void SampleWaveformDisplay::setFadeOverlay(double fadeIn, double fadeOut, bool visible, juce::Colour colour)
{
    // Cleaning the values before the comparison below means that 150 after 100, or NaN after 0, is
    // no change and causes no repaint.
    const auto percent = [](double value)
    { return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0; };
    fadeIn = percent(fadeIn);
    fadeOut = percent(fadeOut);
    if (!differs(fadeIn, fadeInPercent) && !differs(fadeOut, fadeOutPercent) && visible == fadesVisible &&
        colour == fadeColour)
        return;
    fadeInPercent = fadeIn;
    fadeOutPercent = fadeOut;
    fadesVisible = visible;
    fadeColour = colour;
    repaint();
}

bool SampleWaveformDisplay::storeViewRange(ViewRange& range)
{
    // The clamped range reaches the caller even when nothing is stored; the return value only
    // tells whether the view changed.
    range = clampViewRange(range);
    if (range.isSameAs(viewRange))
        return false;
    viewRange = range;
    repaint();
    return true;
}

void SampleWaveformDisplay::setViewRange(ViewRange& range)
{
    // The callback runs after the view is stored, so an owner that passes the same range straight
    // back finds no difference and the notification does not loop.
    if (storeViewRange(range) && onViewRangeChanged)
        onViewRangeChanged(viewRange);
}

void SampleWaveformDisplay::setViewRangeQuietly(ViewRange& range)
{
    storeViewRange(range);
}

void SampleWaveformDisplay::clearWaveform()
{
    waveform.reset();
    regionStartFrame = 0.0;
    regionEndFrame = 0.0;
    // A negative position lies outside any clamped view, so playLineColumn returns no column and
    // no line is drawn.
    playPosition = -1.0;
    highlighted = false;
    viewRange = {};
    cancelDrag();
    repaint();
}

void SampleWaveformDisplay::cancelDrag() noexcept
{
    // With this flag off, mouseDrag ignores further movement until the next accepted mouseDown.
    dragging = false;
    dragMode = DragMode::undecided;
}

double SampleWaveformDisplay::minimumViewSpan() const noexcept
{
    if (!hasFrames())
        return widestZoomIn;
    // A sample of 10 frames can be narrowed to 0.1, one frame; one of 1000 frames stops at 1/64
    // rather than 0.001. A single frame gives 1, so it cannot be zoomed.
    return std::min(std::max(1.0 / waveform->frames, widestZoomIn), 1.0);
}

SampleWaveformDisplay::ViewRange SampleWaveformDisplay::clampViewRange(ViewRange range) const noexcept
{
    if (!std::isfinite(range.start) || !std::isfinite(range.end))
        return {};
    const double minimum = minimumViewSpan();
    const double wanted = range.end - range.start;
    // A reversed or too narrow range gets the minimum span, measured from its start.
    const double span = std::min(std::isfinite(wanted) && wanted >= minimum ? wanted : minimum, 1.0);
    // The range slides back inside the sample and keeps its span: 0.9 to 1.1 becomes 0.8 to 1.0.
    // This is what stops a pan at the ends without zooming.
    const double start = range.start < 0.0 ? 0.0 : std::min(range.start, 1.0 - span);
    return {start, start + span};
}

float SampleWaveformDisplay::positionToX(double position, juce::Rectangle<float> area) const noexcept
{
    const double span = viewRange.end - viewRange.start;
    if (!(span > 0.0) || !std::isfinite(position))
        return area.getX();
    // The result is not clamped, so a position outside the view gives an x outside the area. With
    // 0.25 to 0.75 in view over 200 pixels, position 0.5 gives x 100.
    return area.getX() + static_cast<float>((position - viewRange.start) / span * area.getWidth());
}

std::optional<int> SampleWaveformDisplay::playLineColumn() const noexcept
{
    if (!std::isfinite(playPosition) || playPosition < viewRange.start || playPosition > viewRange.end)
        return std::nullopt;
    // Uses the component's full size, as paint does, so the column that setWaveform repaints is
    // the one that gets drawn.
    const juce::Rectangle<float> area(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    return nearest(positionToX(playPosition, area));
}

double SampleWaveformDisplay::xToPosition(float x) const noexcept
{
    const int width = getWidth();
    if (width <= 0 || !std::isfinite(x))
        return viewRange.start;
    const double span = viewRange.end - viewRange.start;
    // Clamping to the view keeps the anchor visible when the pointer lies beyond an edge.
    return std::clamp(viewRange.start + static_cast<double>(x) / width * span, viewRange.start,
                      viewRange.end);
}

void SampleWaveformDisplay::zoomAround(ViewRange from, double anchor, double wantedSpan)
{
    const double minimum = minimumViewSpan();
    // An overflowed span means the whole sample; NaN fails the comparison below and falls to the
    // minimum.
    if (std::isfinite(wantedSpan))
        wantedSpan = wantedSpan < minimum ? minimum : std::min(wantedSpan, 1.0);
    else
        wantedSpan = wantedSpan > 0.0 ? 1.0 : minimum;

    const double span = from.end - from.start;
    // r is the anchor's share of the old view, and keeping it holds the anchor under the same
    // pixel. From 0 to 1 with anchor 0.25 and a wanted span of 0.5, the next view is 0.125 to
    // 0.625. Near the sample's ends, clampViewRange may still shift the result.
    const double r = span > 0.0 ? (anchor - from.start) / span : 0.5;
    ViewRange next{anchor - r * wantedSpan, anchor + (1.0 - r) * wantedSpan};
    setViewRange(next);
}

void SampleWaveformDisplay::mouseWheelMove(const juce::MouseEvent& event,
                                           const juce::MouseWheelDetails& wheel)
{
    double delta = wheel.deltaY;
    if (!std::isfinite(delta) || delta == 0.0 || !hasFrames())
        return;
    // Undoes the system's inverted scrolling, so the same wheel movement zooms the same way under
    // either setting.
    if (wheel.isReversed)
        delta = -delta;
    const double span = viewRange.end - viewRange.start;
    // The exponential makes opposite movements cancel out: a delta of 1 halves the span and -1
    // doubles it.
    zoomAround(viewRange, xToPosition(event.position.x), std::exp2(-delta) * span);
}

void SampleWaveformDisplay::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown() || !std::isfinite(event.position.x) ||
        !std::isfinite(event.position.y) || !hasFrames())
        return;
    // The view and the pointer are captured together, because mouseDrag computes each new view
    // from this pair.
    dragStartRange = viewRange;
    mouseDownPosition = event.position;
    dragMode = DragMode::undecided;
    dragging = true;
}

void SampleWaveformDisplay::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging || !event.mods.isLeftButtonDown() || !std::isfinite(event.position.x) ||
        !std::isfinite(event.position.y))
        return;
    // Offsets count from the press, not from the previous event, so clamping at an end does not
    // accumulate: moving the pointer back restores the earlier view.
    const float dx = event.position.x - mouseDownPosition.x;
    const float dy = event.position.y - mouseDownPosition.y;

    if (dragMode == DragMode::undecided)
    {
        if (std::abs(dx) < dragThresholdPixels && std::abs(dy) < dragThresholdPixels)
            return;
        // The larger movement picks the mode, and a tie picks pan. The choice then holds until the
        // drag ends, so a wavering pointer does not switch between panning and zooming.
        dragMode = std::abs(dx) >= std::abs(dy) ? DragMode::pan : DragMode::zoom;
    }

    const double startSpan = dragStartRange.end - dragStartRange.start;
    const int width = getWidth();
    if (dragMode == DragMode::pan)
    {
        if (width <= 0)
            return;
        // The content follows the pointer: 40 pixels to the right in a width of 200, with a span
        // of 0.5, shifts the view 0.1 towards the start.
        const double shift = static_cast<double>(dx) / width * startSpan;
        ViewRange next{dragStartRange.start - shift, dragStartRange.end - shift};
        setViewRange(next);
        return;
    }

    // xToPosition would read the current view, which this drag has already changed, so the anchor
    // is worked out from the view at the press.
    const double anchor =
        width > 0
            ? std::clamp(dragStartRange.start + static_cast<double>(mouseDownPosition.x) / width * startSpan,
                         dragStartRange.start, dragStartRange.end)
            : dragStartRange.start;
    // Dragging down 80 pixels doubles the starting span, and dragging up 80 pixels halves it.
    zoomAround(dragStartRange, anchor, std::exp2(dy / zoomDoublingPixels) * startSpan);
}

void SampleWaveformDisplay::mouseUp(const juce::MouseEvent&)
{
    cancelDrag();
}

void SampleWaveformDisplay::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown() || !hasFrames())
        return;
    // Needs a named variable because setViewRange writes the clamped range back. Going through it
    // also tells the owner of the reset.
    ViewRange whole{};
    setViewRange(whole);
    cancelDrag();
}

void SampleWaveformDisplay::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(surfaceFill);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 2.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 2.0f, 1.0f);

    // Without a drawable summary only the background and outline appear. This check also keeps the
    // division by the frame count below from dividing by zero.
    if (waveform == nullptr || waveform->frames < 1 || waveform->overviewPoints < 1 || w < 2.0f || h < 4.0f)
        return;

    const double frames = waveform->frames;
    // rs and re are the region's ends as fractions of the sample, with re never below rs; vs and
    // ve are its visible part. When the region is scrolled out of view, ve is not above vs, and
    // the fill and fades are skipped.
    const double rs = std::clamp(regionStartFrame / frames, 0.0, 1.0);
    const double re = std::max(std::min(regionEndFrame / frames, 1.0), rs);
    const double vs = std::max(viewRange.start, rs);
    const double ve = std::min(viewRange.end, re);
    const juce::Rectangle<float> area(0.0f, 0.0f, w, h);
    const float xs = positionToX(vs, area);
    const float rw = positionToX(ve, area) - xs;
    const auto regionColour = highlighted ? regionHighlight : regionPlain;

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(0, 0, nearest(w), nearest(h));

    if (regionVisible && ve > vs)
    {
        g.setColour(regionColour.withAlpha(static_cast<juce::uint8>(31)));
        g.fillRect(xs, 0.0f, rw, h);
    }

    // Drawn over the region tint but under the fades, region edges and play line, so those stay
    // readable on top of the wave.
    paintWaveform(g, w, h);

    if (regionVisible && fadesVisible && ve > vs)
        paintFadeEnvelope(g, h, rs, re, vs, ve, xs, rw);

    if (regionVisible)
    {
        g.setColour(regionColour);
        for (const double position : {rs, re})
        {
            // The tolerance keeps an edge that sits on the view's boundary from vanishing through
            // rounding.
            if (position < viewRange.start - sameTolerance || position > viewRange.end + sameTolerance)
                continue;
            float x = positionToX(position, area);
            // The edge line is two pixels wide and centred on x, so at a boundary half of it would
            // be clipped. Moving x one pixel inwards shows it whole.
            if (std::abs(position - viewRange.start) <= sameTolerance)
                x = 1.0f;
            else if (std::abs(position - viewRange.end) <= sameTolerance)
                x = w - 1.0f;
            g.fillRect(x - 1.0f, 0.0f, 2.0f, h);
        }
    }

    if (const auto column = playLineColumn())
    {
        g.setColour(playLine);
        g.drawVerticalLine(*column, 0.0f, h);
    }
}

void SampleWaveformDisplay::paintWaveform(juce::Graphics& g, float w, float h) const
{
    const int channelsDrawn = std::clamp(waveform->channels, 1, 2);
    const int columns = std::max(1, nearest(w));
    const double span = viewRange.end - viewRange.start;

    const int coarseCount = std::min(waveform->overviewPoints, SampleWaveform::maxOverviewPoints);
    const bool fineAvailable = waveform->detailPoints > 0 && !waveform->detail[0].empty();
    // The finer summary is used once the view holds fewer coarse points than pixel columns: of
    // 1000 points, a span of 0.25 shows 250, too few for 300 columns.
    const bool useFine = columns > span * coarseCount && fineAvailable;
    const int bucketCount =
        useFine ? std::min(waveform->detailPoints, SampleWaveform::maxDetailPoints) : coarseCount;

    const float bandHeight = h / static_cast<float>(channelsDrawn);
    for (int c = 0; c < channelsDrawn; ++c)
    {
        const auto channel = static_cast<std::size_t>(c);
        const SampleWaveform::Range* buckets =
            useFine ? waveform->detail[channel].data() : waveform->overview[channel].data();
        // Limits reads to what this channel's detail holds; columns past its end show only the
        // zero line.
        const int available =
            useFine ? std::min(bucketCount, static_cast<int>(waveform->detail[channel].size())) : bucketCount;
        const float cy = static_cast<float>(c) * bandHeight + bandHeight * 0.5f;
        // A full-scale peak reaches 46 % of the band from its centre, which leaves a gap between
        // two channels.
        const float amplitude = bandHeight * 0.46f;

        g.setColour(zeroLine);
        g.fillRect(0.0f, static_cast<float>(nearest(cy)), w, 1.0f);

        g.setColour(waveColour);
        for (int j = 0; j < columns; ++j)
        {
            // Each column covers the buckets its pixel spans: with 1000 buckets over 200 columns,
            // column 3 takes 15 to 19. Rounding outwards skips no bucket between columns, and when
            // zoomed in far, first + 1 still gives each column one bucket.
            const double from = (j * span / columns + viewRange.start) * bucketCount;
            const double to = ((j + 1) * span / columns + viewRange.start) * bucketCount;
            const int first = std::clamp(static_cast<int>(std::floor(from)), 0, bucketCount - 1);
            const int end = std::min(std::max(static_cast<int>(std::ceil(to)), first + 1), bucketCount);
            // Starting from zero ties each bar to the centre line, even where the samples of a
            // column all have one sign.
            float lo = 0.0f, hi = 0.0f;
            for (int b = first; b < std::min(end, available); ++b)
            {
                lo = std::min(lo, std::clamp(buckets[b].minimum, -1.0f, 1.0f));
                hi = std::max(hi, std::clamp(buckets[b].maximum, -1.0f, 1.0f));
            }
            const float top = cy - hi * amplitude;
            const float bottom = cy - lo * amplitude;
            if (bottom > top)
                g.fillRect(static_cast<float>(j), top, 1.0f, bottom - top);
        }
    }
}

void SampleWaveformDisplay::paintFadeEnvelope(juce::Graphics& g, float h, double rs, double re, double vs,
                                              double ve, float xs, float rw) const
{
    const juce::Rectangle<float> area(0.0f, 0.0f, static_cast<float>(getWidth()), h);
    // About one segment per visible pixel, and at least two.
    const int n = std::max(2, nearest(rw));
    const double fadeIn = fadeInPercent / 100.0;
    const double fadeOut = fadeOutPercent / 100.0;
    const double regionSpan = re - rs;

    juce::Path line;
    line.preallocateSpace(3 * (n + 1) + 8);
    for (int i = 0; i <= n; ++i)
    {
        const double q = vs + i * (ve - vs) / n;
        // t runs over the whole region rather than its visible part, so the fades keep their place
        // while zooming. The caller's check that ve is above vs ensures that regionSpan is not
        // zero.
        const double t = (q - rs) / regionSpan;
        // A fade of zero counts as full gain, which also avoids dividing by zero. With a 25 %
        // fade-in, t = 0.125 gives 0.5; where both fades overlap, their gains multiply.
        const double gain = (fadeIn > 0.0 ? std::clamp(t / fadeIn, 0.0, 1.0) : 1.0) *
                            (fadeOut > 0.0 ? std::clamp((1.0 - t) / fadeOut, 0.0, 1.0) : 1.0);
        const juce::Point<float> point(positionToX(q, area), h - static_cast<float>(gain) * h);
        if (i == 0)
            line.startNewSubPath(point);
        else
            line.lineTo(point);
    }

    // The copy is closed along the bottom for the fill, while the original stays open so that the
    // stroke follows only the curve.
    auto filled = line;
    filled.lineTo(xs + rw, h);
    filled.lineTo(xs, h);
    filled.closeSubPath();
    g.setColour(fadeColour.withAlpha(static_cast<juce::uint8>(36)));
    g.fillPath(filled);
    g.setColour(fadeColour.withAlpha(static_cast<juce::uint8>(230)));
    g.strokePath(line, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace velkora
