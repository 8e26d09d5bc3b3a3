#pragma once

#include "script/ScriptStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace varn
{
    class AppContext;
    class Document;
    class DocumentEditor;
    class TransportPanel;
    class VarnToolbar;

    /** The content of a main window: its documents, one tab each.

        A plain form: a tab bar with one tab per open document, last adopted last. Hooks that
        the application sets reach the application; an empty hook does nothing. Files dropped
        anywhere on it go to `onFilesDropped`. Message thread only. */
    class MainComponent final : public juce::Component, public juce::FileDragAndDropTarget, private juce::ChangeListener
    {
    public:
        explicit MainComponent (AppContext& context);
        ~MainComponent() override;

        //==============================================================================
        std::function<void (const juce::StringArray&)> onFilesDropped;
        std::function<void (std::unique_ptr<Document>)> onNewDocument;
        std::function<void (const juce::File&, std::vector<ScriptStep>)> onOpenFile;
        std::function<void()> onTitleChanged;
        /** A tab left this window for a new one, dropped at the screen point. */
        std::function<void (std::unique_ptr<DocumentEditor>, juce::Point<int>)> onMoveToNewWindow;
        /** The last tab moved to another window. */
        std::function<void()> onEmpty;

        //==============================================================================
        /** Wraps the document in a new editor, adds it as the last tab and selects it. */
        DocumentEditor* addDocument (std::unique_ptr<Document> document);
        /** Adds an editor at a tab index (below 0 or past the end: the end), selected. */
        void adoptEditor (std::unique_ptr<DocumentEditor> editor, int index);
        /** Takes a tab out and hands its editor over; null for a bad index. */
        std::unique_ptr<DocumentEditor> releaseEditor (int index);
        /** The tab index of an editor, or -1. */
        int indexOf (const DocumentEditor& editor) const;

        int getNumDocuments() const;
        int getCurrentIndex() const;
        /** The document of a tab, or null. */
        Document* getDocument (int index) const;
        /** The editor of a tab, or null. */
        DocumentEditor* getEditor (int index) const;
        DocumentEditor* getCurrentEditor() const;

        void showDocument (int index);
        /** Moves the current tab by +1 or -1, wrapping; nothing with fewer than two tabs. */
        void showNextDocument (int delta);

        /** Closes one tab, asking first when the document has unsaved changes; `done` (may be
            empty) hears whether it closed. */
        void closeDocument (int index, std::function<void (bool)> done);
        /** Closes every tab from the last, one question at a time; false at the first cancel. */
        void closeAll (std::function<void (bool)> done);

        void setInspectorShown (bool shown);
        bool isInspectorShown() const noexcept { return inspectorShown; }

        /** Refreshes the tabs' names (a bullet marks unsaved changes) and calls onTitleChanged. */
        void updateTabTitles();

        //==============================================================================
        void paint (juce::Graphics&) override;
        void resized() override;
        bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
        void filesDropped (const juce::StringArray& files, int, int) override;

        /** Shows the toolbar and transport strips as the options say (not while they float). */
        void applyOptions();

        VarnToolbar& getToolbar() const noexcept { return *toolbar; }
        TransportPanel& getTransportPanel() const noexcept { return *transportPanel; }

    private:
        class Tab;

        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        AppContext& context;
        std::unique_ptr<VarnToolbar> toolbar;
        juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
        juce::Label emptyText;
        std::unique_ptr<TransportPanel> transportPanel;
        std::vector<std::unique_ptr<Tab>> tabContents;
        bool inspectorShown = false;

        Tab* getTab (int index) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
    };
}
