/*
 * Builds two scenes that bring rotary knobs into fixed states and keep them there for a capture.
 * The gallery fills a list of cells in its constructor, lays the knobs out from that list and
 * later paints their labels from it; its scene then opens one value entry and puts the pointer on
 * another knob. The menu scene right-clicks a single knob with synthetic input and runs the
 * message loop until the call-out shows. Both do this work while they are constructed, so a scene
 * is ready when its factory returns.
 */
#include "editor/screenshots/KnobScenes.h"

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/knob/RotarySlider.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/values/ValueText.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>
#include <vector>

namespace velkora::editortest
{
namespace
{
juce::String percentText(double value)
{
    return juce::String(juce::roundToInt(value)) + "%";
}

// Rounds before choosing the side, so a small offset such as -0.3 reads "C" and not "L0". The
// letter carries the sign and the number is the absolute value: -12 gives "L12" and 50 gives
// "R50".
juce::String panText(double value)
{
    const int pan = static_cast<int>(roundHalfEven(value));
    return pan == 0 ? juce::String("C") : (pan < 0 ? "L" : "R") + juce::String(std::abs(pan));
}

juce::String numberText(double value)
{
    return juce::String(juce::roundToInt(value));
}

// Knobs of the inspector's and track rows' sizes in a row, the two-value ones below, each with its label.
class KnobGallery : public juce::Component
{
public:
    KnobGallery()
    {
        setLookAndFeel(&lookAndFeel);

        add("0%", percentText).setValue(0.0, juce::dontSendNotification);
        add("50%", percentText).setValue(50.0, juce::dontSendNotification);
        add("100%", percentText).setValue(100.0, juce::dontSendNotification);
        auto& hovered = add("HOVERED", percentText);
        hovered.setValue(70.0, juce::dontSendNotification);
        hovered.setComponentID("knob-hovered");
        for (const double value : {0.0, 50.0})
        {
            auto& pan = add(value == 0.0 ? "BIPOLAR 0" : "BIPOLAR 50", panText);
            // Replaces the 0 to 100 range set by add. With -100 to 100, the value 0 lies in the
            // middle of the range and 50 lies three quarters of the way along it.
            pan.setRange(-100.0, 100.0, 1.0);
            pan.setValue(value, juce::dontSendNotification);
            pan.enableBipolarArc();
        }
        auto& note = add("CAPTION, EFFECTIVE", [](double v) { return formatNoteText(juce::roundToInt(v)); });
        // The range goes in before the value, because a slider clamps to the range it has: with
        // add's 0 to 100 still in place, a note above 100 would end up at 100.
        note.setRange(0.0, 127.0, 1.0);
        note.setValue(60.0, juce::dontSendNotification);
        note.setCaption("NOTE");
        // The knob's own value stays 60; the effective 67, seven semitones higher, is held beside
        // it and does not replace it.
        note.setEffectiveValue(67.0);
        note.setArcColour(LookAndFeel::accentColour());
        note.setValueTextColour(LookAndFeel::accentColour());
        auto& multi = add("MULTI", percentText);
        multi.setValue(40.0, juce::dontSendNotification);
        multi.setValueTextOverridden(true);
        auto& entry = add("TYPED ENTRY", percentText);
        entry.setValue(25.0, juce::dontSendNotification);
        entry.setComponentID("knob-entry-open");

        auto& twoValues = add("16 > 20", numberText, true);
        twoValues.setValue(16.0, juce::dontSendNotification);
        twoValues.setEffectiveValue(20.0);
        add("MULTI", numberText, true).setValueTextOverridden(true);
        auto& disabled = add("DISABLED", numberText, true);
        disabled.setValue(16.0, juce::dontSendNotification);
        disabled.setEffectiveValue(20.0);
        disabled.setEnabled(false);

        // Narrow and wide cells advance separate x positions, so the order of the add calls
        // matters only within a row. Nine narrow knobs bring x to 24 + 9 * 96 = 888 and three wide
        // ones bring wideX to 24 + 3 * 164 = 516; the larger plus a 24 pixel margin makes the
        // sheet 912 wide.
        int x = 24, wideX = 24;
        for (auto& cell : cells)
        {
            if (cell.wide)
            {
                cell.knob->setBounds(wideX, 170, 132, 24);
                wideX += 132 + 32;
            }
            else
            {
                cell.knob->setBounds(x + 16, 30, 64, 80);
                x += 96;
            }
        }
        setSize(std::max(x, wideX) + 24, 230);
    }

    ~KnobGallery() override
    {
        // The knobs go while the look-and-feel they inherit is still installed. The gallery then
        // lets go of it, since the member is destroyed before the Component base, which must not
        // be left pointing at it.
        cells.clear();
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(LookAndFeel::backgroundColour());
        g.setColour(LookAndFeel::dimTextColour());
        g.setFont(lookAndFeel.makeFont(9.0f, 0.0f));
        for (const auto& cell : cells)
        {
            const auto bounds = cell.knob->getBounds();
            // The label reaches 14 pixels past the knob on both sides. Under a narrow knob that is
            // 64 + 28 = 92 pixels within a pitch of 96, so neighbouring labels stay 4 pixels
            // apart; the wide row keeps the same gap, 160 within 164.
            g.drawFittedText(cell.label, bounds.getX() - 14, bounds.getBottom() + 6, bounds.getWidth() + 28, 12,
                             juce::Justification::centred, 1);
        }
    }

private:
    struct Cell
    {
        std::unique_ptr<RotarySlider> knob;
        juce::String label;
        bool wide = false;
    };

    // Returns the knob and not the cell: a later add may reallocate the vector and move its cells,
    // but the knob stays where it is on the heap. The range of 0 to 100 in steps of 1 is a default
    // that callers may replace.
    RotarySlider& add(const juce::String& label, std::function<juce::String(double)> text, bool wide = false)
    {
        auto& cell = cells.emplace_back(Cell{std::make_unique<RotarySlider>(), label, wide});
        cell.knob->setRange(0.0, 100.0, 1.0);
        cell.knob->textFromValueFunction = std::move(text);
        if (wide)
            cell.knob->enableEffectiveValueDisplay();
        addAndMakeVisible(*cell.knob);
        return *cell.knob;
    }

    LookAndFeel lookAndFeel;
    std::vector<Cell> cells;
};

// Throws when the id is not found, so a renamed component ID stops the scene instead of yielding a
// picture without the state it should show.
RotarySlider& knobIn(juce::Component& root, const juce::String& id)
{
    if (auto* knob = findById<RotarySlider>(root, id))
        return *knob;
    throw std::runtime_error(("No knob " + id).toStdString());
}

class KnobGalleryScene : public ScreenshotScene
{
public:
    KnobGalleryScene()
        : galleryWindow(gallery, gallery.getWidth(), gallery.getHeight()), input(galleryWindow.window())
    {
        knobIn(gallery, "knob-entry-open").showValueEntry();
        // The pointer rests 12 pixels below the knob's centre. A gallery knob is 80 high, so this
        // is still well inside it.
        input.moveTo(centreInWindow(knobIn(gallery, "knob-hovered")) + juce::Point<int>(0, 12));
    }

    juce::Component& window() override { return galleryWindow.window(); }

private:
    // The declaration order matters: the window is built from the size the gallery's constructor
    // has worked out, and the input from the window. Destruction runs the other way, so the
    // gallery outlives both.
    KnobGallery gallery;
    ComponentWindow galleryWindow;
    SyntheticInput input;
};
// One note knob with a lock, a note randomise with a scale and MOD 3 routed, its menu opened by a right
// click (the call-out is written as <state>-callout.png).
class KnobMenuScene : public ScreenshotScene
{
public:
    explicit KnobMenuScene(bool openModulators) : knobWindow(page, 240, 200), input(knobWindow.window())
    {
        page.setLookAndFeel(&lookAndFeel);
        page.addAndMakeVisible(knob);
        knob.setBounds(88, 60, 64, 80);
        knob.setRange(0.0, 127.0, 1.0);
        knob.setValue(60.0, juce::dontSendNotification);
        knob.textFromValueFunction = [](double v) { return formatNoteText(juce::roundToInt(v)); };
        knob.setCaption("NOTE");
        // The callbacks do nothing, because the scene shows the menu and at most opens a submenu;
        // it never picks an action that would call them.
        knob.setClearLockCallback([] {});
        knob.setRandomizeCallback([](StepRandomizationScope, StepRandomizationConstraint, StepNoteRandomizationRange) {});
        knob.setModulationCallbacks([](int) {}, [] {});
        knob.setLockContext(true, 1, 1);
        knob.setRandomizeContext(true, 1, StepParameterKind::note, 1, 1);
        // The mask 0b100 has only bit 2 set, counted from zero, which is the routed MOD 3.
        knob.setModulationContext(true, 1, 0b100, 1);

        const auto position = centreInWindow(knob);
        focusAndPointAt(knobWindow.window(), position);
        input.rightClick(position);
        // The menu comes up through the message loop, so the constructor has to run the loop
        // before it can go on. A timeout throws, since the picture would otherwise lack the
        // call-out.
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            throw std::runtime_error("The knob's menu did not open");
        waitForFocusedCallout();
        if (openModulators)
            openModulatorsSubmenu();
    }

    ~KnobMenuScene() override
    {
        auto& desktop = juce::Desktop::getInstance();
        // Dismissing a call-out only posts a message, so the loop below runs until the box is
        // gone; the page and the knob it belongs to must still exist at that point. Counting down
        // keeps the remaining indices valid if a component leaves the desktop.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*>(desktop.getComponent(i)))
                box->dismiss();
        runMessageLoopUntil([] { return findShownCallout() == nullptr; }, messageLoopEventTimeoutMs);
        page.setLookAndFeel(nullptr);
    }

    juce::Component& window() override { return knobWindow.window(); }

private:
    class Page : public juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }
    };

    // A click on "ADD MODULATOR", the fourth row (the section header is a row, separators are not).
    static void openModulatorsSubmenu()
    {
        auto* box = findShownCallout();
        auto* list = box != nullptr ? findById<juce::ListBox>(*box, "velkora-menu-list") : nullptr;
        if (list == nullptr)
            throw std::runtime_error("The knob's menu has no list");
        // Row 3 is the fourth, as rows count from zero. Its position is relative to the list,
        // while the click is aimed at the call-out box, hence the conversion. The loop then runs
        // once more so that the click's follow-up is handled before the scene counts as ready.
        SyntheticInput(*box).click(box->getLocalPoint(list, list->getRowPosition(3, true).getCentre()));
        runMessageLoopUntilPostedMarkerRuns();
    }

    LookAndFeel lookAndFeel;
    Page page;
    RotarySlider knob;
    ComponentWindow knobWindow;
    SyntheticInput input;
};
} // namespace

std::unique_ptr<ScreenshotScene> makeKnobGalleryScene()
{
    return std::make_unique<KnobGalleryScene>();
}

std::unique_ptr<ScreenshotScene> makeKnobParameterMenuScene(bool openModulators)
{
    // Construction runs the message loop and may throw, so this has to be called on the message
    // thread.
    return std::make_unique<KnobMenuScene>(openModulators);
}

} // namespace velkora::editortest
