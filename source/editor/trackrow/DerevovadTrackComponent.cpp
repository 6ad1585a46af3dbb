/*
 * Builds one track's row of controls, lays it out, paints the step overlays and turns user input
 * into calls on the callbacks its owner sets. Construction wires the children first and then
 * refreshes their texts and states. Layout records the step bounds, which painting reads back to
 * place marks, outlines and numbers over the step buttons. A new track number is applied in two
 * stages: ids and the shown number at once, descriptive texts when asked for or when keyboard
 * focus moves within the row.
 */
#include "editor/trackrow/DerevovadTrackComponent.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/trackrow/TrackRowLayout.h"
#include "editor/trackrow/TrackRowRules.h"
#include "editor/trackrow/TrackRowTexts.h"
#include "editor/values/ValueText.h"
#include "hosting/text/StoredText.h"

namespace velkora
{
namespace
{
constexpr float markSize = 6.0f;
constexpr float outlineThickness = 2.0f;
constexpr float outlineCorner = 3.0f;
constexpr float cursorCorner = 2.0f;
constexpr float veilCorner = 2.0f;
// Out of 255, so the veil is about 55 percent opaque and the step stays visible beneath it.
constexpr juce::uint8 veilAlpha = 140;
constexpr float barHeight = 3.0f;
constexpr float barCorner = 1.5f;
constexpr float stepNumberHeight = 11.0f;

// A child's accessible title, description and hover tooltip; an empty title keeps the child's own.
template <typename Control>
void setAccessibleTexts(Control& control, const juce::String& title, const juce::String& description,
                        const juce::String& tooltip)
{
    if (title.isNotEmpty())
        control.setTitle(title);
    control.setDescription(description);
    control.setTooltip(tooltip);
}
} // namespace

// trackNumber and describedNumber start equal because configureChildren writes the texts for this
// number itself; describeTrackNumber has nothing to do until the number changes.
DerevovadTrackComponent::DerevovadTrackComponent(int number, LookAndFeel& lookAndFeelToUse)
    : trackNumber(number), describedNumber(number), lookAndFeel(lookAndFeelToUse),
      numberButton(number, lookAndFeelToUse), sourceButton(number, lookAndFeelToUse),
      openEditorButton(0, "Open plug-in editor"),
      previousSampleButton(1, "Previous sample from source folder"),
      nextSampleButton(2, "Next sample from source folder"), followButton(number),
      insertButton(0, "Insert track after"), removeButton(1, "Remove track"),
      duplicateButton(2, "Duplicate track"), soloButton("s", "Solo track", LookAndFeel::soloColour()),
      muteButton("m", "Mute track", LookAndFeel::muteColour()), playbackModeButton(number),
      shiftLeftButton(false, number), shiftRightButton(true, number), fillButton(number, lookAndFeelToUse)
{
    setLookAndFeel(&lookAndFeel);
    setComponentID("velkora-track-" + trackNumberText(trackNumber));
    configureChildren();

    // These come after configureChildren, which creates the page and step buttons; until then
    // their pointers are null.
    refreshSourceButtons();
    refreshStepTitles();
    refreshStepDescriptions();
    refreshFollowButton();
    refreshPageButtons();
}

DerevovadTrackComponent::~DerevovadTrackComponent()
{
    // The child controls are destroyed after this body, and losing a focused one can still call
    // focusOfChildComponentChanged. The flag has to be up before that.
    takenApart = true;
    // The knobs' handlers capture this row and call its callbacks, so they are dropped while the
    // row is still whole.
    for (auto* knob : {&volumeKnob, &panKnob})
    {
        knob->onValueChange = nullptr;
        knob->onDragStart = nullptr;
        knob->onDragEnd = nullptr;
    }
    // The look and feel is held by reference and not owned; the component must let go of it before
    // either is gone.
    setLookAndFeel(nullptr);
}

// An empty suffix gives the bare prefix, trailing dash included, which setTrackNumber uses to
// rename the children.
juce::String DerevovadTrackComponent::childId(const juce::String& suffix) const
{
    return "track-" + trackNumberText(trackNumber) + "-" + suffix;
}

// A child added as not visible still gets its parent and id, so it is renamed with the others and
// can be shown later without being added again.
void DerevovadTrackComponent::addChild(juce::Component& child, const juce::String& suffix, bool visible)
{
    child.setComponentID(childId(suffix));
    if (visible)
        addAndMakeVisible(child);
    else
        addChildComponent(child);
}

// The empty titles leave the first three buttons with the titles they already have. The solo and
// mute descriptions also depend on the toggle state, so they are built from the buttons as they
// stand now.
void DerevovadTrackComponent::describeNumberedControls()
{
    const auto nn = trackNumberText(trackNumber);
    setAccessibleTexts(openEditorButton, {}, "Open the hosted instrument editor",
                       "Open plug-in editor - Track " + nn);
    setAccessibleTexts(previousSampleButton, {}, "Load the previous sample from the source folder",
                       "Previous sample from source folder - Track " + nn);
    setAccessibleTexts(nextSampleButton, {}, "Load the next sample from the source folder",
                       "Next sample from source folder - Track " + nn);
    setAccessibleTexts(insertButton, "Insert track after " + nn,
                       "Insert a new working track immediately after Track " + nn,
                       "Insert track after " + nn);
    setAccessibleTexts(removeButton, "Remove Track " + nn, "Remove Track " + nn, "Remove Track " + nn);
    setAccessibleTexts(duplicateButton, "Duplicate Track " + nn,
                       "Duplicate Track " + nn + " immediately after itself", "Duplicate Track " + nn);
    setAccessibleTexts(soloButton, "Solo Track " + nn,
                       soloDescription(trackNumber, soloButton.getToggleState()), "Solo Track " + nn);
    setAccessibleTexts(muteButton, "Mute Track " + nn,
                       muteDescription(trackNumber, muteButton.getToggleState()), "Mute Track " + nn);
    setAccessibleTexts(volumeKnob, "Track " + nn + " Volume", "Output volume for Track " + nn,
                       "Track " + nn + " volume - double-click to reset to 0 dB");
    setAccessibleTexts(panKnob, "Track " + nn + " Pan", "Stereo position for Track " + nn,
                       "Track " + nn + " pan - double-click to reset to centre");
}

// Does the part of a renumbering that must be right at once: ids, the visible number and the
// knobs' modulation ids. The accessible texts and tooltips are left stale until
// describeTrackNumber, which keeps renumbering many rows cheap.
void DerevovadTrackComponent::setTrackNumber(int number)
{
    if (number == trackNumber)
        return;
    // Ids name the number: each keeps its control's suffix under the new number.
    const auto oldPrefix = "track-" + trackNumberText(trackNumber) + "-";
    // The old prefix is taken before this assignment and the new one after it, since childId reads
    // trackNumber.
    trackNumber = number;
    setComponentID("velkora-track-" + trackNumberText(trackNumber));
    const auto newPrefix = childId({});
    // The suffix is read in place: one new string per child, for the sixty children of a thousand rows.
    const auto oldPrefixBytes = oldPrefix.getNumBytesAsUTF8();
    // A child whose id lacks the old prefix keeps its id. The byte offset is valid because
    // startsWith has just matched that many bytes.
    for (auto* child : getChildren())
        if (const auto id = child->getComponentID(); id.startsWith(oldPrefix))
            child->setComponentID(newPrefix + (id.toRawUTF8() + oldPrefixBytes));
    // An entry's id is built from its knob's id, so this has to follow the loop that renames the
    // knobs. A knob without an entry is skipped.
    for (auto* knob : {&volumeKnob, &panKnob})
        if (auto* entry = knob->getValueEntry())
            entry->setComponentID(knob->getComponentID() + "-entry");

    // The number the row shows; the texts that name it wait for describeTrackNumber().
    numberButton.setTrackNumber(number);

    // The knobs' modulation identity follows the track's number, as the mix values give it.
    for (auto [knob, destination] : {std::pair{&volumeKnob, ModulationDestination::VOLUME},
                                     std::pair{&panKnob, ModulationDestination::PAN}})
    {
        // Just the id changes here; the source mask and serial go back in as they were. A context
        // that is not offered is left alone.
        const auto& context = knob->getModulationContext();
        if (context.offered)
            knob->setModulationContext(
                true, trackNumber * modulationDestinationCount + static_cast<int>(destination),
                context.sourceMask, context.serial);
    }
}

// Brings the texts up to date with trackNumber, however many renumberings came before. A row that
// went from 5 to 6 and back to 5 in the meantime has nothing to rewrite.
void DerevovadTrackComponent::describeTrackNumber()
{
    if (describedNumber == trackNumber)
        return;
    describedNumber = trackNumber;
    sourceButton.setTrackNumber(trackNumber);
    followButton.setTrackNumber(trackNumber);
    for (auto& button : pageButtons)
        button->setTrackNumber(trackNumber);
    playbackModeButton.setTrackNumber(trackNumber);
    shiftLeftButton.setTrackNumber(trackNumber);
    shiftRightButton.setTrackNumber(trackNumber);
    fillButton.setTrackNumber(trackNumber);
    // Runs after trackNumber has changed, as it builds its texts from that member.
    describeNumberedControls();
    // Without the accessibility event of a page change: asking each step for its handler would make one.
    for (int slot = 0; slot < stepSlots; ++slot)
        stepButtons[static_cast<size_t>(slot)]->setTitle(
            stepTitleText(trackNumber, shownPage * stepsPerRowPage + slot, shownPage, pageCount));
}

void DerevovadTrackComponent::focusOfChildComponentChanged(FocusChangeType)
{
    // A control reached by the keyboard in a row out of view tells its own number. A row being taken
    // apart has members already gone.
    if (!takenApart)
        describeTrackNumber();
}

// Creates the page and step buttons, wires each control to the row's callbacks and adds it under a
// fixed id suffix. The handlers capture this row, which owns the controls. setTrackNumber relies
// on the ids given here, so a child meant to be renamed has to go through addChild.
void DerevovadTrackComponent::configureChildren()
{
    describeNumberedControls();

    // The menu callback also gets the button, so that the owner knows which control was clicked.
    numberButton.setOnClickAction(
        [this](TrackNumberClickAction action)
        {
            if (action == TrackNumberClickAction::plainClick)
                notify(onTrackSelect);
            else if (action == TrackNumberClickAction::rightClick)
                notify(onTrackMenu, numberButton);
        });
    addChild(numberButton, "number", true);

    sourceButton.onClick = [this] { notify(onTrackAction, TrackAction::chooseSource); };
    addChild(sourceButton, "plugin-name", true);

    openEditorButton.onClick = [this] { notify(onTrackAction, TrackAction::openEditor); };
    addChild(openEditorButton, "open", true);

    // The argument is the direction through the folder: -1 for the previous sample, 1 for the
    // next.
    previousSampleButton.onClick = [this] { notify(onSampleFolderStep, -1); };
    addChild(previousSampleButton, "sample-previous", false);

    nextSampleButton.onClick = [this] { notify(onSampleFolderStep, 1); };
    addChild(nextSampleButton, "sample-next", false);

    followButton.onClick = [this] { followButtonClicked(); };
    addChild(followButton, "page-follow", false);

    // Buttons are made for all page slots up front, hidden, so a change of page count needs no new
    // ones. Pages count from 0 in the code and from 1 in the ids: page 0 is "page-1".
    for (int page = 0; page < pageSlots; ++page)
    {
        auto& button = pageButtons[static_cast<size_t>(page)];
        button = std::make_unique<TrackPageButton>(trackNumber, page, lookAndFeel);
        button->setOnClickAction(
            [this, page](TrackPageClickAction action)
            {
                if (action == TrackPageClickAction::plainClick)
                    showPage(page, true);
                else if (action == TrackPageClickAction::rightClick)
                    showPageMenu(page);
            });
        addChild(*button, "page-" + juce::String(page + 1), false);
    }

    insertButton.onClick = [this] { showAddTrackMenu(); };
    addChild(insertButton, "insert-after", true);

    removeButton.onClick = [this] { notify(onTrackMutation, TrackMutationAction::removeTrack); };
    addChild(removeButton, "remove", true);

    duplicateButton.onClick = [this] { notify(onTrackMutation, TrackMutationAction::duplicateTrack); };
    addChild(duplicateButton, "duplicate", true);

    soloButton.onClick = [this] { notify(onMixAction, TrackMixAction::toggleSolo); };
    addChild(soloButton, "solo", true);

    muteButton.onClick = [this] { notify(onMixAction, TrackMixAction::toggleMute); };
    addChild(muteButton, "mute", true);

    playbackModeButton.setOnClickAction(
        [this](PlaybackModeClickAction action)
        {
            if (action == PlaybackModeClickAction::plainClick)
                notify(onPlaybackModeCycle);
            else if (action == PlaybackModeClickAction::rightClick)
                showPlaybackModeMenu();
        });
    addChild(playbackModeButton, "playback-mode", true);

    shiftLeftButton.onClick = [this] { notify(onPatternShift, PatternShiftDirection::left); };
    addChild(shiftLeftButton, "pattern-shift-left", true);
    shiftRightButton.onClick = [this] { notify(onPatternShift, PatternShiftDirection::right); };
    addChild(shiftRightButton, "pattern-shift-right", true);

    fillButton.onClick = [this] { showPatternFillMenu(); };
    addChild(fillButton, "pattern-fill", true);

    // The range is set before configureKnob gives the knob its starting value, so that 0 is placed
    // within the final limits.
    volumeKnob.setRange(-24.0, 24.0, 0.1);
    volumeKnob.textFromValueFunction = [](double value) { return volumeValueText(value); };
    // Minus infinity has no place on a -24 to 24 dB knob: such texts are refused.
    volumeKnob.setValueParser([](const juce::String& text) { return parseDecibelText(text); });
    volumeKnob.onValueChange = [this] { notify(onVolumeChange, static_cast<float>(volumeKnob.getValue())); };
    configureKnob(volumeKnob, ModulationDestination::VOLUME);
    addChild(volumeKnob, "volume", true);

    panKnob.setRange(-100.0, 100.0, 1.0);
    panKnob.textFromValueFunction = [](double value) { return panValueText(value); };
    panKnob.setValueParser(
        [](const juce::String& text) -> std::optional<double>
        {
            // A text that does not parse as a pan position yields no value, so it is not mistaken
            // for centre, which is 0.
            if (const auto pan = parsePanText(text))
                return static_cast<double>(*pan);
            return std::nullopt;
        });
    // The slider holds a double, so the value is rounded before the cast: 49.9999 becomes 50,
    // where a bare cast would cut it to 49.
    panKnob.onValueChange = [this]
    { notify(onPanChange, static_cast<int>(roundHalfEven(panKnob.getValue()))); };
    configureKnob(panKnob, ModulationDestination::PAN);
    addChild(panKnob, "pan", true);

    for (int slot = 0; slot < stepSlots; ++slot)
    {
        auto& button = stepButtons[static_cast<size_t>(slot)];
        button = std::make_unique<DerevovadStepButton>();
        button->stepIndex = slot;
        // Slots 0, 4, 8 and so on get the beat colour, which on the first page are the steps
        // numbered 1, 5 and 9.
        if (slot % 4 == 0)
            button->setColour(juce::TextButton::buttonColourId, LookAndFeel::beatStepColour());
        // The step is worked out when the button calls: the page may have changed since the press.
        button->onStepAction = [this, slot](StepClickAction action)
        { notify(onStepAction, shownPage * stepsPerRowPage + slot, action); };
        // The brush needs an answer even when no callback is set; false tells the button that
        // painting does not start.
        button->onBrush = [this, slot](StepBrushPhase phase, const juce::MouseEvent& e)
        { return onStepBrush ? onStepBrush(shownPage * stepsPerRowPage + slot, phase, e) : false; };
        button->onPressStateChanged = [this] { notify(onStepPressChanged); };
        // The id names the slot, not the step, so it stays the same when the page changes: slot 0
        // is "step-01" on each page.
        addChild(*button, "step-" + juce::String(slot + 1).paddedLeft('0', 2), true);
    }
}

// The setup both mix knobs share. The destination is captured in the handlers, so one set of row
// callbacks serves volume and pan.
void DerevovadTrackComponent::configureKnob(RotarySlider& knob, ModulationDestination destination)
{
    // onValueChange is already in place when this runs; without dontSendNotification the starting
    // value could be reported as a user's edit.
    knob.setValue(0.0, juce::dontSendNotification);
    // The clear callback below takes the double-click; this value is what the knob would fall back on.
    knob.setDoubleClickReturnValue(true, 0.0, juce::ModifierKeys());
    knob.enableBipolarArc();
    knob.setArcColour(LookAndFeel::textColour());
    knob.setValueTextColour(LookAndFeel::textColour());
    // True marks the start of a drag and false its end, which lets the owner treat the changes in
    // between as one gesture.
    knob.onDragStart = [this, destination] { notify(onMixGesture, destination, true); };
    knob.onDragEnd = [this, destination] { notify(onMixGesture, destination, false); };
    knob.setClearLockCallback([this, destination] { notify(onResetMixValue, destination); });
    knob.setModulationCallbacks([this, destination](int source)
                                { notify(onAddModulation, destination, source); },
                                [this, destination] { notify(onClearModulation, destination); });
}

// ---- Layout and painting ----

void DerevovadTrackComponent::resized()
{
    // The layout depends on more than the width: a change of page count, track kind, source folder
    // or source text also calls for a new layout, even at the same size.
    TrackRowLayoutInput input;
    input.width = getWidth();
    input.pageCount = pageCount;
    input.sampleTrack = sampleTrack;
    input.hasSourceFolder = hasSourceFolder;
    input.sourceTextWidth = sourceButton.preferredWidth();
    const auto layout = layoutTrackRow(input);

    numberButton.setBounds(layout.number);
    insertButton.setBounds(layout.insert);
    removeButton.setBounds(layout.remove);
    duplicateButton.setBounds(layout.duplicate);
    soloButton.setBounds(layout.solo);
    muteButton.setBounds(layout.mute);
    playbackModeButton.setBounds(layout.playbackMode);
    shiftLeftButton.setBounds(layout.shiftLeft);
    shiftRightButton.setBounds(layout.shiftRight);
    fillButton.setBounds(layout.fill);
    volumeKnob.setBounds(layout.volume);
    panKnob.setBounds(layout.pan);
    followButton.setBounds(layout.follow);
    for (size_t page = 0; page < pageButtons.size(); ++page)
        pageButtons[page]->setBounds(layout.pages[page]);
    openEditorButton.setBounds(layout.openEditor);
    previousSampleButton.setBounds(layout.previousSample);
    nextSampleButton.setBounds(layout.nextSample);
    sourceButton.setBounds(layout.source);
    for (size_t slot = 0; slot < stepButtons.size(); ++slot)
    {
        // The bounds are kept as well as applied, because the overlays are painted from stepBounds
        // and have to line up with the buttons.
        stepBounds[slot] = layout.steps[slot];
        stepButtons[slot]->setBounds(layout.steps[slot]);
    }
}

void DerevovadTrackComponent::paint(juce::Graphics&)
{
    // The children and paintOverChildren draw the row.
}

juce::Colour DerevovadTrackComponent::playheadOutlineColour() const noexcept
{
    return liveRecording ? LookAndFeel::muteColour() : LookAndFeel::playheadColour();
}

// The path runs 2 pixels outside the step and the 2-pixel stroke is centred on it, so the ring
// covers 1 to 3 pixels beyond the edge and leaves the button's face free.
void DerevovadTrackComponent::paintOutline(juce::Graphics& g, int slot, juce::Colour colour) const
{
    g.setColour(colour);
    g.drawRoundedRectangle(stepBounds[static_cast<size_t>(slot)].expanded(2).toFloat(), outlineCorner,
                           outlineThickness);
}

// Later layers cover earlier ones, so the order matters: marks, veil, playhead trail, playhead,
// cursor, selection bars, then numbers. The numbers come last and stay readable on veiled steps.
void DerevovadTrackComponent::paintOverChildren(juce::Graphics& g)
{
    const int firstStep = shownPage * stepsPerRowPage;
    // Turns an absolute step into a slot of the shown page, or -1 when it is elsewhere. With 32
    // steps to a page and page 1 shown, step 40 is slot 8 and step 70 gives -1; a step of -1 is on
    // no page.
    auto slotOf = [firstStep](int step)
    { return step >= firstStep && step < firstStep + stepsPerRowPage ? step - firstStep : -1; };

    // Marks: internal step values top right, parameter locks (or the lock-edit step) bottom right.
    for (int slot = 0; slot < stepSlots; ++slot)
    {
        const auto r = stepBounds[static_cast<size_t>(slot)].toFloat();
        const int step = firstStep + slot;
        if (overriddenSteps.contains(step))
        {
            g.setColour(LookAndFeel::overrideColour());
            // A mark 6 pixels wide that starts 10 pixels in from the right leaves a 4-pixel
            // margin, the same as at the top.
            g.fillEllipse(r.getRight() - 10.0f, r.getY() + 4.0f, markSize, markSize);
        }
        // The lock-edit step is marked even while it holds no locks, so the user can see which
        // step is being edited.
        if (lockedSteps.contains(step) || step == lockEditStep)
        {
            g.setColour(LookAndFeel::hostedLockColour());
            g.fillEllipse(r.getRight() - 10.0f, r.getBottom() - 10.0f, markSize, markSize);
        }
    }

    // The veil over steps that playback skips, marks included.
    g.setColour(LookAndFeel::backgroundColour().withAlpha(veilAlpha));
    for (int slot = firstSlotBeyondLength(trackLength, shownPage); slot < stepSlots; ++slot)
    {
        const auto r = stepBounds[static_cast<size_t>(slot)];
        // Inset by half a pixel on each side. The max keeps a step that has no size yet from
        // asking for a width or height of -1.
        g.fillRoundedRectangle(static_cast<float>(r.getX()) + 0.5f, static_cast<float>(r.getY()) + 0.5f,
                               static_cast<float>(std::max(r.getWidth() - 1, 0)),
                               static_cast<float>(std::max(r.getHeight() - 1, 0)), veilCorner);
    }

    const auto playhead = playheadOutlineColour();
    // Entries with no frames left are spent. The playhead's own step is skipped because it gets
    // the full-strength outline next, and a faded ring under it would blend in.
    for (const auto& entry : playheadTrail.entries)
        if (entry.frames > 0 && entry.step != playheadStep)
            if (const int slot = slotOf(entry.step); slot >= 0)
                paintOutline(g, slot, playhead.withAlpha(trailAlpha(entry.frames)));
    if (const int slot = slotOf(playheadStep); slot >= 0)
        paintOutline(g, slot, playhead);

    if (const int slot = slotOf(stepCursor); slot >= 0)
    {
        const auto r = stepBounds[static_cast<size_t>(slot)];
        g.setColour(LookAndFeel::muteColour());
        // The path lies 1 pixel inside the step, so its 2-pixel stroke fills the outermost 2
        // pixels of the button and stays clear of the playhead ring outside.
        g.drawRoundedRectangle(static_cast<float>(r.getX()) + 1.0f, static_cast<float>(r.getY()) + 1.0f,
                               static_cast<float>(std::max(r.getWidth() - 2, 0)),
                               static_cast<float>(std::max(r.getHeight() - 2, 0)), cursorCorner,
                               outlineThickness);
    }

    // The selected steps are shown just while the track itself is selected; the set is not changed
    // here.
    if (trackSelected)
    {
        g.setColour(LookAndFeel::selectionColour());
        for (int slot = 0; slot < stepSlots; ++slot)
        {
            if (!selectedSteps.contains(firstStep + slot))
                continue;
            const auto r = stepBounds[static_cast<size_t>(slot)].toFloat();
            // A step 40 pixels wide gets a 24-pixel bar, centred with 8 pixels free on either
            // side. Below 20 pixels the bar stays at 4.
            const float width = std::max(r.getWidth() - 16.0f, 4.0f);
            // The bar lies from 2 to 5 pixels below the step, outside the button, which is why the
            // row draws it.
            g.fillRoundedRectangle(r.getCentreX() - width / 2.0f, r.getBottom() + 2.0f, width, barHeight,
                                   barCorner);
        }
    }

    g.setFont(lookAndFeel.makeFont(stepNumberHeight, 0.0f));
    for (int slot = 0; slot < stepSlots; ++slot)
    {
        const auto r = stepBounds[static_cast<size_t>(slot)];
        const int step = firstStep + slot;
        // Black is for enabled steps and the dim colour for the others, so the number stands out
        // from the button's fill in both states.
        g.setColour(enabledSteps.contains(step) ? LookAndFeel::blackColour() : LookAndFeel::dimTextColour());
        // The number counts from 1 across pages: with 32 steps to a page, the first slot of page 1
        // reads 33.
        g.drawFittedText(
            juce::String(step + 1),
            {r.getX() + 4, r.getY() + 3, std::max(r.getWidth() - 8, 0), std::max(r.getHeight() - 6, 0)},
            juce::Justification::bottomLeft, 1);
    }
}

// ---- Sample drop ----

bool DerevovadTrackComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The answer depends on sampleTrack as well as on the files, so the same drag can be taken by
    // one row and refused by another.
    return isSupportedSampleDrop(files, sampleTrack);
}

void DerevovadTrackComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // Asked again at the drop with the track's kind as it is now. Of an accepted list just the
    // first file is passed on.
    if (!isSupportedSampleDrop(files, sampleTrack))
        return;
    // A path whose bytes are not well-formed UTF-8 goes on as it came, to be refused whole: the File's own
    // clean-up works on the decoded characters and could make it another file's path.
    const auto& path = files[0];
    notify(onSampleDropped,
           isStorableText(path) ? juce::File(path) : juce::File::createFileWithoutCheckingPath(path));
}

} // namespace velkora
