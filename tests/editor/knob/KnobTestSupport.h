#pragma once

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/knob/RotarySlider.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/values/ValueText.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <vector>

namespace velkora::editortest
{

// What a knob reported: gesture brackets and the values onValueChange saw.
struct KnobRecorder
{
    int starts = 0;
    int ends = 0;
    int clears = 0;
    std::vector<double> values;
    // Set when a callback came while no gesture was open, or a gesture opened inside another.
    bool outsideGesture = false;

    void attach(RotarySlider& knob)
    {
        knob.onDragStart = [this]
        {
            outsideGesture = outsideGesture || starts != ends;
            ++starts;
        };
        knob.onDragEnd = [this]
        {
            outsideGesture = outsideGesture || starts != ends + 1;
            ++ends;
        };
        knob.onValueChange = [this, &knob]
        {
            outsideGesture = outsideGesture || starts != ends + 1;
            values.push_back(knob.getValue());
        };
    }

    static void detach(RotarySlider& knob)
    {
        knob.onDragStart = nullptr;
        knob.onDragEnd = nullptr;
        knob.onValueChange = nullptr;
    }

    int pairs() const { return starts == ends ? starts : -1; }
};

// A page with the editor's look-and-feel holding one knob (id "knob", 64 x 80 at 250, 300) and a
// focusable neighbour.
class KnobPage : public juce::Component
{
public:
    KnobPage()
    {
        setLookAndFeel(&lookAndFeel);
        knob.setComponentID("knob");
        addAndMakeVisible(knob);
        knob.setBounds(250, 300, 64, 80);
        neighbour.setWantsKeyboardFocus(true);
        addAndMakeVisible(neighbour);
        neighbour.setBounds(0, 0, 20, 20);
    }

    ~KnobPage() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }

    LookAndFeel lookAndFeel;
    RotarySlider knob;
    juce::Component neighbour;
};

// A knob on 0 to 100 (no interval) at 30 in a window, with its callbacks recorded.
struct KnobFixture
{
    explicit KnobFixture(WindowForm form = WindowForm::ownWindow) : window(page, 600, 600, form)
    {
        knob().setRange(0.0, 100.0, 0.0);
        knob().setValue(30.0, juce::dontSendNotification);
        knob().textFromValueFunction = [](double v) { return juce::String(v, 1); };
        recorder.attach(knob());
    }

    ~KnobFixture()
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
        KnobRecorder::detach(knob());
    }

    RotarySlider& knob() { return page.knob; }
    juce::Point<int> centre() { return centreInWindow(page.knob); }
    // Lets the messages posted so far (the text field's Return, Escape and focus loss) run.
    static void settle() { runMessageLoopUntilPostedMarkerRuns(); }

    // A right click on the knob that should open its menu.
    juce::CallOutBox* rightClickForMenu() { return rightClickForMenu(page.knob); }

    juce::CallOutBox* rightClickForMenu(juce::Component& target)
    {
        const auto position = centreInWindow(target);
        focusAndPointAt(window.window(), position);
        input.rightClick(position);
        return waitForOpenedMenu();
    }

    static bool waitUntilMenuClosed() { return waitUntilNoCallout(); }

    KnobPage page;
    ComponentWindow window;
    SyntheticInput input{window.window()};
    KnobRecorder recorder;
};

} // namespace velkora::editortest
