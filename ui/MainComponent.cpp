#include "ui/MainComponent.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"

namespace varn
{
    //==============================================================================
    /** One tab's content: the document and, until its editor takes over, a plain view of it. */
    class MainComponent::Tab final : public juce::Component, private Document::Listener
    {
    public:
        Tab (MainComponent& o, std::unique_ptr<Document> d) : owner (o), document (std::move (d))
        {
            if (document->getAppContext() == nullptr)
                owner.context.attachDocument (*document);
            document->addListener (this);
        }

        ~Tab() override
        {
            if (document != nullptr)
                document->removeListener (this);
        }

        Document& getDocument() const { return *document; }

        std::unique_ptr<Document> release()
        {
            document->removeListener (this);
            auto released = std::move (document);
            document.reset();
            return released;
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (VarnLookAndFeel::field);
            const auto state = document->getState();
            const auto& audio = state->audio;
            const double rate = audio.getSampleRate() > 0.0 ? audio.getSampleRate() : 44100.0;
            g.setColour (VarnLookAndFeel::text);
            g.setFont (VarnLookAndFeel::font (18.0f, "Medium"));
            auto area = getLocalBounds().reduced (24);
            g.drawText (document->getDisplayName(), area.removeFromTop (28), juce::Justification::centredLeft);
            g.setColour (VarnLookAndFeel::dim);
            g.setFont (VarnLookAndFeel::font (14.0f));
            g.drawText (trCount (audio.getNumChannels(), "{0} channel", "{0} channels") + ", "
                            + juce::String (rate / 1000.0, 1) + " kHz, " + juce::String ((double) audio.getLength() / rate, 2) + " s",
                        area.removeFromTop (22), juce::Justification::centredLeft);
        }

    private:
        void documentChanged (Document&) override { owner.updateTabTitles(); }
        void fileChanged (Document&) override { owner.updateTabTitles(); }

        MainComponent& owner;
        std::unique_ptr<Document> document;
    };

    //==============================================================================
    MainComponent::MainComponent (AppContext& c) : context (c)
    {
        setOpaque (true);
        tabs.setTabBarDepth (30);
        tabs.setOutline (0);
        tabs.setColour (juce::TabbedComponent::backgroundColourId, VarnLookAndFeel::window);
        addChildComponent (tabs);
        emptyText.setText (tr ("Drop audio files here, or choose Open... from the File menu."), juce::dontSendNotification);
        emptyText.setJustificationType (juce::Justification::centred);
        emptyText.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (emptyText);
    }

    MainComponent::~MainComponent()
    {
        tabs.clearTabs();
        while (! tabContents.empty())
            tabContents.pop_back();
    }

    MainComponent::Tab* MainComponent::getTab (int index) const
    {
        return dynamic_cast<Tab*> (tabs.getTabContentComponent (index));
    }

    void MainComponent::addDocument (std::unique_ptr<Document> document)
    {
        adoptDocument (std::move (document), -1);
    }

    void MainComponent::adoptDocument (std::unique_ptr<Document> document, int index)
    {
        jassert (document != nullptr);
        if (document == nullptr)
            return;

        auto tab = std::make_unique<Tab> (*this, std::move (document));
        if (index < 0 || index > tabs.getNumTabs())
            index = tabs.getNumTabs();
        tabs.addTab (tab->getDocument().getDisplayName(), VarnLookAndFeel::panel, tab.get(), false, index);
        tabContents.push_back (std::move (tab));

        tabs.setVisible (true);
        emptyText.setVisible (false);
        tabs.setCurrentTabIndex (index, true);
        updateTabTitles();
        repaint();
    }

    std::unique_ptr<Document> MainComponent::releaseDocument (int index)
    {
        auto* tab = getTab (index);
        if (tab == nullptr)
            return nullptr;

        tabs.removeTab (index);
        auto found = std::find_if (tabContents.begin(), tabContents.end(), [tab] (const auto& t) { return t.get() == tab; });
        jassert (found != tabContents.end());
        auto document = (*found)->release();
        tabContents.erase (found);

        if (tabs.getCurrentTabIndex() < 0 && tabs.getNumTabs() > 0)
            tabs.setCurrentTabIndex (juce::jmin (index, tabs.getNumTabs() - 1), true);
        tabs.setVisible (tabs.getNumTabs() > 0);
        emptyText.setVisible (tabs.getNumTabs() == 0);
        if (onTitleChanged)
            onTitleChanged();
        repaint();
        return document;
    }

    int MainComponent::getNumDocuments() const { return tabs.getNumTabs(); }
    int MainComponent::getCurrentIndex() const { return tabs.getCurrentTabIndex(); }

    Document* MainComponent::getDocument (int index) const
    {
        auto* tab = getTab (index);
        return tab != nullptr ? &tab->getDocument() : nullptr;
    }

    DocumentEditor* MainComponent::getEditor (int) const { return nullptr; }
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
                        safe->releaseDocument (i);
            if (done)
                done (ok);
        };

        if (! document->isEdited())
        {
            close (true);
            return;
        }

        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (tr ("Close \"{0}\"?", document->getDisplayName()))
                           .withMessage (tr ("\"{0}\" has changes that haven't been saved. If you close it, they're lost.",
                                             document->getDisplayName()))
                           .withButton (tr ("Don't Save"))
                           .withButton (tr ("Cancel"))
                           .withAssociatedComponent (this);
        juce::AlertWindow::showAsync (options, [close] (int button) { close (button == 1); });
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
        tabs.setBounds (getLocalBounds());
        emptyText.setBounds (getLocalBounds());
    }

    void MainComponent::filesDropped (const juce::StringArray& files, int, int)
    {
        if (onFilesDropped)
            onFilesDropped (files);
    }
}
