// The track list on a shown editor when its rows change: a row leaves the list before it is taken apart and
// joins it laid out, a kept row's open value entry keeps its focus and text, and after a width change the
// rows in view are laid out at once and the others as they scroll in. Laying out or taking apart a row in
// the shown list asks the X server about each of its controls, which freezes the host on big projects.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <editor/frame/EditorLayout.h>

#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// What the track list looked like at the moments a row went or came: whether a control of a departing row
// still showed as it was destroyed, and every row that showed in the list without its place and size.
class RowTraffic : private juce::ComponentListener
{
public:
    explicit RowTraffic(juce::Component& list) : list(&list) { list.addComponentListener(this); }
    ~RowTraffic() override
    {
        if (list != nullptr)
            list->removeComponentListener(this);
        for (auto& control : watched)
            if (control != nullptr)
                control->removeComponentListener(this);
    }

    void watchDeparture(juce::Component& control)
    {
        watched.emplace_back(&control);
        control.addComponentListener(this);
    }

    std::vector<bool> shownWhenDestroyed;
    std::vector<int> shownNotLaidOut; // track numbers

private:
    void componentBeingDeleted(juce::Component& control) override
    {
        if (&control != list.getComponent())
            shownWhenDestroyed.push_back(control.isShowing());
    }

    void componentChildrenChanged(juce::Component& content) override
    {
        for (auto* child : content.getChildren())
            if (auto* row = dynamic_cast<DerevovadTrackComponent*>(child); row != nullptr && row->isVisible())
            {
                const auto expected =
                    juce::Rectangle<int>(0, (row->getTrackNumber() - 1) * EditorLayout::trackRowPitch,
                                         content.getWidth(), EditorLayout::trackRowHeight);
                if (row->getBounds() != expected)
                    shownNotLaidOut.push_back(row->getTrackNumber());
            }
    }

    juce::Component::SafePointer<juce::Component> list;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
};

class TrackListRebuildFixture : public TrackRowsEditorFixture
{
protected:
    // The row's own callback, as its button calls it; it posts the edit, which runs from the message loop.
    void mutate(int track, TrackMutationAction action, int tracksAfter)
    {
        row(track).onTrackMutation(action);
        ASSERT_TRUE(runMessageLoopUntil(
            [this, tracksAfter] { return editor().getNumTrackSessions() == tracksAfter; }, 5000));
        settle();
    }
};
} // namespace

TEST_F(TrackListRebuildFixture, ARowLeavesTheShownListBeforeItIsTakenApartAndJoinsItLaidOut)
{
    struct Case
    {
        const char* name;
        TrackMutationAction action;
        int tracksAfter;
    };
    // Each renumbers the rows below the first track, which keep their rows; the removed track's row goes.
    const Case cases[] = {
        {"remove", TrackMutationAction::removeTrack, 2},
        {"duplicate", TrackMutationAction::duplicateTrack, 4},
        {"insert", TrackMutationAction::addSampleTrackAfter, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(3);
        RowTraffic traffic(editor().getTrackListContent());
        for (int track = 1; track < 3; ++track)
            traffic.watchDeparture(child(track, "volume"));
        if (c.action == TrackMutationAction::removeTrack)
            traffic.watchDeparture(child(0, "volume"));

        mutate(0, c.action, c.tracksAfter);

        const auto departed = c.action == TrackMutationAction::removeTrack ? 1u : 0u;
        EXPECT_EQ(traffic.shownWhenDestroyed, std::vector<bool>(departed, false));
        EXPECT_EQ(traffic.shownNotLaidOut, std::vector<int>{});
        for (int track = 0; track < c.tracksAfter; ++track)
            EXPECT_EQ(row(track).getBounds(), juce::Rectangle<int>(0, track * EditorLayout::trackRowPitch,
                                                                   editor().getTrackListContent().getWidth(),
                                                                   EditorLayout::trackRowHeight));
    }
}

TEST_F(TrackListRebuildFixture, AKeptRowsOpenValueEntryKeepsItsFocusAndTextThroughARebuild)
{
    open(3);
    auto& volume = child<RotarySlider>(0, "volume");
    const auto* keptRow = &row(0);
    volume.showValueEntry();
    ASSERT_TRUE(volume.isValueEntryOpen());
    auto* entry = volume.getValueEntry();
    ASSERT_TRUE(entry->hasKeyboardFocus(false));
    entry->setText("6", false);

    mutate(2, TrackMutationAction::removeTrack, 2);
    mutate(1, TrackMutationAction::duplicateTrack, 3);

    EXPECT_EQ(&row(0), keptRow);
    EXPECT_TRUE(volume.isValueEntryOpen());
    EXPECT_TRUE(entry->hasKeyboardFocus(false));
    EXPECT_EQ(entry->getText(), "6");
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), 0.0f) << "nothing was committed";
}

TEST_F(TrackListRebuildFixture, AfterAWidthChangeTheRowsInViewAreLaidOutAndTheOthersAsTheyScrollIn)
{
    open(12);
    auto& viewport = editor().getTrackListViewport();
    const int last = 11;
    ASSERT_FALSE(viewport.getViewArea().intersects(row(last).getBounds())) << "the last row is out of view";
    const auto lastVolumeBefore = child(last, "volume").getBounds();

    window->hostResize(editor().getWidth() + 100, editor().getHeight());
    const int width = editor().getTrackListContent().getWidth();
    ASSERT_EQ(row(0).getWidth(), width);
    const auto volumeInView = child(0, "volume").getBounds();
    ASSERT_NE(volumeInView, lastVolumeBefore) << "the row's layout depends on its width";
    EXPECT_EQ(child(last, "volume").getBounds(), lastVolumeBefore) << "out of view, the row waits";

    viewport.setViewPosition(0, row(last).getY());
    ASSERT_TRUE(viewport.getViewArea().intersects(row(last).getBounds()));
    EXPECT_EQ(row(last).getBounds(), juce::Rectangle<int>(0, last * EditorLayout::trackRowPitch, width,
                                                          EditorLayout::trackRowHeight));
    EXPECT_EQ(child(last, "volume").getBounds(), volumeInView);
    EXPECT_EQ(row(last).getStepBounds(), row(0).getStepBounds());
}
