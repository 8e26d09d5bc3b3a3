#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace varn
{
    class Document;
    class InsertChain;

    /** What the program's shell does for the parts below it: it knows the front document and
        command target, owns the plug-in windows and menus of the inserts, and floats torn-off
        Inspector sections. Engines, operations, editors and panels call up through this and
        never include the shell or the windows.

        Every call has a body that does nothing or answers "none", which is what a context
        without a shell (a script run, a test) gets; the shell overrides them and hands itself
        to AppContext::setHost. Message thread only. */
    class AppHost
    {
    public:
        virtual ~AppHost() = default;

        //==============================================================================
        /** The document of the front main window's current editor, null when there is none. */
        virtual Document* getCurrentDocument()                                  { return nullptr; }
        /** The front window's current editor, else the application; null without a shell. */
        virtual juce::ApplicationCommandTarget* getCommandTarget()              { return nullptr; }
        /** Told by AppContext::setOptions when `sharedInserts` changes, with the new value. */
        virtual void sharedInsertsChanged (bool shared)                         {}
        /** Whether a window of the program other than its main windows and palettes is up (a
            dialog, AI Setup, the guide, a plug-in's editor), or a modal box. */
        virtual bool isAnyOtherWindowUp()                                       { return false; }
        /** Shows a passing word in the front document's status line for a while; false when no
            document shows one. */
        virtual bool showStatusNote (const juce::String& text)                  { return false; }

        //==============================================================================
        // The inserts' windows and menus

        /** Whether plug-in windows and menus stand behind the calls below (without them a
            document's kept inserts are not restored, and insert editors cannot be shown). */
        virtual bool hasInsertWindows()                                         { return false; }
        /** Closes the plug-in windows of a chain that goes away. */
        virtual void forgetInserts (InsertChain& chain)                         {}
        /** Loads a saved insert setup into a chain. */
        virtual void restoreInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file) {}
        /** The chain's setup with its open editor windows; without windows, the chain's own. */
        virtual juce::var getInsertsSetup (InsertChain& chain);
        /** Opens the plug-in browser for an insert slot. */
        virtual void browseInsert (int slot, juce::Rectangle<int> screenArea)   {}
        /** An insert slot's menu, or none without windows. */
        virtual std::optional<juce::PopupMenu> createInsertMenu (int slot)      { return std::nullopt; }
        /** The insert sets' menu items, or none without windows. */
        virtual std::optional<juce::PopupMenu> createInsertSetMenu()            { return std::nullopt; }
        virtual void toggleInsertEditor (int slot)                              {}
        virtual bool isInsertEditorShown (int slot)                             { return false; }
        virtual void moveInsert (int fromSlot, int toSlot)                      {}

        //==============================================================================
        // Floating Inspector sections

        /** Whether torn-off sections can float in palettes of their own. */
        virtual bool canFloatSections()                                         { return false; }
        /** Floats an Inspector section at a screen point. */
        virtual void placeSection (const juce::String& key, juce::Point<int> screenPoint) {}
        /** Drags a floating section's palette. */
        virtual void dragSection (const juce::String& key, juce::Point<int> from, juce::Point<int> to, bool finished) {}
    };
}
