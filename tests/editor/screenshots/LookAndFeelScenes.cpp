/*
 * Draws sheets that show the look-and-feel without the rest of the editor. A common base installs
 * a look-and-feel of its own, fills the background and writes captions; the sheets differ in how
 * they get their content. The button sheet holds real child buttons and paints only the captions
 * around them, whereas the help card and font sheets have no children and draw everything in paint
 * by calling the look-and-feel directly. Each sheet sets its own size in its constructor, so
 * whoever shows it can take the size from it.
 */
#include "editor/screenshots/LookAndFeelScenes.h"

#include <editor/help/HelpText.h>
#include <editor/lookandfeel/LookAndFeel.h>

#include <array>

namespace velkora::editortest
{
namespace
{
// A sheet on the editor's background with a look-and-feel of its own installed.
class Sheet : public juce::Component
{
public:
    // Runs before a derived sheet adds children, so these find the look-and-feel through their
    // parent. On the way out, the derived members are already gone when it is detached, and the
    // detaching has to come before the member itself is destroyed.
    Sheet() { setLookAndFeel(&lookAndFeel); }
    ~Sheet() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }

protected:
    // Leaves the dim colour and the caption font set on the graphics context. Code that draws
    // something else after a caption must set its own colour and font first.
    void caption(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                 juce::Justification justification = juce::Justification::centredLeft)
    {
        g.setColour(LookAndFeel::dimTextColour());
        g.setFont(lookAndFeel.makeFont(11.0f, 0.0f));
        g.drawFittedText(text, area, justification, 1);
    }

    LookAndFeel lookAndFeel;
};

class ButtonSheet : public Sheet
{
public:
    // The constructor and paint both place things from these numbers, so buttons and captions move
    // together. Columns are 96 + 8 = 104 apart and rows 26 + 8 = 34 apart: the button in column 2
    // of row 1, counted from zero, sits at x = 150 + 208 = 358 and y = 30 + 34 = 64.
    static constexpr int captionWidth = 150, cellWidth = 96, cellHeight = 26, gap = 8, top = 30;

    ButtonSheet()
    {
        for (size_t row = 0; row < rows.size(); ++row)
            for (size_t column = 0; column < columns.size(); ++column)
            {
                auto& button = buttons.emplace_back(std::make_unique<juce::TextButton>(columns[column].text));
                // The row sets only drawing properties and the column only the button's own state,
                // so neither overwrites the other and the grid holds each pairing once, 4 * 8 = 32
                // buttons.
                rows[row].apply(*button);
                columns[column].apply(*button);
                button->setBounds(captionWidth + static_cast<int>(column) * (cellWidth + gap),
                                  top + static_cast<int>(row) * (cellHeight + gap), cellWidth, cellHeight);
                button->setWantsKeyboardFocus(true);
                addAndMakeVisible(*button);
            }

        // The last row: the keyboard focus on a toggled-on button that carries the focus property and the
        // on-outline: the focus outline replaces the on-outline.
        const int y = top + static_cast<int>(rows.size()) * (cellHeight + gap);
        focused.setButtonText("FOCUSED");
        focused.getProperties().set(velkoraShowButtonFocusOutline, true);
        focused.getProperties().set(velkoraSuppressInactiveOutline, true);
        focused.setToggleState(true, juce::dontSendNotification);
        focused.setWantsKeyboardFocus(true);
        focused.setBounds(captionWidth, y, cellWidth, cellHeight);
        addAndMakeVisible(focused);
        // With eight columns the width is 150 + 8 * 104 + 12 = 994. The extra row starts at y = 30
        // + 4 * 34 = 166, which makes the height 166 + 26 + 20 = 212.
        setSize(captionWidth + static_cast<int>(columns.size()) * (cellWidth + gap) + 12,
                y + cellHeight + 20);
    }

    // Called when the sheet or one of its parents is attached or moved to another parent, which
    // can be before the window is visible. The focus request is therefore posted and runs on a
    // later turn of the message loop.
    void parentHierarchyChanged() override
    {
        // Focus can only go to a button on screen.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::TextButton>(&focused)]
                                        {
                                            // The pointer turns null if the sheet is deleted
                                            // before the message runs. If the button is not
                                            // showing yet, the request is dropped, and the next
                                            // change of the hierarchy posts a new one.
                                            if (safe != nullptr && safe->isShowing())
                                                safe->grabKeyboardFocus();
                                        });
    }

    void paint(juce::Graphics& g) override
    {
        // The base fills the whole sheet, so it has to paint before the captions.
        Sheet::paint(g);
        for (size_t column = 0; column < columns.size(); ++column)
            caption(g, columns[column].caption,
                    {captionWidth + static_cast<int>(column) * (cellWidth + gap), 8, cellWidth, 16},
                    juce::Justification::centred);
        for (size_t row = 0; row < rows.size(); ++row)
            caption(g, rows[row].caption, {8, top + static_cast<int>(row) * (cellHeight + gap), captionWidth - 16,
                                           cellHeight});
        caption(g, "focused, on",
                {8, top + static_cast<int>(rows.size()) * (cellHeight + gap), captionWidth - 16, cellHeight});
    }

private:
    // One set of drawing properties. They are written even when false, so the "no property" row
    // carries three explicit false values and not missing ones.
    struct Row
    {
        const char* caption;
        bool staticSurface, outlineWhileOn, focusProperty;
        void apply(juce::Button& button) const
        {
            button.getProperties().set(velkoraStaticButtonSurface, staticSurface);
            // The names pull apart here: the flag called outlineWhileOn is what sets the property
            // with "Suppress" in its name.
            button.getProperties().set(velkoraSuppressInactiveOutline, outlineWhileOn);
            button.getProperties().set(velkoraShowButtonFocusOutline, focusProperty);
        }
    };
    struct Column
    {
        const char* caption;
        const char* text;
        bool on;
        juce::Button::ButtonState state;
        bool enabled;
        void apply(juce::Button& button) const
        {
            button.setToggleState(on, juce::dontSendNotification);
            button.setState(state);
            button.setEnabled(enabled);
        }
    };

    // The array sizes are written out by hand. An entry too many does not compile, but one too few
    // leaves a last element with a null caption, so the size has to change along with the list.
    // Initialised here, both tables are ready when the constructor's loops read them.
    const std::array<Row, 4> rows{{{"no property", false, false, false},
                                   {"static surface", true, false, false},
                                   {"outline while on", false, true, false},
                                   {"all three", true, true, true}}};
    const std::array<Column, 8> columns{{{"off", "OFF", false, juce::Button::buttonNormal, true},
                                         {"off hovered", "HOVER", false, juce::Button::buttonOver, true},
                                         {"off down", "DOWN", false, juce::Button::buttonDown, true},
                                         {"on", "ON", true, juce::Button::buttonNormal, true},
                                         {"on hovered", "HOVER", true, juce::Button::buttonOver, true},
                                         {"on down", "DOWN", true, juce::Button::buttonDown, true},
                                         {"off disabled", "OFF", false, juce::Button::buttonNormal, false},
                                         {"on disabled", "ON", true, juce::Button::buttonNormal, false}}};
    // Held by pointer because the buttons are registered as children by address: the vector may
    // move its pointers as it grows, but never the buttons.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    juce::TextButton focused;
};

class HelpCardSheet : public Sheet
{
public:
    HelpCardSheet() { setSize(1640, 520); }

    void paint(juce::Graphics& g) override
    {
        Sheet::paint(g);
        const auto titled = makeHelpCard("HISTORY", "Restores the preceding sequencer state. Velkora keeps its own "
                                                    "history, apart from the DAW's.\n\nA second paragraph of the "
                                                    "body, after a blank line, stays in the body's colour.");
        const auto paragraph =
            juce::String("One paragraph without a title: every line is body text at the body's size.");
        const auto step = trackRowHelpText("track-01-step-01", false);

        // The first two as they show on a roomy screen, the STEP card on a screen 240 pixels high.
        const juce::Rectangle<int> roomy(0, 0, 1600, 900), cramped(0, 0, 1600, 240);
        drawCard(g, titled, {20, 30}, lookAndFeel.getTooltipBounds(titled, {100, 100}, roomy), "title and body");
        drawCard(g, paragraph, {20, 300}, lookAndFeel.getTooltipBounds(paragraph, {100, 100}, roomy),
                 "one paragraph");
        drawCard(g, step, {580, 30}, lookAndFeel.getTooltipBounds(step, {100, 100}, cramped),
                 "STEP on a screen 240 high: smallest size, clipped");
        drawCard(g, step, {1120, 30}, lookAndFeel.getTooltipBounds(step, {100, 100}, roomy),
                 "STEP on a roomy screen");
    }

private:
    // Draws a card at a chosen place as if it filled a tooltip window of its own. The caption goes
    // 20 pixels above, in sheet coordinates, so it must come before the origin moves.
    void drawCard(juce::Graphics& g, const juce::String& text, juce::Point<int> at, juce::Rectangle<int> bounds,
                  const juce::String& name)
    {
        caption(g, name, {at.x, at.y - 20, 520, 16});
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(at);
        // The clip is given relative to the new origin, so it follows setOrigin. It cuts off text
        // that runs past the card, as the edge of a window would; the saved state then undoes clip
        // and origin for the next card.
        g.reduceClipRegion(bounds.withZeroOrigin());
        lookAndFeel.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight());
    }
};

class FontSheet : public Sheet
{
public:
    FontSheet() : fallback(makeFallback())
    {
        // Eleven rows, for heights 9 to 19, at 36 pixels each: 20 + 396 + 20 = 436 high.
        setSize(1280, 20 + 11 * 36 + 20);
    }

    void paint(juce::Graphics& g) override
    {
        Sheet::paint(g);
        const juce::String sample = "STEP 1/16 VELOCITY 127 - quick brown fox";
        caption(g, "pixel, kerning 0", {60, 6, 380, 16});
        caption(g, "pixel, kerning 0.04", {460, 6, 400, 16});
        caption(g, "fallback (no pixel typeface), kerning 0", {880, 6, 380, 16});
        for (int height = 9; height <= 19; ++height)
        {
            const int y = 28 + (height - 9) * 36;
            // The star marks the multiples of 9, which within this range are 9 and 18.
            caption(g, juce::String(height) + " px" + (height % 9 == 0 ? " *" : ""), {8, y, 50, 24});
            // Has to be set again in each row, because the caption has just left the dim colour
            // behind.
            g.setColour(LookAndFeel::textColour());
            const auto h = static_cast<float>(height);
            g.setFont(lookAndFeel.makeFont(h, 0.0f));
            // The y given here is the text's baseline, not its top. The three samples share y +
            // 20, so they line up whatever their height; the last row starts at 28 + 10 * 36 = 388
            // and has its baseline at 408.
            g.drawSingleLineText(sample, 60, y + 20);
            g.setFont(lookAndFeel.makeFont(h, 0.04f));
            g.drawSingleLineText(sample, 460, y + 20);
            g.setFont(fallback->makeFont(h, 0.0f));
            g.drawSingleLineText(sample, 880, y + 20);
        }
    }

private:
    // Turns the static switch on only while this one object is built, then puts back the value it
    // had, so nested use and later look-and-feels are not affected. The sheet's own look-and-feel
    // belongs to the base class and already exists by then.
    static std::unique_ptr<LookAndFeel> makeFallback()
    {
        const auto previous = LookAndFeel::withholdTypefaceForTests(true);
        auto withheld = std::make_unique<LookAndFeel>();
        LookAndFeel::withholdTypefaceForTests(previous);
        return withheld;
    }

    // Used only as a source of fonts and never installed on a component, so it needs no detaching.
    std::unique_ptr<LookAndFeel> fallback;
};
} // namespace

std::unique_ptr<juce::Component> makeButtonSheet()
{
    return std::make_unique<ButtonSheet>();
}

std::unique_ptr<juce::Component> makeHelpCardSheet()
{
    return std::make_unique<HelpCardSheet>();
}

std::unique_ptr<juce::Component> makeFontSheet()
{
    return std::make_unique<FontSheet>();
}

} // namespace velkora::editortest
