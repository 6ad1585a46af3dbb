// The harness's own input: what JUCE makes of the synthetic events must be what it makes of a user's.
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/TestWindows.h"

#include <hosting/seams/RealtimeModifiers.h>

#include <gtest/gtest.h>

#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Records what reaches it of the mouse, the wheel, keys and dropped files.
class Recorder : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    // JUCE gives keyboard focus only to a component that wants it, and the Escape test needs the
    // recorder itself to hold it.
    Recorder() { setWantsKeyboardFocus(true); }

    struct Press
    {
        int clicks;
        juce::ModifierKeys mods;
        juce::ModifierKeys realtime;
    };
    std::vector<Press> presses;
    std::vector<bool> releasesAfterDrag;
    int doubleClicks = 0;
    std::vector<float> wheelDeltas;
    std::vector<juce::KeyPress> keys;
    juce::StringArray dropped;
    juce::Point<int> dropPosition;

    void mouseDown(const juce::MouseEvent& e) override
    {
        // The event's own modifiers and the realtime query are taken inside the same callback, so
        // a test can check that both show the keys and buttons held at that press.
        presses.push_back({e.getNumberOfClicks(), e.mods, RealtimeModifiers::get()});
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // Every release adds an entry, false included, so the vector's size counts releases as
        // well as recording which ended a drag.
        releasesAfterDrag.push_back(e.mouseWasDraggedSinceMouseDown());
    }
    void mouseDoubleClick(const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        wheelDeltas.push_back(wheel.deltaY);
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.push_back(key);
        // This result travels back through the peer and becomes the return value of
        // SyntheticInput::key.
        return true;
    }
    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void filesDropped(const juce::StringArray& files, int x, int y) override
    {
        dropped = files;
        dropPosition = {x, y};
    }
};

struct RecorderWindow
{
    // The order of these members matters: the window holds the recorder as its content and the
    // input refers to the window's component, so each is built after what it uses and destroyed
    // before it.
    Recorder recorder;
    ComponentWindow window{recorder, 300, 200};
    SyntheticInput input{window.window()};
    const juce::Point<int> centre{150, 100};
};
} // namespace

TEST(SyntheticInput, AClickOnATextButtonCallsItsHandlerOnce)
{
    juce::TextButton button("Press");
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    ComponentWindow window(button, 120, 40);
    SyntheticInput input(window.window());

    // The click runs no message loop, so the count checked next can only come from a handler
    // called during the input calls themselves.
    input.click(centreInWindow(button));
    EXPECT_EQ(clicks, 1);
}

TEST(SyntheticInput, TwoClicksMakeADoubleClickOnlyWithinJucesInterval)
{
    struct Case
    {
        int gapMs;
        bool doubleClick;
    };
    for (const auto& c : {Case{100, true}, Case{1000, false}})
    {
        RecorderWindow w;
        w.input.click(w.centre);
        // The gap runs from the first release to the second press. A click ends one step after its
        // release and presses one step after it starts, so for 100 ms this waits 60 and the total
        // is 20 + 60 + 20.
        w.input.wait(c.gapMs - 2 * SyntheticInput::stepMs);
        w.input.click(w.centre);

        ASSERT_EQ(w.recorder.presses.size(), 2u);
        EXPECT_EQ(w.recorder.presses[1].clicks, c.doubleClick ? 2 : 1) << c.gapMs << " ms";
        EXPECT_EQ(w.recorder.doubleClicks, c.doubleClick ? 1 : 0) << c.gapMs << " ms";
    }
}

TEST(SyntheticInput, OnlyAMoveBeyondJucesThresholdCountsAsADrag)
{
    struct Case
    {
        int distance;
        bool dragged;
    };
    // The last of the four moves lands exactly on the target. For 10 px the second is already 5 px
    // away, while for 2 px no move goes further than 2.
    for (const auto& c : {Case{2, false}, Case{10, true}})
    {
        RecorderWindow w;
        // Four moves and the release, 20 ms apart: well within the 300 ms after which a press counts as a
        // drag by itself.
        w.input.drag(w.centre, w.centre + juce::Point<int>(c.distance, 0));
        ASSERT_EQ(w.recorder.releasesAfterDrag.size(), 1u);
        EXPECT_EQ(w.recorder.releasesAfterDrag[0], c.dragged) << c.distance << " px";
    }
}

TEST(SyntheticInput, HeldKeysAndButtonsReachTheEventAndTheRealtimeQuery)
{
    RecorderWindow w;
    w.input.holdKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
    w.input.press(w.centre);
    w.input.press(w.centre, juce::ModifierKeys::rightButtonModifier); // a chord: the second button joins
    // Read while both buttons are down: the second press added its flag to the first, and neither
    // has been released yet.
    const auto chord = RealtimeModifiers::get();
    w.input.release(w.centre, juce::ModifierKeys::rightButtonModifier);
    w.input.release(w.centre);
    w.input.holdKeys({});
    w.input.rightClick(w.centre);

    // Only the first and last presses are examined, so the test does not depend on whether the
    // joining button causes a mouseDown of its own.
    ASSERT_GE(w.recorder.presses.size(), 2u);
    const auto& first = w.recorder.presses.front();
    EXPECT_TRUE(first.mods.isShiftDown());
    EXPECT_TRUE(first.mods.isCtrlDown());
    EXPECT_FALSE(first.mods.isAltDown());
    EXPECT_TRUE(first.mods.isLeftButtonDown());
    EXPECT_TRUE(first.realtime.isShiftDown());
    EXPECT_TRUE(first.realtime.isLeftButtonDown());

    EXPECT_TRUE(chord.isLeftButtonDown());
    EXPECT_TRUE(chord.isRightButtonDown());

    const auto& right = w.recorder.presses.back();
    EXPECT_TRUE(right.mods.isPopupMenu());
    EXPECT_FALSE(right.mods.isShiftDown());
    EXPECT_FALSE(RealtimeModifiers::get().isAnyMouseButtonDown());
}

TEST(SyntheticInput, TheWheelReachesTheComponentUnderThePointer)
{
    RecorderWindow w;
    w.input.wheel(w.centre, -0.25f);
    ASSERT_EQ(w.recorder.wheelDeltas.size(), 1u);
    EXPECT_FLOAT_EQ(w.recorder.wheelDeltas[0], -0.25f);
}

TEST(SyntheticInput, EscapeReachesTheFocusedComponent)
{
    RecorderWindow w;
    w.recorder.grabKeyboardFocus();
    // Without the focus the key would go elsewhere, and the checks below would say nothing about
    // the focused component.
    ASSERT_TRUE(w.recorder.hasKeyboardFocus(false));

    EXPECT_TRUE(w.input.key(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_EQ(w.recorder.keys.size(), 1u);
    EXPECT_EQ(w.recorder.keys[0], juce::KeyPress(juce::KeyPress::escapeKey));
}

TEST(SyntheticInput, ADroppedFileArrivesWithItsPath)
{
    RecorderWindow w;
    // The file need not exist, since only its path is carried to the target and compared.
    const auto path = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kick.wav");

    EXPECT_TRUE(w.input.dropFiles({40, 30}, juce::StringArray(path.getFullPathName())));
    EXPECT_EQ(w.recorder.dropped, juce::StringArray(path.getFullPathName()));
    // The recorder fills the window from its origin, so the window position and the target's own
    // coordinates are the same here.
    EXPECT_EQ(w.recorder.dropPosition, juce::Point<int>(40, 30));
}

TEST(ComponentSearch, FindsByIdAndByBoundsAnywhereInTheTree)
{
    juce::Component root, panel, leaf;
    root.setBounds(0, 0, 200, 100);
    panel.setBounds(20, 10, 100, 50);
    leaf.setBounds(5, 5, 30, 20);
    leaf.setComponentID("track-1-mute");
    // addChildComponent leaves a child invisible, so the searches below must also find components
    // that are not shown.
    root.addChildComponent(panel);
    panel.addChildComponent(leaf);

    EXPECT_EQ(findById(root, "track-1-mute"), &leaf);
    EXPECT_EQ(findById(root, "track-2-mute"), nullptr);
    // Bounds are matched in the root's coordinates: the leaf at (5, 5) inside the panel at (20,
    // 10) is found at (25, 15), and its parent-relative bounds match nothing.
    EXPECT_EQ(findByBounds(root, {25, 15, 30, 20}), &leaf);
    EXPECT_EQ(findByBounds(root, {20, 10, 100, 50}), &panel);
    EXPECT_EQ(findByBounds(root, {5, 5, 30, 20}), nullptr);
}
