#pragma once

#include "script/ScriptStep.h"
#include "document/Document.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace varn
{
    class AppContext;
    class DocumentEditor;
    class StartPanel;
    class TransportPanel;
    class VarnToolbar;

    /** The content of a main window: the toolbar, the document tabs (or the start panel when
        there is no document) and the transport panel.

        Each tab is a document editor owned here; editors come and go only through
        `adoptEditor` and `releaseEditor`, so one can move to another window as a unique owner
        with its document and background work. Hooks that the application sets reach the
        application; an empty hook does nothing. Message thread only. */
    class MainComponent final : public juce::Component,
                                public juce::ApplicationCommandTarget,
                                public juce::FileDragAndDropTarget,
                                public juce::DragAndDropContainer,
                                public juce::DragAndDropTarget,
                                private juce::ChangeListener,
                                private juce::Timer
    {
    public:
        explicit MainComponent (AppContext& context);
        ~MainComponent() override;

        //==============================================================================
        std::function<void (const juce::StringArray&)> onFilesDropped;
        std::function<void (std::unique_ptr<Document>)> onNewDocument;
        std::function<void (const juce::File&, std::vector<ScriptStep>)> onOpenFile;
        std::function<void()> onTitleChanged;
        /** An editor that left this window, to go into a new window at the screen point. */
        std::function<void (std::unique_ptr<DocumentEditor>, juce::Point<int>)> onMoveToNewWindow;
        /** The last tab went to another window. */
        std::function<void()> onEmpty;

        //==============================================================================
        /** Wraps the document in a new editor and adds it as the last tab. */
        DocumentEditor* addDocument (std::unique_ptr<Document> document);
        /** Adds an editor as a tab at the index (below 0 or past the end: the end), selected. */
        void adoptEditor (std::unique_ptr<DocumentEditor> editor, int index);
        /** Takes an editor out of the window; empty when it is no tab here. */
        std::unique_ptr<DocumentEditor> releaseEditor (DocumentEditor& editor);

        /** Closes one tab once its editor agrees (it may ask to save); `done` hears whether it closed. */
        void closeDocument (DocumentEditor& editor, std::function<void (bool)> done);
        /** Closes every tab, last first, one question at a time; false at the first cancel. */
        void closeAll (std::function<void (bool)> done);

        void showDocument (int index);
        /** Moves the selection by delta tabs, wrapping; nothing with fewer than two tabs. */
        void showNextDocument (int delta);

        int getNumDocuments() const;
        DocumentEditor* getEditor (int index) const;
        DocumentEditor* getCurrentEditor() const;
        int getCurrentIndex() const;
        /** The document of a tab, or null. */
        Document* getDocument (int index) const;
        int indexOf (const DocumentEditor& editor) const;

        void setInspectorShown (bool shown);
        bool isInspectorShown() const noexcept { return inspectorShown; }

        /** Refreshes every tab's name (" •" while unsaved) and tooltip, then `onTitleChanged`. */
        void updateTabTitles();
        /** Shows the toolbar and transport strips as the options say (not while they float). */
        void applyOptions();

        /** Unsaved edits, or settings found changed by the last check of a project's settings. */
        static bool hasUnsavedChanges (const Document& document);

        /** The editor a tab drag carries, and the window it comes from (both null when none). */
        DocumentEditor* findDraggedEditor (const SourceDetails& details, MainComponent*& source) const;
        /** The tab index a drop at the point (in this component) lands at. */
        int getDropIndex (juce::Point<int> point) const;

        VarnToolbar& getToolbar() const noexcept { return *toolbar; }
        TransportPanel& getTransportPanel() const noexcept { return *transportPanel; }
        StartPanel& getStartPanel() const noexcept { return *startPanel; }

        //==============================================================================
        class Tabs;
        class TabButton;
        class TabCloseButton;

        Tabs& getTabs() const noexcept { return *tabs; }

        //==============================================================================
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::ApplicationCommandTarget* getNextCommandTarget() override;
        void getAllCommands (juce::Array<juce::CommandID>&) override {}
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
        bool perform (const InvocationInfo&) override { return false; }

        bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        bool isInterestedInDragSource (const SourceDetails& details) override;
        void itemDropped (const SourceDetails& details) override;

    protected:
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;

    private:
        class TitleWatcher;

        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;
        void currentTabChanged();

        AppContext& context;
        std::unique_ptr<VarnToolbar> toolbar;
        std::unique_ptr<Tabs> tabs;
        std::unique_ptr<StartPanel> startPanel;
        std::unique_ptr<TransportPanel> transportPanel;
        std::vector<std::unique_ptr<DocumentEditor>> editors;
        std::vector<std::unique_ptr<TitleWatcher>> titleWatchers;
        bool dropTaken = false;
        bool inspectorShown = false;
        Document* lastTitleDocument = nullptr;
        bool lastTitleChanged = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
    };

    //==============================================================================
    /** The tab bar and the area of the selected editor. Tabs that do not fit are hidden and
        listed by the overflow button; the selected tab is always shown. */
    class MainComponent::Tabs final : public juce::TabbedComponent, private juce::AsyncUpdater
    {
    public:
        explicit Tabs (MainComponent& owner);
        ~Tabs() override;

        std::function<void()> onCurrentTabChanged;

        /** One flag per tab: true for the tabs shown at that bar depth. */
        std::vector<bool> layOut (int depth) const;
        /** Asks for an overflow update; whether tab `index` is shown (true outside the tabs). */
        bool hasRoom (int index, int depth);
        void showMoreMenu();
        /** The overflow menu: one item per hidden tab, in tab order, selecting it. */
        juce::PopupMenu createMoreMenu();

        /** The overflow button: "N more" with a chevron, at the right end of the bar. */
        class MoreButton final : public juce::Button
        {
        public:
            MoreButton();
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;
            int hiddenCount = 0;
        };

        MoreButton& getMoreButton() noexcept { return moreButton; }
        void showTabMenu (int index);

        juce::TabBarButton* createTabButton (const juce::String& name, int index) override;
        void currentTabChanged (int index, const juce::String& name) override;
        void popupMenuClickOnTab (int index, const juce::String& name) override;
        void resized() override;

        static constexpr int overflowRoom = 84;

    private:
        void handleAsyncUpdate() override;
        int naturalWidth (int index, int depth) const;

        MainComponent& owner;
        MoreButton moreButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tabs)
    };

    /** A document's tab: drags sideways to reorder, well above or below the bar to move the
        document to another window. */
    class MainComponent::TabButton final : public juce::TabBarButton
    {
    public:
        TabButton (const juce::String& name, juce::TabbedButtonBar& bar, MainComponent& owner);

        int getBestTabLength (int depth) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool isReordering() const noexcept { return reordering; }
        bool isDraggedOut() const noexcept { return draggedOut; }

    private:
        MainComponent& owner;
        float dragStartX = 0.0f;
        bool draggedOut = false;
        bool reordering = false;
    };

    /** The small cross on a tab; present only on the front tab or while the mouse is over its tab. */
    class MainComponent::TabCloseButton final : public juce::Button
    {
    public:
        TabCloseButton (MainComponent& owner, DocumentEditor& editor);

        bool hitTest (int x, int y) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void clicked() override;

    private:
        bool isPresent() const;

        MainComponent& owner;
        juce::WeakReference<DocumentEditor> editor;
    };
}
