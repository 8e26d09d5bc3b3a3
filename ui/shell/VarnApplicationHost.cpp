// The shell as the host of the parts below it: the front document and command target, and the
// calls it passes on to the inserts' windows and to the floating sections while they exist.
#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"
#include "controls/plugins/PluginUI.h"
#include "ui/FloatingSections.h"

namespace varn
{
    Document* VarnApplication::getCurrentDocument()
    {
        return getFrontDocument();
    }

    // With a document in front, commands start at its editor. Without one they come to the
    // application itself, so the result is never null.
    juce::ApplicationCommandTarget* VarnApplication::getCommandTarget()
    {
        if (auto* editor = getFrontEditor())
            return editor;
        return this;
    }

    // True means that the documents are to use one chain together, false that each gets its own.
    void VarnApplication::sharedInsertsChanged (bool shared)
    {
        switchInsertsSharing (shared);
    }

    bool VarnApplication::isAnyOtherWindowUp()
    {
        return isAnyWindowUpBesideTheMainOnes();
    }

    // The result tells the caller whether the note was handed to an editor. An editor that exists
    // but isn't visible on screen counts as none, because the user wouldn't see the note there.
    bool VarnApplication::showStatusNote (const juce::String& text)
    {
        auto* editor = getFrontEditor();
        if (editor == nullptr || ! editor->isShowing())
            return false;
        editor->showStatusNote (text, 12000);
        return true;
    }

    //==============================================================================
    bool VarnApplication::hasInsertWindows()
    {
        // The plug-in UI is the condition for most insert calls below. While it doesn't exist they
        // do nothing, or return a value that says so.
        return pluginUI != nullptr;
    }

    void VarnApplication::forgetInserts (InsertChain& chain)
    {
        if (pluginUI != nullptr)
            pluginUI->forgetChain (chain);
    }

    // The chain is shared, and this call's reference to it is moved on. Without a plug-in UI
    // nothing is restored and the chain stays as it is.
    void VarnApplication::restoreInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file)
    {
        if (pluginUI != nullptr)
            pluginUI->restoreInserts (std::move (chain), setup, file);
    }

    // Falls back to the base class while there is no plug-in UI, so a caller gets a setup either
    // way, with the windows included when they can be known.
    juce::var VarnApplication::getInsertsSetup (InsertChain& chain)
    {
        return pluginUI != nullptr ? pluginUI->getSetupWithWindows (chain) : AppHost::getInsertsSetup (chain);
    }

    void VarnApplication::browseInsert (int slot, juce::Rectangle<int> screenArea)
    {
        if (pluginUI != nullptr)
            pluginUI->browseInsert (slot, screenArea, {});
    }

    // An empty optional says that there is no plug-in UI to build a menu, which a caller can tell
    // apart from a menu without items.
    std::optional<juce::PopupMenu> VarnApplication::createInsertMenu (int slot)
    {
        if (pluginUI == nullptr)
            return std::nullopt;
        return pluginUI->createInsertMenu (slot);
    }

    std::optional<juce::PopupMenu> VarnApplication::createInsertSetMenu()
    {
        if (pluginUI == nullptr)
            return std::nullopt;
        // The UI adds its items to a menu made here, instead of returning one as createInsertMenu
        // does.
        juce::PopupMenu menu;
        pluginUI->addInsertSetItems (menu);
        return menu;
    }

    void VarnApplication::toggleInsertEditor (int slot)
    {
        if (pluginUI != nullptr)
            pluginUI->toggleEditor (slot);
    }

    bool VarnApplication::isInsertEditorShown (int slot)
    {
        return pluginUI != nullptr && pluginUI->isEditorShowing (slot);
    }

    void VarnApplication::moveInsert (int fromSlot, int toSlot)
    {
        if (pluginUI != nullptr)
            pluginUI->moveInsert (fromSlot, toSlot);
    }

    //==============================================================================
    bool VarnApplication::canFloatSections()
    {
        // Callers can ask this first, since placeSection and dragSection silently do nothing while
        // the floating sections don't exist.
        return floatingSections != nullptr;
    }

    void VarnApplication::placeSection (const juce::String& key, juce::Point<int> screenPoint)
    {
        if (floatingSections != nullptr)
            floatingSections->place (key, screenPoint);
    }

    void VarnApplication::dragSection (const juce::String& key, juce::Point<int> from, juce::Point<int> to, bool finished)
    {
        if (floatingSections != nullptr)
            floatingSections->drag (key, from, to, finished);
    }
}
