/*
 * Declares the chooser together with the options a caller passes in and the rows it displays. The
 * browser is its own list model and also listens to the search field's keys, so typing, arrows and
 * clicks all work on the same rows. Callers normally go through show(), which hands ownership to
 * the box; the result comes back through the callbacks. Rows point into library, so the two must
 * change together.
 */
#pragma once

#include "plugins/PluginLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The keyboard-driven plug-in chooser that opens in a call-out box: favourites and
        recent plug-ins at the top, everything else grouped by maker, category or format, or
        by name; typing filters at once. Lives as long as its box. Message thread only. */
    class PluginBrowser : public juce::Component,
                          public juce::ListBoxModel,
                          public juce::KeyListener
    {
    public:
        // What the caller wants from one opening. Quick mode is a smaller box without title,
        // grouping or None button, and it lists nothing until something is typed.
        struct Options
        {
            juce::String title;
            int channels = 2;
            // The plug-in with this identifier gets a tick; empty means no tick.
            juce::String currentIdentifier;
            bool quick = false;
            juce::String verb;
            juce::String initialSearch;
            // When set, the None button appears, except in quick mode.
            std::function<void()> onRemove;
            // A non-empty list turns on Tab for switching slots; an empty name marks an empty
            // slot.
            juce::StringArray slotNames;
            // Zero-based index into slotNames, changed by Tab and handed to onChooseForSlot.
            int slot = -1;
            std::function<void (const juce::PluginDescription&, int slot)> onChooseForSlot;
        };

        // One line of the list. entry is set for plug-ins only and count is used for groups only.
        struct Row
        {
            int kind = 0;               // 0 header, 1 group, 2 plug-in
            juce::String text, detail;
            const PluginLibrary::Entry* entry = nullptr;
            int count = 0;
        };

        PluginBrowser (AppContext& context, Options options, std::function<void (const juce::PluginDescription&)> onChoose);
        ~PluginBrowser() override;

        /** Opens a browser in a call-out box pointing at the screen area. */
        static void show (AppContext& context, juce::Rectangle<int> area, Options options,
                          std::function<void (const juce::PluginDescription&)> onChoose);
        /** The "favoritePlugins" keys, blank lines dropped. */
        static juce::StringArray getFavorites (AppContext& context);
        /** The "preferredPluginFormat" setting, "VST3" by default. */
        static juce::String getPreferredFormat (AppContext& context);

        //==============================================================================
        void rebuild();
        void updateFooter();
        void activate (int row);
        void choose (const PluginLibrary::Entry& entry);
        void dismiss();
        void drillInto (const juce::String& group);
        void goBack();
        void moveSelection (int delta);
        void toggleFavorite (const PluginLibrary::Entry& entry);
        void toggleHidden (const PluginLibrary::Entry& entry);
        juce::StringArray getGroupsOf (const PluginLibrary::Entry& entry) const;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int row) override { activate (row); }
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

        void paint (juce::Graphics&) override;
        void resized() override;

        //==============================================================================
        AppContext& context;
        Options options;
        std::function<void (const juce::PluginDescription&)> onChoose;
        std::vector<PluginLibrary::Entry> library;
        // Entry keys read from the settings at construction and written back by saveList() on each
        // change.
        juce::StringArray favorites, hidden;
        juce::String preferredFormat;
        int groupMode = 0;
        // Label of the open group as getGroupsOf() returns it; empty at the top level.
        juce::String drillGroup;
        // Not saved, so every new browser starts with hidden plug-ins out of sight.
        bool showHidden = false;
        std::vector<Row> rows;

        juce::Label title, groupHeading, footer;
        juce::TextEditor search;
        juce::TextButton groupButtons[4], noneButton, backButton;
        juce::ListBox list;

    private:
        bool isHidden (const PluginLibrary::Entry& entry) const { return hidden.contains (entry.key); }
        void saveList (const juce::String& key, const juce::StringArray& items);
        void showRowMenu (int row);
        void selectRow (int row);

        // Provides masterReference, which the destructor clears.
        JUCE_DECLARE_WEAK_REFERENCEABLE (PluginBrowser)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBrowser)
    };
}
