#pragma once

// An editor of 40 instrument tracks shown as a VST 3 host shows it, for the tests of the keyboard focus as
// the editor's window loses it and gets it back: the focus followed in the track list, and the value entry a
// press opens. Track 30's PAN is the control that held the focus; track 31's VOLUME the knob whose entry
// opens.
#include "editor/frame/TrackRowsEditorFixture.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/ServerInput.h"

#include <editor/knob/RotarySlider.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velkora::editortest
{

inline constexpr int focusTestTrackCount = 40;
inline constexpr int focusedTrack = 29; // track 30
inline constexpr int enteredTrack = 30; // track 31
inline constexpr int lastTrack = 39;

// How PAN of track 30 came to hold the keyboard focus.
enum class FocusBy
{
    valueEntry, // Ctrl + click, "L10", Return: the knob keeps the focus after its entry closes
    tab,        // Tab from the control before it, while its row is below the view
    nothing,    // left as the editor opened: no control of the list holds the focus
};

// What the keys of a test may change: every track's volume and pan, and the output level.
struct MixReading
{
    std::vector<float> volumes;
    std::vector<int> pans;
    float output = 0.0f;
};

// How the editor's window loses the focus and gets it back.
enum class WindowSwitch
{
    peerCalls,    // the peer's own focus loss and gain, as the X11 peer calls them
    otherProgram, // a window of another client takes the input focus, then gives it back
};

class FocusFollowFixture : public TrackRowsEditorFixture
{
protected:
    ~FocusFollowFixture() override
    {
        other.reset();
        // The base closes the editor.
    }

    void openAsAHostShowsIt(WindowForm form = WindowForm::inHostFrame) { open(focusTestTrackCount, form); }

    juce::Viewport& viewport() { return editor().getTrackListViewport(); }
    RotarySlider& pan() { return child<RotarySlider>(focusedTrack, "pan"); }
    RotarySlider& enteredVolume() { return child<RotarySlider>(enteredTrack, "volume"); }
    int lowestViewTop() { return editor().getTrackListContent().getHeight() - viewport().getViewHeight(); }
    bool showsWhole(int track) { return viewport().getViewArea().contains(row(track).getBounds()); }
    static bool nothingFocused() { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }

    // The host's own window beside the editor (its arrangement or mixer), made when first asked for.
    OtherProgramWindow& hostWindow()
    {
        if (other == nullptr)
            other = std::make_unique<OtherProgramWindow>(juce::Rectangle<int>(1700, 0, 300, 200));
        return *other;
    }

    MixReading readMix()
    {
        MixReading reading;
        for (int track = 0; track < processor().getTrackCount(); ++track)
        {
            reading.volumes.push_back(processor().getTrackVolumeDecibels(track));
            reading.pans.push_back(processor().getTrackPan(track));
        }
        reading.output = processor().getOutputGainDecibels();
        return reading;
    }

    void expectMix(const MixReading& expected)
    {
        const auto now = readMix();
        ASSERT_EQ(now.volumes.size(), expected.volumes.size());
        for (std::size_t track = 0; track < now.volumes.size(); ++track)
        {
            EXPECT_NEAR(now.volumes[track], expected.volumes[track], 1.0e-4f)
                << "volume of track " << track + 1;
            EXPECT_EQ(now.pans[track], expected.pans[track]) << "pan of track " << track + 1;
        }
        EXPECT_NEAR(now.output, expected.output, 1.0e-4f) << "output level";
    }

    int openEntries()
    {
        int count = 0;
        findOfType<RotarySlider>(editor(),
                                 [&count](RotarySlider& knob)
                                 {
                                     count += knob.isValueEntryOpen() ? 1 : 0;
                                     return false;
                                 });
        return count;
    }

    void focusPan(FocusBy by)
    {
        if (by == FocusBy::nothing)
            return;
        if (by == FocusBy::valueEntry)
        {
            ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(focusedTrack); }));
            settle();
            input->holdKeys(juce::ModifierKeys::commandModifier);
            input->click(centreInWindow(pan()));
            input->holdKeys({});
            ASSERT_TRUE(pan().isValueEntryOpen());
            type("L10");
            // The entry hears its Return from a message it posts itself.
            input->key(juce::KeyPress(juce::KeyPress::returnKey));
            ASSERT_TRUE(
                runMessageLoopUntil([this] { return !pan().isValueEntryOpen(); }, messageLoopEventTimeoutMs));
            ASSERT_EQ(processor().getTrackPan(focusedTrack), -10);
            ASSERT_TRUE(pan().hasKeyboardFocus(false)) << "the knob keeps the focus its entry had";
            settle();
            return;
        }

        // The control before PAN takes the focus with no tick between, so that only PAN is followed.
        ASSERT_FALSE(viewport().getViewArea().intersects(row(focusedTrack).getBounds()));
        auto* before = pan().createKeyboardFocusTraverser()->getPreviousComponent(&pan());
        ASSERT_NE(before, nullptr);
        before->grabKeyboardFocus();
        ASSERT_TRUE(before->hasKeyboardFocus(false));
        ASSERT_TRUE(input->key(juce::KeyPress(juce::KeyPress::tabKey)));
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        settle();
        const auto shown = editor().getTrackListContent().getLocalArea(&pan(), pan().getLocalBounds());
        EXPECT_EQ(viewport().getViewPositionY(), shown.getBottom() - viewport().getViewHeight())
            << "a control below the view scrolls in, just far enough";
    }

    // The window loses the keyboard focus, the refresh runs while it is away, and it gets the focus back.
    void loseFocus(WindowSwitch how)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusLoss();
        else
            hostWindow().takeFocusFrom(editor());
        ASSERT_TRUE(runMessageLoopUntil(nothingFocused, messageLoopEventTimeoutMs));
        settle();
    }

    void regainFocus(WindowSwitch how)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusGain();
        else
            hostWindow().giveFocusBack(editor());
        ASSERT_TRUE(
            runMessageLoopUntil([this] { return pan().hasKeyboardFocus(false); }, messageLoopEventTimeoutMs))
            << "the window gives the focus back to the knob";
    }

    // Closes the editor and everything the test showed beside it, before the next case opens anew.
    void closeAll()
    {
        input.reset();
        other.reset();
        window.reset();
        settle();
    }

    std::unique_ptr<OtherProgramWindow> other;
    ServerInput server; // the user's own mouse and keyboard
};

} // namespace velkora::editortest
