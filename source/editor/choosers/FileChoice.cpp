#include "editor/choosers/FileChoice.h"

#include "editor/choosers/DialogPlacement.h"
#include "editor/choosers/TildeNamePanel.h"
#include "editor/choosers/TypedNameKeeper.h"

#include <algorithm>

namespace velkora
{
namespace
{
FileChoice::Answerer* currentAnswerer = nullptr;
int lastSerial = 0;

// JUCE centres its dialog on the active top-level window, which may be another window of the process (a
// child's editor) anywhere on the screen, and the side panel widens it afterwards, past the screen's edge
// near one. So once it has its final size, it is placed again over the component it belongs to.
void placeDialog(juce::FileChooserDialogBox* dialog, const juce::Component* openOver)
{
    if (dialog == nullptr)
        return;
    const auto owner = openOver != nullptr ? openOver->getScreenBounds() : dialog->getBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(owner))
        dialog->setBounds(
            dialogBoundsOver(owner, display->userArea, dialog->getWidth(), dialog->getHeight()));
}

juce::FileBrowserComponent* browserOf(juce::FileChooserDialogBox* dialog)
{
    auto* content = dialog != nullptr ? dialog->getContentComponent() : nullptr;
    if (content != nullptr)
        for (auto* child : content->getChildren())
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(child))
                return browser;
    return nullptr;
}
} // namespace

FileChoice::FileChoice(FileChoiceRequest requestToUse, ResultCallback callback)
    : request(std::move(requestToUse)), onResult(std::move(callback)), serial(++lastSerial)
{
    if (auto* answerer = currentAnswerer)
    {
        answerer->open.push_back(this);
        ++answerer->opened;
        return;
    }

    chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, false);
    std::unique_ptr<TildeNamePanel> panel;
    if ((request.browseFlags & juce::FileBrowserComponent::canSelectMultipleItems) == 0)
        panel = std::make_unique<TildeNamePanel>(request.tildeNameAdvice);
    chooser->launchAsync(
        request.browseFlags, [this](const juce::FileChooser& finished) { deliver(finished.getResult()); },
        panel.get());
    TildeNamePanel::attachToDialog(std::move(panel));
    // launchAsync has made the dialog the newest modal component.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    if (auto* browser = browserOf(dialog))
        TypedNameKeeper::attachTo(*browser);
    placeDialog(dialog, request.openOver.getComponent());
}

FileChoice::~FileChoice()
{
    if (auto* answerer = currentAnswerer)
    {
        auto& open = answerer->open;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    }
    // The chooser's dialog closes with it, and its callback is never called.
    chooser.reset();
}

void FileChoice::deliver(const juce::File& result)
{
    if (answered)
        return;
    answered = true;
    // The callback may replace this choice; nothing of it is touched afterwards.
    const auto callback = onResult;
    if (callback)
        callback(result);
}

FileChoice::Answerer::Answerer()
{
    jassert(currentAnswerer == nullptr);
    currentAnswerer = this;
}

FileChoice::Answerer::~Answerer()
{
    if (currentAnswerer == this)
        currentAnswerer = nullptr;
}

bool FileChoice::Answerer::answer(int serial, const juce::File& result)
{
    const auto found =
        std::find_if(open.begin(), open.end(), [serial](const FileChoice* choice) { return choice->serial == serial; });
    if (found == open.end())
        return false;
    auto* target = *found;
    open.erase(found);
    target->deliver(result);
    return true;
}

bool FileChoice::Answerer::answerLatest(const juce::File& result)
{
    return !open.empty() && answer(open.back()->serial, result);
}

} // namespace velkora
