#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The editor header's undo (kind 0) and redo (any other kind) arrows in a plain box. Unlike every other
// small button, its focus ring is green. Clicks go to onClick; the editor enables it from the history.
class HistoryButton : public juce::Button
{
public:
    // The name is also the accessible title.
    HistoryButton(int kind, const juce::String& name);

    int getKind() const noexcept { return kind; }

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HistoryButton)
};

} // namespace velkora
