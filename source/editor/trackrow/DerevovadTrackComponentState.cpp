// What the editor pushes into a track row, the row's pages and its per-step texts and repaints.
#include "editor/trackrow/DerevovadTrackComponent.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/trackrow/TrackRowRules.h"
#include "editor/trackrow/TrackRowTexts.h"
#include "editor/values/ValueText.h"

#include <cmath>

namespace velkora
{
namespace
{
// Whether a mouse button is down with the pointer's component being this one or inside it.
bool isPressedByAnyMouse(const juce::Component& component)
{
    // With multi-touch each finger is a mouse source of its own, so all sources are checked, not
    // just the main one.
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            if (auto* under = source.getComponentUnderMouse())
                if (under == &component || component.isParentOf(under))
                    return true;
    return false;
}
} // namespace

// ---- Selection and step marks ----

void DerevovadTrackComponent::setSelectionState(bool selected, int focusStep, const StepMask& overrides,
                                                const StepMask& selection)
{
    // Comparing what would be shown, not the raw arguments, lets a selection change that alters
    // nothing visible end at the test below.
    const auto shown = shownSelection(selected, focusStep, selection);
    if (selected == trackSelected && shown == selectedSteps && overrides == overriddenSteps)
        return;
    // The differences must be taken before the fields are overwritten; afterwards both sides would
    // be equal and no step would be refreshed.
    const auto changed = differingSteps(overrides, overriddenSteps) | differingSteps(shown, selectedSteps);
    trackSelected = selected;
    selectedSteps = shown;
    overriddenSteps = overrides;
    // The second argument is true only for a selected track that shows no selected step.
    numberButton.setSelectionState(selected, selected && shown.isEmpty());
    refreshSteps(changed);
}

void DerevovadTrackComponent::setPlayheadAndSynthFocus(int playhead, int editStep, const StepMask& locked)
{
    const int p = validStepOrNone(playhead);
    const int f = validStepOrNone(editStep);
    if (p == playheadStep && f == lockEditStep && locked == lockedSteps)
        return;

    const int oldPlayhead = playheadStep;
    const int oldEditStep = lockEditStep;
    // Only the change from a playing step to none releases the hold. A page let go this way stays
    // in view, because followPlayingPage() does nothing without a playhead.
    if (p == -1 && p != oldPlayhead && pageHeld)
    {
        // The transport stopped: the held page is let go.
        pageHeld = false;
        refreshFollowButton();
    }

    // A reused entry's outline leaves its step, which is refreshed with the others.
    const int givenUp = p != oldPlayhead ? playheadTrail.move(oldPlayhead, p) : -1;
    // Both marks need their old and new steps refreshed, the old ones to lose the mark and the new
    // ones to gain it.
    auto changed =
        differingSteps(locked, lockedSteps) | stepMaskOf({oldPlayhead, p, oldEditStep, f, givenUp});

    // These fields have to be set before the page is followed: followPlayingPage() reads the
    // playhead, and the descriptions showPage() rebuilds read all three.
    lockedSteps = locked;
    playheadStep = p;
    lockEditStep = f;

    const int pageBefore = shownPage;
    followPlayingPage();
    // If the page turned, as when the playhead goes from step 31 to 32 while following, showPage()
    // has already refreshed all its steps.
    if (shownPage == pageBefore)
        refreshSteps(changed);
    // The playing page can move while the shown page stays. With page 0 held, a playhead going
    // from 63 to 64 moves the playing mark from page 1 to page 2.
    refreshPageButtons();
}

void DerevovadTrackComponent::setLiveRecording(bool recording)
{
    if (recording == liveRecording)
        return;
    liveRecording = recording;
    // Recording changes only steps that carry a playhead outline: the playhead's own and those of
    // trail entries with frames left.
    auto changed = stepMaskOf({playheadStep});
    for (const auto& entry : playheadTrail.entries)
        if (entry.frames > 0)
            changed.add(entry.step);
    refreshSteps(changed);
}

void DerevovadTrackComponent::setStepCursor(int step)
{
    const int newCursor = validStepOrNone(step);
    if (newCursor == stepCursor)
        return;
    const auto changed = stepMaskOf({stepCursor, newCursor});
    stepCursor = newCursor;
    refreshSteps(changed);
}

void DerevovadTrackComponent::setEnabledSteps(const StepMask& steps)
{
    if (steps == enabledSteps)
        return;
    const auto changed = differingSteps(steps, enabledSteps);
    enabledSteps = steps;
    // Bit n stands for slot n of the shown page, so with page 1 shown a change to step 37 sets bit
    // 5.
    const auto bits = pageBits(changed, shownPage);
    // The toggle states must be right before refreshSteps() runs, since refreshStepDescription()
    // reads the trigger from the button. Sending no notification keeps a pushed state from acting
    // like a user's click.
    for (int slot = 0; slot < stepSlots; ++slot)
        if ((bits >> slot) & 1u)
            stepButtons[static_cast<size_t>(slot)]->setToggleState(
                enabledSteps.contains(shownPage * stepsPerRowPage + slot), juce::dontSendNotification);
    refreshSteps(changed);
}

void DerevovadTrackComponent::setStepEnabled(int step, bool enabled)
{
    if (validStepOrNone(step) < 0 || enabledSteps.contains(step) == enabled)
        return;
    if (enabled)
        enabledSteps.add(step);
    else
        enabledSteps.remove(step);
    // For a step on another page the mask is enough; showPage() sets the buttons from it when that
    // page comes into view.
    if (step / stepsPerRowPage != shownPage)
        return;
    const int slot = step % stepsPerRowPage;
    stepButtons[static_cast<size_t>(slot)]->setToggleState(enabled, juce::dontSendNotification);
    refreshStepDescription(slot);
}

void DerevovadTrackComponent::setPatternLength(int newTrackLength, int newPageSpan)
{
    const int length = clampRowPatternLength(newTrackLength);
    const int span = clampRowPatternLength(newPageSpan);
    if (length == trackLength && span == pageSpan)
        return;

    // Only steps between the old and new length change sides: going from 16 to 48, steps 16 to 47
    // stop being beyond the length. The range needs the old trackLength, so it is built before the
    // assignment.
    const auto changed = stepRange(std::min(trackLength, length), std::max(trackLength, length));
    trackLength = length;
    pageSpan = span;

    // Pages depend on the span alone, so a change in the played length adds or removes none.
    const int pages = pageCountForSpan(span);
    if (pages != pageCount)
    {
        pageCount = pages;
        // Any page menu still open now holds an older revision, and its answer will be dropped.
        ++layoutRevision;
        const int pageBefore = shownPage;
        // pageCount is already the new one, so a row showing page 3 that shrinks to two pages
        // lands on page 1. Passing false keeps this forced move from counting as a hold.
        if (shownPage > pageCount - 1)
            showPage(pageCount - 1, false);
        followPlayingPage();
        resized(); // the page strip's width changed
        if (shownPage != pageBefore)
        {
            // showPage() has rebuilt the titles and descriptions and asked for a repaint of the
            // row, so the changed steps need no refresh of their own.
            refreshPageButtons();
            return;
        }
        refreshStepTitles(); // titles name the page only when there is more than one
    }
    refreshSteps(changed);
    refreshPageButtons();
}

// ---- Header and mix ----

void DerevovadTrackComponent::setPlaybackMode(PlaybackMode mode)
{
    // Values above randomFixed fall back to forward before they reach the button.
    if (static_cast<int>(mode) > static_cast<int>(PlaybackMode::randomFixed))
        mode = PlaybackMode::forward;
    if (mode != playbackModeButton.getPlaybackMode())
        playbackModeButton.setPlaybackMode(mode);
}

void DerevovadTrackComponent::setMixValues(float volumeDb, float effectiveVolumeDb, int pan, int effectivePan,
                                           const ModulationAccumulator& modulation)
{
    // A knob under the user's mouse keeps the user's value; everything else still follows the model.
    if (!isPressedByAnyMouse(volumeKnob) && std::isfinite(volumeDb))
        volumeKnob.setValue(juce::jlimit(-24.0, 24.0, static_cast<double>(volumeDb)),
                            juce::dontSendNotification);
    if (!isPressedByAnyMouse(panKnob))
        panKnob.setValue(juce::jlimit(-100, 100, pan), juce::dontSendNotification);

    // A value other than zero means at least one source modulates the destination; colour, caption
    // and effective value below all depend on that.
    const auto volumeSources = modulation.sourceBits[static_cast<size_t>(ModulationDestination::VOLUME)];
    const auto panSources = modulation.sourceBits[static_cast<size_t>(ModulationDestination::PAN)];
    const bool volumeModulated = volumeSources != 0;
    const bool panModulated = panSources != 0;

    const auto volumeColour = volumeModulated ? LookAndFeel::accentColour() : LookAndFeel::textColour();
    volumeKnob.setArcColour(volumeColour);
    volumeKnob.setValueTextColour(volumeColour);
    const auto panColour = panModulated ? LookAndFeel::accentColour() : LookAndFeel::textColour();
    panKnob.setArcColour(panColour);
    panKnob.setValueTextColour(panColour);

    // While modulated, the caption gives the unmodulated value and the effective value is set
    // apart from it. The caption uses the value as passed in, not the one limited for the knob.
    volumeKnob.setCaption(volumeModulated ? formatSignedValue(volumeDb) : juce::String());
    panKnob.setCaption(panModulated ? panCaptionText(pan) : juce::String());

    // An effective volume that is not finite is withheld, as if there were none.
    volumeKnob.setEffectiveValue(volumeModulated && std::isfinite(effectiveVolumeDb)
                                     ? std::optional<double>(effectiveVolumeDb)
                                     : std::nullopt);
    panKnob.setEffectiveValue(panModulated ? std::optional<double>(effectivePan) : std::nullopt);

    // Every track gets a block of modulationDestinationCount numbers, and the destination picks
    // one inside it, so no two knobs share an identity. It depends on the track number and must be
    // renewed when that changes.
    const int identityBase = trackNumber * modulationDestinationCount;
    volumeKnob.setModulationContext(true, identityBase + static_cast<int>(ModulationDestination::VOLUME),
                                    volumeSources, 0);
    panKnob.setModulationContext(true, identityBase + static_cast<int>(ModulationDestination::PAN),
                                 panSources, 0);
}

void DerevovadTrackComponent::setSoloMute(bool soloed, bool muted)
{
    // The row has no solo or mute fields; the buttons' toggle states are the stored copy compared
    // here.
    if (soloed == soloButton.getToggleState() && muted == muteButton.getToggleState())
        return;
    soloButton.setActive(soloed);
    muteButton.setActive(muted);
    soloButton.setDescription(soloDescription(trackNumber, soloed));
    muteButton.setDescription(muteDescription(trackNumber, muted));
}

void DerevovadTrackComponent::setLatencyNotice(bool notice)
{
    numberButton.setLatencyNotice(notice);
}

// ---- Source ----

void DerevovadTrackComponent::setSampleTrack(bool isSampleTrack)
{
    if (isSampleTrack == sampleTrack)
        return;
    // Set first, because both refreshSourceButtons() and setSourceName() choose by it.
    sampleTrack = isSampleTrack;
    refreshSourceButtons();
    setSourceName({});
    resized(); // the source line changes shape even when the text stays
}

void DerevovadTrackComponent::setInstrumentLoaded(bool loaded)
{
    if (loaded == instrumentLoaded)
        return;
    instrumentLoaded = loaded;
    // No new layout is needed: loading changes only whether the editor button is enabled, not
    // which buttons are visible.
    refreshSourceButtons();
}

void DerevovadTrackComponent::setSourceFolderState(bool hasFolder, bool stepAvailable)
{
    if (hasFolder == hasSourceFolder && stepAvailable == folderStepAvailable)
        return;
    hasSourceFolder = hasFolder;
    folderStepAvailable = stepAvailable;
    refreshSourceButtons();
    // The folder buttons may have appeared or gone, which changes the room left on the source
    // line.
    resized();
}

void DerevovadTrackComponent::refreshSourceButtons()
{
    // On an instrument track the editor button stays visible with nothing loaded, but disabled.
    openEditorButton.setVisible(!sampleTrack);
    openEditorButton.setEnabled(instrumentLoaded);
    // A folder makes the two buttons visible; they can be clicked only if there is also a sample
    // to step to.
    const bool folderButtons = sampleTrack && hasSourceFolder;
    for (auto* button : {&previousSampleButton, &nextSampleButton})
    {
        button->setVisible(folderButtons);
        button->setEnabled(folderButtons && folderStepAvailable);
    }
}

void DerevovadTrackComponent::setSourceName(const juce::String& name)
{
    const auto text = sourceDisplayText(name, sampleTrack);
    if (text == sourceButton.getButtonText())
        return;
    sourceButton.setSourceText(text);
    if (sampleTrack)
    {
        sourceButton.setTitle("Choose sample");
        sourceButton.setDescription("Choose or replace the audio sample; current: " + text);
        sourceButton.setTooltip("Drop one WAV, AIFF or FLAC here, or click to choose a sample; current: " +
                                text);
    }
    resized(); // the button is as wide as its text
}

void DerevovadTrackComponent::setSourceProblem(const juce::String& problem)
{
    // On a sample track the problem is ignored, as setSourceName() writes the tooltip there.
    if (!sampleTrack)
        sourceButton.setProblemText(problem);
}

// ---- Pages ----

bool DerevovadTrackComponent::showPage(int page, bool hold)
{
    // With 4 pages, page 9 becomes 3 and page -2 becomes 0.
    const int target = page >= 0 ? std::min(page, pageCount - 1) : 0;
    // This comes before the early return so that asking for the page already in view still holds
    // it. The result is then false although the hold began.
    if (hold && playheadStep != -1 && !pageHeld)
    {
        pageHeld = true;
        refreshFollowButton();
    }
    if (target == shownPage)
        return false;

    shownPage = target;
    for (int slot = 0; slot < stepSlots; ++slot)
    {
        auto& button = *stepButtons[static_cast<size_t>(slot)];
        // The 32 buttons are reused for every page: slot 5 on page 2 becomes step 69.
        button.stepIndex = target * stepsPerRowPage + slot;
        button.setToggleState(enabledSteps.contains(button.stepIndex), juce::dontSendNotification);
    }
    refreshStepTitles();
    // Must follow the loop above, as the descriptions read shownPage and the new toggle states.
    refreshStepDescriptions();
    repaint();
    refreshPageButtons();
    return true;
}

void DerevovadTrackComponent::followPlayingPage()
{
    // Turning the page during a press would give the step buttons new step numbers in the middle
    // of a gesture.
    if (!pageFollowEnabled || pageHeld || playheadStep == -1 || isPressedByAnyMouse(*this))
        return;
    // The playhead can lie past the last page: with two pages, step 100 gives 100 / 32 = 3,
    // limited to page 1.
    showPage(std::min(pageCount - 1, playheadStep / stepsPerRowPage), false);
}

void DerevovadTrackComponent::refreshFollowButton()
{
    followButton.setFollowing(pageFollowEnabled && !pageHeld);
    followButton.setDescription(followButtonDescription(pageFollowEnabled, pageHeld));
}

void DerevovadTrackComponent::refreshPageButtons()
{
    const bool strip = pageCount > 1;
    followButton.setVisible(strip);
    // The test for a playhead is needed because -1 / 32 is 0 in C++, which would mark page 0 as
    // playing on a stopped row.
    const int playingPage = playheadStep >= 0 ? playheadStep / stepsPerRowPage : -1;
    for (int page = 0; page < pageSlots; ++page)
    {
        auto& button = *pageButtons[static_cast<size_t>(page)];
        button.setVisible(strip && page < pageCount);
        // The last flag is set only for pages that start at or past the played length. At length
        // 40, page 1 starts at 32 and is still partly played, while page 2 starts at 64 and is
        // flagged.
        button.setPageState(page == shownPage, page == playingPage, page * stepsPerRowPage >= trackLength);
    }
}

void DerevovadTrackComponent::followButtonClicked()
{
    // While a page is held the button brings following back rather than switching it off.
    pageFollowEnabled = pageHeld || !pageFollowEnabled;
    // Cleared only after the line above has read it; the other way round, a click on a held page
    // would switch following off.
    pageHeld = false;
    refreshFollowButton();
    // Jumps to the playing page at once instead of waiting for the next playhead move.
    if (pageFollowEnabled)
        followPlayingPage();
}

// ---- Steps ----

void DerevovadTrackComponent::refreshSteps(const StepMask& changed)
{
    const auto bits = pageBits(changed, shownPage);
    // Changes on other pages cost nothing here, since showPage() rebuilds every step text when it
    // turns to them.
    if (bits == 0)
        return;
    if (juce::countNumberOfBits(bits) < 9)
    {
        for (int slot = 0; slot < stepSlots; ++slot)
            if ((bits >> slot) & 1u)
            {
                refreshStepDescription(slot);
                repaintStep(slot);
            }
        return;
    }
    refreshStepDescriptions();
    repaint();
}

void DerevovadTrackComponent::refreshStepDescription(int slot)
{
    if (slot < 0 || slot >= stepSlots)
        return;
    auto& button = *stepButtons[static_cast<size_t>(slot)];
    const int step = shownPage * stepsPerRowPage + slot;
    StepDescriptionFacts facts;
    // Read from the button, not from enabledSteps, so callers update the toggle state before they
    // ask for the description.
    facts.triggerEnabled = button.getToggleState();
    facts.selected = trackSelected && selectedSteps.contains(step);
    facts.playhead = step == playheadStep;
    facts.overridden = overriddenSteps.contains(step);
    // The step being edited counts as locked even when the mask does not hold it yet.
    facts.locked = lockedSteps.contains(step) || step == lockEditStep;
    // Steps count from 0: at length 16, step 15 is the last inside and step 16 the first beyond.
    facts.beyondLength = step >= trackLength;
    button.setDescription(stepDescriptionText(facts));
}

void DerevovadTrackComponent::refreshStepDescriptions()
{
    for (int slot = 0; slot < stepSlots; ++slot)
        refreshStepDescription(slot);
}

void DerevovadTrackComponent::refreshStepTitles()
{
    for (int slot = 0; slot < stepSlots; ++slot)
    {
        auto& button = *stepButtons[static_cast<size_t>(slot)];
        const auto title =
            stepTitleText(trackNumber, shownPage * stepsPerRowPage + slot, shownPage, pageCount);
        if (title == button.getTitle())
            continue;
        // Screen readers are notified only of titles that really changed. The handler can be null,
        // for instance while the button is in no window.
        button.setTitle(title);
        if (auto* handler = button.getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
    }
}

void DerevovadTrackComponent::repaintStep(int slot)
{
    // The margin is wider than in repaintStepOutline() because it also has to take in the marks
    // beside the step.
    if (slot >= 0 && slot < stepSlots)
        repaint(stepBounds[static_cast<size_t>(slot)].expanded(6));
}

void DerevovadTrackComponent::repaintStepOutline(int slot)
{
    if (slot < 0 || slot >= stepSlots)
        return;
    // The outline is stroked 2 px wide around the step grown by 2, anti-aliased: 4 px around the step hold
    // every pixel it touches. One box costs less than the four strips of the band, which each take a pass.
    repaint(stepBounds[static_cast<size_t>(slot)].expanded(4));
}

void DerevovadTrackComponent::setTrackMutationsEnabled(bool canInsert, bool canRemove, bool canDuplicate)
{
    insertButton.setEnabled(canInsert);
    removeButton.setEnabled(canRemove);
    duplicateButton.setEnabled(canDuplicate);
}

void DerevovadTrackComponent::tickPlayheadTrail()
{
    for (auto& entry : playheadTrail.entries)
    {
        if (entry.frames <= 0)
            continue;
        // An entry fades on other pages too. The tick that takes it from 1 to 0 still repaints,
        // which is what clears the last trace of its outline.
        --entry.frames;
        // The test for a step of 0 or more matters because -1 / 32 is 0 and would pass for page 0.
        if (entry.step / stepsPerRowPage == shownPage && entry.step >= 0)
            repaintStepOutline(entry.step % stepsPerRowPage);
    }
}

DerevovadStepButton* DerevovadTrackComponent::stepButtonForStep(int step) const
{
    // Callers must expect null for a valid step too, whenever its page is not the one shown.
    if (validStepOrNone(step) < 0 || step / stepsPerRowPage != shownPage)
        return nullptr;
    return stepButtons[static_cast<size_t>(step % stepsPerRowPage)].get();
}

int DerevovadTrackComponent::claimHeldStep()
{
    // claimHeldPress() comes last in the condition because it takes the press; a press on an
    // invalid step must not be used up. The step returned is the one stored at the press, since
    // showPage() may have given the button another stepIndex since then.
    for (auto& button : stepButtons)
        if (button->isHeldWithPlainLeftPress() && validStepOrNone(button->stepIndexAtPress) >= 0 &&
            button->claimHeldPress())
            return button->stepIndexAtPress;
    return -1;
}

bool DerevovadTrackComponent::hasHeldStep() const
{
    // Only looks and claims nothing. It does not check the step either, so it can be true while
    // claimHeldStep() returns -1.
    for (const auto& button : stepButtons)
        if (button->isHeldWithPlainLeftPress())
            return true;
    return false;
}

} // namespace velkora
