/*
 * Puts menus and other content into desktop call-out boxes that close along with the component
 * they belong to. A pop-up menu is turned into a menu model, the model into a MenuPanel, and the
 * panel passes through launchMenuCallout to launchBoundCallout, where a wrapper takes ownership of
 * it and starts listening to the bound component. When that component goes out of sight or is
 * deleted, the wrapper deletes its content first and then hides and dismisses the box. The
 * look-and-feel of the box is held by a separate object that lives exactly until the box is
 * deleted.
 */
#include "editor/menus/MenuCallout.h"

#include "editor/frame/PluginEditor.h"
#include "editor/help/HelpTooltipWindow.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/menus/MenuPanel.h"
#include "editor/menus/PopupMenuConversion.h"

namespace velkora
{
namespace
{
// What a call-out box holds: the real content, bound to the editor (or a top-level component) so that the
// call-out closes with it, and the help window that serves the content.
class EditorBoundCalloutContent : public juce::Component, private juce::ComponentListener
{
public:
    // The content must not be null and must already have its size, because the wrapper copies that
    // size and the call-out box arranges itself around the wrapper.
    EditorBoundCalloutContent(std::unique_ptr<juce::Component> contentToOwn, juce::Component& boundComponent,
                              HelpTooltipWindow* editorHelpWindow)
        : content(std::move(contentToOwn)), bound(&boundComponent)
    {
        setComponentID("velkora-desktop-callout-content");
        setSize(content->getWidth(), content->getHeight());
        addAndMakeVisible(*content);

        // The call-out's cards follow the editor's help state; without an editor help window, never.
        helpWindow = std::make_unique<HelpTooltipWindow>(
            this, [editorHelp = juce::Component::SafePointer<HelpTooltipWindow>(editorHelpWindow)]
            { return editorHelp != nullptr && editorHelp->isHelpOn(); });
        helpWindow->setComponentID("callout-help-tooltip");
        helpWindow->setLookAndFeel(&lookAndFeel);
        if (editorHelpWindow != nullptr)
            editorHelpWindow->hideTip();

        bound->addComponentListener(this);
    }

    ~EditorBoundCalloutContent() override
    {
        // The help window goes before the content it serves, and lets go of the look-and-feel,
        // which JUCE requires before a look-and-feel is destroyed.
        helpWindow->hideTip();
        helpWindow->setLookAndFeel(nullptr);
        // Null after close(), so the listener is neither removed twice nor removed from a
        // component that no longer exists.
        if (bound != nullptr)
            bound->removeComponentListener(this);
        helpWindow.reset();
        content.reset();
    }

    void resized() override
    {
        // After close() the wrapper can still be laid out without content until the box deletes
        // it.
        if (content != nullptr)
            content->setBounds(getLocalBounds());
    }

private:
    void componentVisibilityChanged(juce::Component& component) override { closeIfNotShowing(component); }
    void componentParentHierarchyChanged(juce::Component& component) override
    {
        closeIfNotShowing(component);
    }
    // Passing false keeps close() from calling back into a component that is already being
    // destroyed.
    void componentBeingDeleted(juce::Component&) override { close(false); }

    void closeIfNotShowing(juce::Component& component)
    {
        // isShowing() also takes in the parents and the window, so a move to another parent that
        // is on screen leaves the call-out open.
        if (!component.isShowing())
            close(true);
    }

    // Deleting the content makes an unfinished menu panel post its dismissal, never a command.
    void close(bool boundStillExists)
    {
        helpWindow->hideTip();
        if (boundStillExists && bound != nullptr)
            bound->removeComponentListener(this);
        // Cleared before the content is deleted, so from here on nothing in the wrapper reaches
        // the bound component again.
        bound = nullptr;
        content.reset();
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        {
            // The box is dismissed asynchronously; hiding it first takes the emptied box off the
            // screen at once.
            box->setVisible(false);
            box->dismiss();
        }
    }

    // Declared first and so destroyed last, after the help window that uses it.
    LookAndFeel lookAndFeel;
    std::unique_ptr<juce::Component> content;
    // Not owned; null once close() has run.
    juce::Component* bound = nullptr;
    std::unique_ptr<HelpTooltipWindow> helpWindow;
};

// Gives one call-out box a look-and-feel of its own and deletes both when the box goes.
class CalloutLookAndFeelOwner : private juce::ComponentListener
{
public:
    // Must be created with new, since it ends with "delete this" when the box is deleted.
    explicit CalloutLookAndFeelOwner(juce::CallOutBox& box)
    {
        box.addComponentListener(this);
        box.setLookAndFeel(&lookAndFeel);
    }

private:
    void componentBeingDeleted(juce::Component& box) override
    {
        box.removeComponentListener(this);
        // The look-and-feel is a member of this object, so the box has to let go of it before the
        // delete below.
        box.setLookAndFeel(nullptr);
        delete this;
    }

    LookAndFeel lookAndFeel;
};

// Gives an index into the items, separators included, not a list row; -1 when nothing at this
// level is ticked. Ticks inside submenus are not looked for.
int firstTickedItem(const std::vector<MenuModel::Item>& items)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].ticked)
            return static_cast<int>(i);
    return -1;
}
} // namespace

void showMenuPanel(LookAndFeel& lookAndFeel, juce::Component& target, const juce::PopupMenu& menu,
                   juce::String title, std::function<void(int)> onResult, bool showSearch,
                   bool atMousePosition, int width, int visibleRows)
{
    MenuModel model;
    model.title = std::move(title);
    model.searchLabel = "SEARCH";
    model.items = toMenuModelItems(menu);
    model.showSearch = showSearch;
    // The panel limits both values itself: the width to 280 to 760, the rows to 3 to 16.
    model.width = width;
    model.visibleRows = visibleRows;

    // The last position synthetic or real input reported, which is where the click that opens menus was.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const auto area =
        atMousePosition ? juce::Rectangle<int>(mouse.x, mouse.y, 1, 1) : target.getScreenBounds();
    showMenuModelPanel(lookAndFeel, target, std::move(model), std::move(onResult), area);
}

MenuPanel* showMenuModelPanel(LookAndFeel& lookAndFeel, juce::Component& target, MenuModel model,
                              std::function<void(int)> onResult, juce::Rectangle<int> screenArea)
{
    // Looked up before the model is moved into the panel, after which model.items can no longer be
    // relied on.
    const int ticked = firstTickedItem(model.items);
    // The null argument is the dismiss callback, so closing without a choice posts nothing.
    auto panel = std::make_unique<MenuPanel>(lookAndFeel, std::move(model), std::move(onResult), nullptr);
    if (ticked >= 0)
        panel->setScrollTargetItem(ticked);

    // Taken before ownership moves to the call-out; the focus request below guards itself against
    // the panel's deletion.
    auto* shown = panel.get();
    launchMenuCallout(std::move(panel), target, screenArea);
    focusMenuAsync(shown);
    return shown;
}

void launchMenuCallout(std::unique_ptr<juce::Component> content, juce::Component& target,
                       juce::Rectangle<int> screenArea)
{
    auto& bound = findEditorOrTopLevel(target);
    // Null when the search for an editor fell back to the top-level component; the call-out then
    // gets no editor help window.
    auto* editor = dynamic_cast<PluginEditor*>(&bound);
    launchBoundCallout(std::move(content), bound, editor != nullptr ? editor->getHelpWindow() : nullptr,
                       screenArea);
}

void launchBoundCallout(std::unique_ptr<juce::Component> content, juce::Component& bound,
                        HelpTooltipWindow* editorHelpWindow, juce::Rectangle<int> screenArea)
{
    auto wrapper = std::make_unique<EditorBoundCalloutContent>(std::move(content), bound, editorHelpWindow);
    // The null parent puts the box on the desktop, so the area is in screen coordinates. The box
    // takes over the wrapper and with it the content.
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(wrapper), screenArea, nullptr);
    new CalloutLookAndFeelOwner(box); // deletes itself with the box
}

void focusMenuAsync(MenuPanel* panel)
{
    juce::MessageManager::callAsync(
        [target = juce::Component::SafePointer<MenuPanel>(panel)]
        {
            // The pointer turns null if the panel is deleted before this message runs, and a
            // component that is not showing cannot take the keyboard focus.
            if (target != nullptr && target->isShowing())
                target->focusSearchOrList();
        });
}

void closeEnclosingCallout(juce::Component& component)
{
    if (auto* box = component.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

juce::Component& findEditorOrTopLevel(juce::Component& component)
{
    // The component itself has to be tested separately, because findParentComponentOfClass starts
    // at its parent.
    if (auto* editor = dynamic_cast<PluginEditor*>(&component))
        return *editor;
    if (auto* editor = component.findParentComponentOfClass<PluginEditor>())
        return *editor;
    // A component without a parent is its own top-level component, so the reference is always
    // valid.
    return *component.getTopLevelComponent();
}

} // namespace velkora
