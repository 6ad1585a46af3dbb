/*
 * Draws two captioned sheets of inspector parts outside the inspector. The waveform sheet holds
 * live display components, each set up once by a small function, while the hint sheet has no
 * children and draws frozen hint cycles straight into its own paint. Both fill a shared list of
 * captions, which the common base paints together with the background.
 */
#include "editor/screenshots/InspectorScenes.h"

#include <editor/inspector/InspectorHintLine.h>
#include <editor/inspector/SampleWaveformDisplay.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <support/SampleWaveformFixtures.h>

#include <array>
#include <vector>

namespace velkora::editortest
{
namespace
{
// Derived sheets add their captions while being constructed. An override of paint must call this
// one first, since it fills the whole background.
class CaptionedSheet : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(LookAndFeel::backgroundColour());
        g.setFont(lookAndFeel.makeFont(11.0f, 0.0f));
        g.setColour(LookAndFeel::dimTextColour());
        for (const auto& [text, area] : captions)
            g.drawFittedText(text, area, juce::Justification::centredLeft, 1);
    }

protected:
    LookAndFeel lookAndFeel;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

class WaveformSheet : public CaptionedSheet
{
public:
    static constexpr int viewWidth = 300, viewHeight = 74, left = 180, gap = 14, top = 12;

    WaveformSheet()
    {
        const auto stereo = fixtures::syntheticWaveform("stereo", 2, 48000 * 600);
        const auto mono = fixtures::syntheticWaveform("mono", 1, 48000 * 20);
        const auto orange = juce::Colour(0xffff9f0a);

        add("stereo, whole",
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform({stereo, "", 0.3});
                d.setRegion(0, 12.5, 50.0, true);
                d.setFadeOverlay(20.0, 35.0, true, orange);
            });
        add("stereo, zoomed 8x",
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform({stereo, "", 0.3});
                d.setRegion(0, 12.5, 50.0, true);
                d.setFadeOverlay(20.0, 35.0, true, orange);
                // The range from 0.25 to 0.375 is 0.125 of the waveform, an eighth, hence 8x.
                SampleWaveformDisplay::ViewRange range{0.25, 0.375};
                d.setViewRangeQuietly(range);
            });
        add("plain region, fades",
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform({stereo, "", -1.0});
                d.setRegion(0, 0.0, 100.0, false);
                d.setFadeOverlay(5.0, 60.0, true, juce::Colour(0xff4cc9ff));
            });
        add("mono",
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform({mono, "", 0.62});
                d.setRegion(0, 40.0, 30.0, false);
            });
        add("region, envelope hidden",
            [&](SampleWaveformDisplay& d)
            {
                d.setWaveform({stereo, "", 0.5});
                d.setRegion(0, 12.5, 50.0, true);
                d.setFadeOverlay(20.0, 35.0, true, orange);
                d.setRegionVisible(false);
            });
        // The setup does nothing, so the display shows its state before any waveform is given.
        add("no sample", [](SampleWaveformDisplay&) {});
        // Runs after the last add, because the height follows from the number of views: six make
        // 12 + 6 * (74 + 14) = 540.
        setSize(left + viewWidth + 20, top + static_cast<int>(views.size()) * (viewHeight + gap));
    }

private:
    template <typename SetUp> void add(const juce::String& caption, SetUp&& setUp)
    {
        // The display lives on the heap, so this reference and the child registration stay valid
        // when the vector grows. The view counts itself already, hence the size less one: the
        // second lands at 12 + 88 = 100.
        auto& view = *views.emplace_back(std::make_unique<SampleWaveformDisplay>());
        const int y = top + static_cast<int>(views.size() - 1) * (viewHeight + gap);
        view.setBounds(left, y, viewWidth, viewHeight);
        setUp(view);
        addAndMakeVisible(view);
        captions.push_back({caption, {12, y, left - 20, viewHeight}});
    }

    std::vector<std::unique_ptr<SampleWaveformDisplay>> views;
};

class HintLineSheet : public CaptionedSheet
{
public:
    static constexpr int panelWidth = 560, panelHeight = 80, left = 140, gap = 10, top = 10;

    HintLineSheet()
    {
        // The same hint at three moments: typing (1.2 s in), holding (cursor on) and erasing.
        const std::array<std::pair<const char*, int>, 3> moments{
            {{"typing", 1200}, {"holding, cursor", 2600 + 6000 - 900}, {"erasing", 2600 + 6000 + 300}}};
        for (size_t i = 0; i < moments.size(); ++i)
        {
            auto cycle = InspectorHintCycle::makeSeeded();
            // The order is shuffled, so hint 8 is looked up and not assumed to sit at a fixed
            // place. Each moment starts from a new cycle, because advance() counts on from where a
            // cycle stands.
            cycle.position =
                static_cast<int>(std::find(cycle.order.begin(), cycle.order.end(), 8) - cycle.order.begin());
            cycle.advance(moments[i].second);
            cycles[i] = cycle;
            captions.push_back(
                {moments[i].first,
                 {12, top + static_cast<int>(i) * (panelHeight + gap), left - 20, panelHeight}});
        }
        setSize(left + panelWidth + 20, top + 3 * (panelHeight + gap));
    }

    void paint(juce::Graphics& g) override
    {
        CaptionedSheet::paint(g);
        for (size_t i = 0; i < cycles.size(); ++i)
        {
            const auto panel = juce::Rectangle<int>(left, top + static_cast<int>(i) * (panelHeight + gap),
                                                    panelWidth, panelHeight);
            g.setColour(LookAndFeel::windowColour());
            g.fillRect(panel);
            // Restores the origin at the end of each pass; otherwise the offsets would add up and
            // the second panel would be drawn too far down.
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(panel.getPosition());
            // The strip is given relative to the panel's corner, which is why the origin was moved
            // there. The cycles never advance here, so each repaint gives the same picture.
            inspectorHintLine::draw(g, lookAndFeel, cycles[i],
                                    inspectorHintLine::stripBounds(panel.getWidth(), panel.getHeight()));
        }
    }

private:
    std::array<InspectorHintCycle, 3> cycles;
};
} // namespace

std::unique_ptr<juce::Component> makeWaveformSheet()
{
    return std::make_unique<WaveformSheet>();
}

std::unique_ptr<juce::Component> makeHintLineSheet()
{
    return std::make_unique<HintLineSheet>();
}

} // namespace velkora::editortest
