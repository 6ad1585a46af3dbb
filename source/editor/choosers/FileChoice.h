#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkora
{

// What a file dialog asks: its title, where it starts, its file patterns (blank means "*"), its
// juce::FileBrowserComponent flags, what its side panel advises when a highlighted name starts with "~"
// (see TildeNamePanel), and the component it opens over (the editor; without one, it opens where JUCE puts
// it, still wholly on that screen).
struct FileChoiceRequest
{
    juce::String title;
    juce::File start;
    juce::String patterns;
    int browseFlags = 0;
    juce::String tildeNameAdvice;
    juce::Component::SafePointer<juce::Component> openOver;
};

// One open file dialog of the editor, and the only way the editor opens one. It is JUCE's own browser,
// never the system's: on Linux the system dialog cannot return a folder while files are selectable (a
// VST 3 bundle is a folder), and the zenity path changes the host's working folder and environment for
// good. The dialog runs asynchronously; the result reaches the callback on the message thread, an empty
// file when the user cancelled. Destroying the object closes its dialog, and then no result arrives.
//
// Tests install an Answerer: while one exists, no dialog opens and the test answers each choice itself.
class FileChoice
{
public:
    using ResultCallback = std::function<void(const juce::File& result)>;

    FileChoice(FileChoiceRequest request, ResultCallback onResult);
    ~FileChoice();

    const FileChoiceRequest& getRequest() const noexcept { return request; }
    // Counts the choices of the process from 1: names a choice also once it is gone.
    int getSerial() const noexcept { return serial; }

    // Stands in for the dialogs while it exists (one at a time, message thread only).
    class Answerer
    {
    public:
        Answerer();
        ~Answerer();

        // The choices opened since this answerer was made, the destroyed ones included.
        int getOpenedCount() const noexcept { return opened; }
        // The choices still open, oldest first.
        const std::vector<FileChoice*>& getOpenChoices() const noexcept { return open; }
        FileChoice* latest() const noexcept { return open.empty() ? nullptr : open.back(); }
        // Answers an open choice, named by its serial, as its dialog would: an empty file for a cancel.
        // False, answering nothing, when the choice is no longer open.
        bool answer(int serial, const juce::File& result);
        // The newest open choice, answered; false when none is open.
        bool answerLatest(const juce::File& result);

    private:
        friend class FileChoice;
        std::vector<FileChoice*> open;
        int opened = 0;

        JUCE_DECLARE_NON_COPYABLE(Answerer)
    };

private:
    void deliver(const juce::File& result);

    FileChoiceRequest request;
    ResultCallback onResult;
    int serial = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    bool answered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileChoice)
};

} // namespace velkora
