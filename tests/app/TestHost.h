/*
 * Stands in for the application behind an AppContext, so that a test can answer or record the
 * calls the context makes to its host. The overrides look at their std::function members at the
 * moment of the call, so a test may set or replace one at any time while the host is registered.
 * The constructor hands the object to the context and the destructor takes it out again, so the
 * context has to outlive the host.
 */
#pragma once

#include "app/AppContext.h"

#include <functional>

namespace varn::test
{
    /** A host whose calls a test sets as functions; unset ones do what the context's own host
        does. Hands itself to the context while it lives. */
    struct TestHost final : AppHost
    {
        explicit TestHost (AppContext& c) : context (c)     { context.setHost (this); }
        ~TestHost() override                                { context.setHost (nullptr); }

        std::function<Document*()> currentDocument;
        std::function<juce::ApplicationCommandTarget*()> commandTarget;
        std::function<void (bool)> onSharedInsertsChanged;
        std::function<juce::var (InsertChain&)> insertsSetup;
        std::function<void (int, juce::Rectangle<int>)> onBrowseInsert;
        std::function<juce::PopupMenu (int)> insertMenu;
        std::function<void (int, int)> onMoveInsert;
        std::function<void (const juce::String&, juce::Point<int>)> onPlaceSection;
        std::function<void (const juce::String&, juce::Point<int>, juce::Point<int>, bool)> onDragSection;

        Document* getCurrentDocument() override                         { return currentDocument ? currentDocument() : nullptr; }
        juce::ApplicationCommandTarget* getCommandTarget() override     { return commandTarget ? commandTarget() : nullptr; }
        void sharedInsertsChanged (bool shared) override                { if (onSharedInsertsChanged) onSharedInsertsChanged (shared); }
        juce::var getInsertsSetup (InsertChain& chain) override
        {
            /* Unset falls back to the base class's setup, not to an empty var. */
            return insertsSetup ? insertsSetup (chain) : AppHost::getInsertsSetup (chain);
        }
        void browseInsert (int slot, juce::Rectangle<int> area) override { if (onBrowseInsert) onBrowseInsert (slot, area); }
        std::optional<juce::PopupMenu> createInsertMenu (int slot) override
        {
            /* With no function set there is no menu at all, which differs from a function that
               returns an empty PopupMenu. */
            return insertMenu ? std::optional<juce::PopupMenu> (insertMenu (slot)) : std::nullopt;
        }
        void moveInsert (int from, int to) override                     { if (onMoveInsert) onMoveInsert (from, to); }
        /* Setting onPlaceSection is what turns floating on. With onDragSection alone this stays
           false, though drags still reach that function. */
        bool canFloatSections() override                                { return (bool) onPlaceSection; }
        void placeSection (const juce::String& key, juce::Point<int> at) override { if (onPlaceSection) onPlaceSection (key, at); }
        void dragSection (const juce::String& key, juce::Point<int> from, juce::Point<int> to, bool finished) override
        {
            if (onDragSection)
                onDragSection (key, from, to, finished);
        }

        /* Kept for the destructor, which needs it to unregister. */
        AppContext& context;
    };
}
