/*
 * Manages one window's open documents: it owns the editors, while the tabs only show them. As long
 * as the window lives, an editor enters through adoptEditor() and leaves through releaseEditor(),
 * which keep the editor list, the title watchers, the tabs and the start panel in step. Closing
 * asks the editor's saver, then releases and destroys the editor; dragging a tab to another window
 * releases it here and adopts it there, with the document still open. Opening files, new documents
 * and new windows is left to callbacks, which may be unset.
 */
#include "ui/MainComponent.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "document/TimeFormat.h"
#include "editor/DocumentEditor.h"
#include "ui/StartPanel.h"
#include "ui/TransportPanel.h"
#include "ui/VarnToolbar.h"

namespace varn
{
    namespace
    {
        constexpr const char* tabDragDescription = "VarnDocumentTab";
    }

    //==============================================================================
    /** Keeps the tab titles in step with one editor's document. */
    class MainComponent::TitleWatcher final : public Document::Listener
    {
    public:
        // Stays registered with the document for as long as the watcher lives. The editor must
        // outlive it, since the destructor reaches the document through the editor.
        TitleWatcher (MainComponent& o, DocumentEditor& e) : owner (o), editor (e) { editor.getDocument().addListener (this); }
        ~TitleWatcher() override { editor.getDocument().removeListener (this); }

        DocumentEditor& getEditor() const noexcept { return editor; }

        void documentChanged (Document&) override { owner.updateTabTitles(); }
        void fileChanged (Document&) override { owner.updateTabTitles(); }

    private:
        MainComponent& owner;
        DocumentEditor& editor;
    };

    //==============================================================================
    MainComponent::MainComponent (AppContext& c) : context (c)
    {
        toolbar = std::make_unique<VarnToolbar> (context);
        tabs = std::make_unique<Tabs> (*this);
        startPanel = std::make_unique<StartPanel> (context);
        transportPanel = std::make_unique<TransportPanel> (context, [this]
        {
            if (auto* editor = getCurrentEditor())
                return editor->playback.getTimeDisplayText();
            return TimeFormat::toString (0, 44100.0, context.timeUnit);
        });

        setOpaque (true);
        addAndMakeVisible (*toolbar);
        addChildComponent (*tabs);
        addAndMakeVisible (*startPanel);
        addAndMakeVisible (*transportPanel);

        startPanel->onOpen = [this] (const juce::File& file)
        {
            if (onFilesDropped)
                onFilesDropped (juce::StringArray (file.getFullPathName()));
        };
        tabs->onCurrentTabChanged = [this] { currentTabChanged(); };
        inspectorShown = context.options.showInspector;
        startTimer (1000);
        transportPanel->ownsPlayback = [this]
        {
            if (context.transport == nullptr)
                return false;
            // A process preview counts as its document's; the device's test tone, as every window's.
            auto* playing = context.transport->getShownDocument();
            if (playing == nullptr)
                return context.transport->isPlayingTestTone();
            // All of this window's editors are searched, not just the current tab, so playback
            // from a document in a background tab still counts as this window's own.
            return std::any_of (editors.begin(), editors.end(), [playing] (const auto& e) { return &e->getDocument() == playing; });
        };
        context.optionsChanged.addChangeListener (this);
        // Later changes arrive through optionsChanged; the first state has to be applied by hand.
        // applyOptions() lays out the window, so all four children must exist by now.
        applyOptions();
    }

    MainComponent::~MainComponent()
    {
        // The order matters: the listener and the timer stop first so neither calls into a
        // half-destroyed window, the watchers go while their editors still exist, and the tabs let
        // go of the editors before those are destroyed.
        context.optionsChanged.removeChangeListener (this);
        stopTimer();
        titleWatchers.clear();
        tabs->clearTabs();
        while (! editors.empty())
            editors.pop_back();
        transportPanel.reset();
        startPanel.reset();
        tabs.reset();
        toolbar.reset();
    }

    //==============================================================================
    bool MainComponent::hasUnsavedChanges (const Document& document)
    {
        return document.isEdited() || document.hasUnsavedSettingsFlag();
    }

    DocumentEditor* MainComponent::addDocument (std::unique_ptr<Document> document)
    {
        if (document == nullptr)
            return nullptr;
        auto editor = std::make_unique<DocumentEditor> (context, std::move (document));
        auto* added = editor.get();
        adoptEditor (std::move (editor), -1);
        return added;
    }

    void MainComponent::adoptEditor (std::unique_ptr<DocumentEditor> editor, int index)
    {
        if (editor == nullptr)
            return;

        // The callbacks hold weak references because they may run after the window or the editor
        // is gone. An editor that moves to another window has all five replaced there by this same
        // method, so none keeps pointing at the old window.
        juce::WeakReference<MainComponent> self (this);
        juce::WeakReference<DocumentEditor> weakEditor (editor.get());
        editor->onClose = [self, weakEditor]
        {
            if (self != nullptr && weakEditor != nullptr)
                self->closeDocument (*weakEditor, nullptr);
        };
        editor->onOpenFiles = [self] (juce::StringArray files)
        {
            if (self != nullptr && self->onFilesDropped)
                self->onFilesDropped (files);
        };
        editor->onNewDocument = [self] (std::unique_ptr<Document> document)
        {
            if (self != nullptr && self->onNewDocument)
                self->onNewDocument (std::move (document));
        };
        editor->onOpenWithSteps = [self] (juce::File file, std::vector<ScriptStep> steps)
        {
            if (self != nullptr && self->onOpenFile)
                self->onOpenFile (file, std::move (steps));
        };
        editor->onShowInspector = [self]
        {
            if (self != nullptr)
                self->setInspectorShown (true);
        };
        editor->setInspectorShown (inspectorShown);

        auto& adopted = *editor;
        titleWatchers.push_back (std::make_unique<TitleWatcher> (*this, adopted));
        editors.push_back (std::move (editor));

        // An index of -1 or past the end appends: with three tabs, -1 and 7 both become 3.
        if (index < 0 || index > tabs->getNumTabs())
            index = tabs->getNumTabs();

        tabs->setVisible (true);
        // The false leaves ownership with editors, so removing the tab does not delete the editor.
        tabs->addTab (adopted.getDocument().getDisplayName(), Colours::ruler, &adopted, false, index);
        if (auto* button = tabs->getTabbedButtonBar().getTabButton (index))
            button->setExtraComponent (new TabCloseButton (*this, adopted), juce::TabBarButton::beforeText);

        startPanel->setVisible (false);
        tabs->setCurrentTabIndex (index, true);
        updateTabTitles();
        repaint();
        // JUCE expects a component to be on screen before it takes the focus; an editor adopted
        // into a window not yet shown skips this.
        if (adopted.isShowing())
            adopted.grabKeyboardFocus();
    }

    // Takes the editor out without closing its document and hands it to the caller, who destroys
    // it or has it adopted elsewhere. An editor that is not in this window gives null.
    std::unique_ptr<DocumentEditor> MainComponent::releaseEditor (DocumentEditor& editor)
    {
        const int index = indexOf (editor);
        if (index < 0)
            return nullptr;

        titleWatchers.erase (std::remove_if (titleWatchers.begin(), titleWatchers.end(),
                                             [&editor] (const auto& w) { return &w->getEditor() == &editor; }),
                             titleWatchers.end());

        tabs->removeTab (index);
        std::unique_ptr<DocumentEditor> released;
        const auto found = std::find_if (editors.begin(), editors.end(), [&editor] (const auto& e) { return e.get() == &editor; });
        if (found != editors.end())
        {
            released = std::move (*found);
            editors.erase (found);
        }
        if (released != nullptr && released->getParentComponent() != nullptr)
            released->getParentComponent()->removeChildComponent (released.get());

        const int count = tabs->getNumTabs();
        // If the removal left no current tab, the one that moved into the gap is chosen, or the
        // new last one: with index 2 of three removed, jmin (2, 1) picks 1.
        if (tabs->getCurrentTabIndex() < 0 && count > 0)
            tabs->setCurrentTabIndex (juce::jmin (index, count - 1), true);
        tabs->setVisible (count > 0);
        startPanel->setVisible (count == 0);

        if (auto* current = getCurrentEditor(); current != nullptr && current->isShowing())
            current->grabKeyboardFocus();
        context.commandManager.commandStatusChanged();
        if (onTitleChanged)
            onTitleChanged();
        repaint();
        return released;
    }

    void MainComponent::closeDocument (DocumentEditor& editor, std::function<void (bool)> done)
    {
        juce::WeakReference<DocumentEditor> weak (&editor);
        juce::WeakReference<MainComponent> self (this);
        if (const int index = indexOf (editor); index >= 0)
            tabs->setCurrentTabIndex (index, true);

        editor.saver.requestClose ([weak, self, done] (bool mayClose)
        {
            // The answer may come later, so both objects are checked again before the editor is
            // released and destroyed. done is told the answer in any case, even if the window has
            // gone.
            if (mayClose && weak != nullptr && self != nullptr)
            {
                self->releaseEditor (*weak).reset();
                self->context.commandManager.commandStatusChanged();
            }
            if (done)
                done (mayClose);
        });
    }

    void MainComponent::closeAll (std::function<void (bool)> done)
    {
        if (tabs->getNumTabs() == 0)
        {
            if (done)
                done (true);
            return;
        }

        juce::WeakReference<MainComponent> self (this);
        // Closes from the last tab, and each answer starts the next close. With tabs A, B and C, a
        // refusal at B ends the run with done (false), C closed and A and B still open.
        closeDocument (*getEditor (tabs->getNumTabs() - 1), [self, done] (bool closed)
        {
            if (closed && self != nullptr)
                self->closeAll (done);
            else if (done)
                done (closed);
        });
    }

    void MainComponent::showDocument (int index)
    {
        if (index >= 0 && index < tabs->getNumTabs())
            tabs->setCurrentTabIndex (index, true);
    }

    void MainComponent::showNextDocument (int delta)
    {
        const int count = tabs->getNumTabs();
        if (count < 2)
            return;
        // Wraps in both directions. With three tabs and the first current, -1 gives (-1 + 3 + 0) %
        // 3 = 2. The second addition covers steps larger than the count: -5 gives -2 at first, as
        // C++ keeps the sign, and then 1.
        tabs->setCurrentTabIndex ((((delta + count + tabs->getCurrentTabIndex()) % count) + count) % count, true);
    }

    int MainComponent::getNumDocuments() const { return tabs->getNumTabs(); }

    DocumentEditor* MainComponent::getEditor (int index) const
    {
        return dynamic_cast<DocumentEditor*> (tabs->getTabContentComponent (index));
    }

    DocumentEditor* MainComponent::getCurrentEditor() const { return getEditor (tabs->getCurrentTabIndex()); }
    int MainComponent::getCurrentIndex() const { return tabs->getCurrentTabIndex(); }

    Document* MainComponent::getDocument (int index) const
    {
        auto* editor = getEditor (index);
        return editor != nullptr ? &editor->getDocument() : nullptr;
    }

    int MainComponent::indexOf (const DocumentEditor& editor) const
    {
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (getEditor (i) == &editor)
                return i;
        return -1;
    }

    void MainComponent::setInspectorShown (bool shown)
    {
        inspectorShown = shown;
        for (auto& editor : editors)
            editor->setInspectorShown (shown);
        if (context.options.showInspector != shown)
        {
            auto options = context.options;
            options.showInspector = shown;
            context.setOptions (options);
        }
        context.commandManager.commandStatusChanged();
    }

    void MainComponent::updateTabTitles()
    {
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (auto* document = getDocument (i))
            {
                auto name = document->getDisplayName();
                if (hasUnsavedChanges (*document))
                    name << juce::String::fromUTF8 (" \xe2\x80\xa2");
                tabs->setTabName (i, name);
                if (auto* button = tabs->getTabbedButtonBar().getTabButton (i))
                {
                    const auto& file = document->isProject() ? document->getProjectFile() : document->getFile();
                    button->setTooltip (file != juce::File() ? file.getFullPathName() : document->getDisplayName());
                }
            }
        if (onTitleChanged)
            onTitleChanged();
    }

    void MainComponent::applyOptions()
    {
        // Floating bars hide both docked ones. resized() is called because hiding a child does not
        // lay out the rest, and the layout gives space only to visible bars.
        toolbar->setVisible (context.options.showToolbar && ! context.options.floatingBars);
        transportPanel->setVisible (context.options.showTransport && ! context.options.floatingBars);
        resized();
    }

    void MainComponent::currentTabChanged()
    {
        if (auto* editor = getCurrentEditor(); editor != nullptr && editor->isShowing())
            editor->grabKeyboardFocus();
        context.commandManager.commandStatusChanged();
        if (onTitleChanged)
            onTitleChanged();
    }

    void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        applyOptions();
    }

    void MainComponent::timerCallback()
    {
        auto* document = getDocument (getCurrentIndex());
        if (document == nullptr)
            return;
        document->hasUnsavedSettings();
        const bool changed = hasUnsavedChanges (*document);
        // This runs every second, so the titles are rebuilt only when the current document or its
        // unsaved state differs from the last tick.
        if (document == lastTitleDocument && changed == lastTitleChanged)
            return;
        lastTitleDocument = document;
        lastTitleChanged = changed;
        updateTabTitles();
    }

    //==============================================================================
    void MainComponent::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
    }

    void MainComponent::resized()
    {
        // Each bar takes at most the height that is left: at 80 pixels the toolbar gets 36, the
        // transport 44 and the tabs 0. Tabs and start panel share one area, as only one of them is
        // shown at a time.
        auto area = getLocalBounds();
        if (toolbar->isVisible())
            toolbar->setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 36)));
        if (transportPanel->isVisible())
            transportPanel->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 64)));
        tabs->setBounds (area);
        startPanel->setBounds (area);
    }

    juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
    {
        if (auto* editor = getCurrentEditor())
            return editor;
        return juce::JUCEApplication::getInstance();
    }

    void MainComponent::filesDropped (const juce::StringArray& files, int, int)
    {
        if (onFilesDropped)
            onFilesDropped (files);
    }

    //==============================================================================
    bool MainComponent::isInterestedInDragSource (const SourceDetails& details)
    {
        return details.description.toString() == tabDragDescription;
    }

    DocumentEditor* MainComponent::findDraggedEditor (const SourceDetails& details, MainComponent*& source) const
    {
        source = nullptr;
        // The editor is found from the dragged tab button: up to the window that holds it, which
        // may be another than this, then by its index.
        auto* button = dynamic_cast<TabButton*> (details.sourceComponent.get());
        if (button == nullptr)
            return nullptr;
        source = button->findParentComponentOfClass<MainComponent>();
        if (source == nullptr)
            return nullptr;
        return source->getEditor (button->getIndex());
    }

    int MainComponent::getDropIndex (juce::Point<int> point) const
    {
        auto& bar = tabs->getTabbedButtonBar();
        const auto inBar = bar.getLocalPoint (this, point);
        // The left half of a tab means before it, the right half after it. With two tabs 100
        // pixels wide, x 40 gives 0, x 60 gives 1 and x 160 gives 2, the end.
        for (int i = 0; i < bar.getNumTabs(); ++i)
            if (auto* button = bar.getTabButton (i))
                if (button->getX() + button->getWidth() / 2 > inBar.x)
                    return i;
        return bar.getNumTabs();
    }

    void MainComponent::itemDropped (const SourceDetails& details)
    {
        MainComponent* source = nullptr;
        auto* editor = findDraggedEditor (details, source);
        if (editor == nullptr || source == nullptr)
            return;

        // Within its own window a drop moves nothing here. On the tab bar, or up to 20 pixels
        // above or below, it counts as taken; elsewhere dropTaken stays false and
        // dragOperationEnded() may move the document to a new window.
        if (source == this)
        {
            auto& bar = tabs->getTabbedButtonBar();
            const auto barArea = getLocalArea (&bar, bar.getLocalBounds()).expanded (0, 20);
            if (barArea.contains (details.localPosition))
                dropTaken = true;
            return;
        }

        // Set on the source, whose dragOperationEnded() reads it; otherwise the drop would also
        // count as a request for a new window.
        source->dropTaken = true;
        auto released = source->releaseEditor (*editor);
        if (released == nullptr)
            return;
        adoptEditor (std::move (released), getDropIndex (details.localPosition));
        if (auto* window = getTopLevelComponent())
        {
            window->toFront (true);
            if (auto* current = getCurrentEditor(); current != nullptr && current->isShowing())
                current->grabKeyboardFocus();
        }

        if (source->getNumDocuments() == 0 && source->onEmpty)
        {
            // onEmpty is put off until the drag has finished with the source window. By then the
            // window may be gone or hold a document again, so everything is checked once more.
            juce::WeakReference<MainComponent> weakSource (source);
            juce::MessageManager::callAsync ([weakSource]
            {
                if (weakSource != nullptr && weakSource->getNumDocuments() == 0 && weakSource->onEmpty)
                    weakSource->onEmpty();
            });
        }
    }

    void MainComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
    {
        // Read and cleared before any return, so one drag's result never carries over to the next.
        const bool taken = dropTaken;
        dropTaken = false;
        // Moving a window's only document out would just leave an empty window behind, so at least
        // two are needed.
        if (taken || getNumDocuments() < 2 || ! onMoveToNewWindow)
            return;

        MainComponent* source = nullptr;
        auto* editor = findDraggedEditor (details, source);
        if (editor == nullptr || source != this)
            return;

        // The position is taken now, as the mouse may have moved before the message runs. The
        // release waits for that message because it removes the tab button the drag started from.
        const auto position = juce::Desktop::getMousePosition();
        juce::WeakReference<MainComponent> self (this);
        juce::WeakReference<DocumentEditor> weakEditor (editor);
        juce::MessageManager::callAsync ([self, weakEditor, position]
        {
            if (self == nullptr || weakEditor == nullptr || ! self->onMoveToNewWindow)
                return;
            if (auto released = self->releaseEditor (*weakEditor))
                self->onMoveToNewWindow (std::move (released), position);
        });
    }
}
