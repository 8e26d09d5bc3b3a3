#include "ui/MainComponent.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "audio/Transport.h"
#include "document/TimeFormat.h"
#include "editor/DocumentEditor.h"
#include "ui/TransportPanel.h"
#include "ui/VarnToolbar.h"

namespace varn
{
    //==============================================================================
    /** One tab's content: the document's editor, and the watch on its title. */
    class MainComponent::Tab final : public juce::Component, private Document::Listener
    {
    public:
        Tab (MainComponent& o, std::unique_ptr<DocumentEditor> e) : owner (o), editor (std::move (e))
        {
            addAndMakeVisible (*editor);
            editor->getDocument().addListener (this);
        }

        ~Tab() override
        {
            if (editor != nullptr)
                editor->getDocument().removeListener (this);
        }

        DocumentEditor& getEditor() const { return *editor; }
        Document& getDocument() const { return editor->getDocument(); }

        std::unique_ptr<DocumentEditor> release()
        {
            editor->getDocument().removeListener (this);
            removeChildComponent (editor.get());
            auto released = std::move (editor);
            editor.reset();
            return released;
        }

        void resized() override
        {
            if (editor != nullptr)
                editor->setBounds (getLocalBounds());
        }

    private:
        void documentChanged (Document&) override { owner.updateTabTitles(); }
        void fileChanged (Document&) override { owner.updateTabTitles(); }

        MainComponent& owner;
        std::unique_ptr<DocumentEditor> editor;
    };

    //==============================================================================
    MainComponent::MainComponent (AppContext& c) : context (c)
    {
        toolbar = std::make_unique<VarnToolbar> (context);
        transportPanel = std::make_unique<TransportPanel> (context, [this]
        {
            if (auto* editor = getCurrentEditor())
                return editor->getTimeDisplayText();
            return TimeFormat::toString (0, 44100.0, context.timeUnit);
        });
        inspectorShown = context.options.showInspector;
        setOpaque (true);
        addAndMakeVisible (*toolbar);
        tabs.setTabBarDepth (30);
        tabs.setOutline (0);
        tabs.setColour (juce::TabbedComponent::backgroundColourId, VarnLookAndFeel::window);
        addChildComponent (tabs);
        emptyText.setText (tr ("Drop audio files here, or choose Open... from the File menu."), juce::dontSendNotification);
        emptyText.setJustificationType (juce::Justification::centred);
        emptyText.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (emptyText);
        addAndMakeVisible (*transportPanel);
        transportPanel->ownsPlayback = [this]
        {
            auto* playing = context.transport != nullptr ? context.transport->getDocument() : nullptr;
            if (playing == nullptr)
                return false;
            for (int i = 0; i < getNumDocuments(); ++i)
                if (getDocument (i) == playing)
                    return true;
            return false;
        };
        context.optionsChanged.addChangeListener (this);
        applyOptions();
    }

    MainComponent::~MainComponent()
    {
        context.optionsChanged.removeChangeListener (this);
        tabs.clearTabs();
        while (! tabContents.empty())
            tabContents.pop_back();
    }

    MainComponent::Tab* MainComponent::getTab (int index) const
    {
        return dynamic_cast<Tab*> (tabs.getTabContentComponent (index));
    }

    DocumentEditor* MainComponent::addDocument (std::unique_ptr<Document> document)
    {
        jassert (document != nullptr);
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

        juce::Component::SafePointer<MainComponent> safe (this);
        juce::Component::SafePointer<DocumentEditor> weakEditor (editor.get());
        editor->onClose = [safe, weakEditor]
        {
            if (safe != nullptr && weakEditor != nullptr)
                safe->closeDocument (safe->indexOf (*weakEditor), nullptr);
        };
        editor->onOpenFiles = [safe] (juce::StringArray files)
        {
            if (safe != nullptr && safe->onFilesDropped)
                safe->onFilesDropped (files);
        };
        editor->onNewDocument = [safe] (std::unique_ptr<Document> document)
        {
            if (safe != nullptr && safe->onNewDocument)
                safe->onNewDocument (std::move (document));
        };
        editor->onOpenWithSteps = [safe] (juce::File file, std::vector<ScriptStep> steps)
        {
            if (safe != nullptr && safe->onOpenFile)
                safe->onOpenFile (file, std::move (steps));
        };
        editor->onShowInspector = [safe]
        {
            if (safe != nullptr)
                safe->setInspectorShown (true);
        };
        editor->setInspectorShown (inspectorShown);

        auto tab = std::make_unique<Tab> (*this, std::move (editor));
        if (index < 0 || index > tabs.getNumTabs())
            index = tabs.getNumTabs();
        tabs.addTab (tab->getDocument().getDisplayName(), VarnLookAndFeel::panel, tab.get(), false, index);
        tabContents.push_back (std::move (tab));

        tabs.setVisible (true);
        emptyText.setVisible (false);
        tabs.setCurrentTabIndex (index, true);
        updateTabTitles();
        repaint();
        if (auto* current = getCurrentEditor(); current != nullptr && current->isShowing())
            current->grabKeyboardFocus();
    }

    std::unique_ptr<DocumentEditor> MainComponent::releaseEditor (int index)
    {
        auto* tab = getTab (index);
        if (tab == nullptr)
            return nullptr;

        tabs.removeTab (index);
        auto found = std::find_if (tabContents.begin(), tabContents.end(), [tab] (const auto& t) { return t.get() == tab; });
        jassert (found != tabContents.end());
        auto editor = (*found)->release();
        tabContents.erase (found);

        if (tabs.getCurrentTabIndex() < 0 && tabs.getNumTabs() > 0)
            tabs.setCurrentTabIndex (juce::jmin (index, tabs.getNumTabs() - 1), true);
        tabs.setVisible (tabs.getNumTabs() > 0);
        emptyText.setVisible (tabs.getNumTabs() == 0);
        context.commandManager.commandStatusChanged();
        if (onTitleChanged)
            onTitleChanged();
        repaint();
        return editor;
    }

    int MainComponent::indexOf (const DocumentEditor& editor) const
    {
        for (int i = 0; i < tabs.getNumTabs(); ++i)
            if (getEditor (i) == &editor)
                return i;
        return -1;
    }

    int MainComponent::getNumDocuments() const { return tabs.getNumTabs(); }
    int MainComponent::getCurrentIndex() const { return tabs.getCurrentTabIndex(); }

    Document* MainComponent::getDocument (int index) const
    {
        auto* tab = getTab (index);
        return tab != nullptr ? &tab->getDocument() : nullptr;
    }

    DocumentEditor* MainComponent::getEditor (int index) const
    {
        auto* tab = getTab (index);
        return tab != nullptr ? &tab->getEditor() : nullptr;
    }
    DocumentEditor* MainComponent::getCurrentEditor() const { return getEditor (getCurrentIndex()); }

    void MainComponent::showDocument (int index)
    {
        if (index >= 0 && index < tabs.getNumTabs())
            tabs.setCurrentTabIndex (index, true);
    }

    void MainComponent::showNextDocument (int delta)
    {
        const int count = tabs.getNumTabs();
        if (count < 2)
            return;
        tabs.setCurrentTabIndex (((delta + count + tabs.getCurrentTabIndex()) % count + count) % count, true);
    }

    void MainComponent::closeDocument (int index, std::function<void (bool)> done)
    {
        auto* document = getDocument (index);
        if (document == nullptr)
        {
            if (done)
                done (false);
            return;
        }

        showDocument (index);
        juce::Component::SafePointer<MainComponent> safe (this);
        auto close = [safe, document, done] (bool ok)
        {
            if (ok && safe != nullptr)
                for (int i = 0; i < safe->getNumDocuments(); ++i)
                    if (safe->getDocument (i) == document)
                        safe->releaseEditor (i).reset();
            if (done)
                done (ok);
        };

        if (auto* editor = getEditor (index))
        {
            editor->requestClose (close);
            return;
        }
        close (true);
    }

    void MainComponent::closeAll (std::function<void (bool)> done)
    {
        if (getNumDocuments() == 0)
        {
            if (done)
                done (true);
            return;
        }

        juce::Component::SafePointer<MainComponent> safe (this);
        closeDocument (getNumDocuments() - 1, [safe, done] (bool closed)
        {
            if (closed && safe != nullptr)
                safe->closeAll (done);
            else if (done)
                done (closed && safe == nullptr);
        });
    }

    void MainComponent::setInspectorShown (bool shown)
    {
        inspectorShown = shown;
        for (int i = 0; i < getNumDocuments(); ++i)
            getEditor (i)->setInspectorShown (shown);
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
        for (int i = 0; i < tabs.getNumTabs(); ++i)
            if (auto* document = getDocument (i))
            {
                auto name = document->getDisplayName();
                if (document->isEdited())
                    name << juce::String::fromUTF8 (" \xe2\x80\xa2");
                tabs.setTabName (i, name);
                if (auto* button = tabs.getTabbedButtonBar().getTabButton (i))
                {
                    const auto& file = document->isProject() ? document->getProjectFile() : document->getFile();
                    button->setTooltip (file != juce::File() ? file.getFullPathName() : document->getDisplayName());
                }
            }
        if (onTitleChanged)
            onTitleChanged();
    }

    void MainComponent::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::window);
    }

    void MainComponent::resized()
    {
        auto area = getLocalBounds();
        if (toolbar->isVisible())
            toolbar->setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 36)));
        if (transportPanel->isVisible())
            transportPanel->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 64)));
        tabs.setBounds (area);
        emptyText.setBounds (area);
    }

    void MainComponent::applyOptions()
    {
        toolbar->setVisible (context.options.showToolbar && ! context.options.floatingBars);
        transportPanel->setVisible (context.options.showTransport && ! context.options.floatingBars);
        resized();
    }

    void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        applyOptions();
    }

    void MainComponent::filesDropped (const juce::StringArray& files, int, int)
    {
        if (onFilesDropped)
            onFilesDropped (files);
    }
}
