/*
 * Builds the plug-in manager: JUCE's plug-in list with a scan strip beneath it and an options menu
 * whose scans run in the background. showPluginManager creates the window or brings back the
 * existing one, and ManagerContent replaces the click action of the list's options button with its
 * own menu. Scan items go to startScan, and the strip reaches the running scan through functions
 * passed in by the content. Closing hides the window at once and deletes it a little later.
 */
#include "controls/plugins/ManagerWindow.h"

#include "app/AppContext.h"
#include "document/Localization.h"

namespace varn
{
    // The strip gets functions, not a scan pointer, because owner.scan is created and destroyed
    // while the window stays open.
    PluginUI::ManagerContent::ManagerContent (PluginUI& owner, std::unique_ptr<juce::PluginListComponent> pluginList)
        : ui (owner),
          list (std::move (pluginList)),
          strip ([&owner] { return owner.scan.get(); }, [&owner] { owner.stopScan(); })
    {
        addAndMakeVisible (*list);
        addChildComponent (strip);
        strip.update();
        strip.onHeightChange = [this] { resized(); };
        // Replaces the list's own handler, which would otherwise open the menu with its modal
        // scans.
        list->getOptionsButton().onClick = [this] { showOptions(); };
        // Comes after the children are in place, because it runs resized, which lays them out.
        setSize (640, 480);
    }

    juce::PopupMenu PluginUI::ManagerContent::createOptionsMenu()
    {
        const bool idle = ui.scan == nullptr;
        // The menu is shown asynchronously, so an action could run after the UI has gone; each one
        // tests this reference first.
        juce::WeakReference<PluginUI> weak (&ui);
        juce::PopupMenu menu;

        menu.addItem (juce::PopupMenu::Item (tr ("Scan for New or Updated Plug-Ins"))
                          .setEnabled (idle)
                          .setAction ([weak] { if (weak != nullptr) weak->startScan ({}); }));
        menu.addItem (juce::PopupMenu::Item (tr ("Include Instruments in Scans"))
                          .setTicked (ui.context.options.scanInstruments)
                          .setAction ([weak]
                          {
                              if (weak == nullptr)
                                  return;
                              // Changes a copy and hands the whole set to setOptions. A running
                              // scan keeps the choice it started with.
                              auto options = weak->context.options;
                              options.scanInstruments = ! options.scanInstruments;
                              weak->context.setOptions (options);
                          }));
        menu.addSeparator();

        // The list's own items, its modal scans turned into background ones.
        const auto formats = ui.context.formatManager.getFormats();

        // Kept in a variable because the iterator refers to the menu and doesn't copy it.
        const auto own = list->createOptionsMenu();

        for (juce::PopupMenu::MenuItemIterator items (own); items.next();)
        {
            auto item = items.getItem();

            // The list's scan items are recognised by their text, put through the same
            // translation: for a format named "VST3" it is "Scan for new or updated VST3
            // plug-ins". A match gets a background scan of that one format; an item that matches
            // none is added as it is.
            for (auto* format : formats)
                if (item.text == TRANS ("Scan for new or updated XFMTX plug-ins").replace ("XFMTX", format->getName()))
                    item.setEnabled (idle).setAction ([weak, format] { if (weak != nullptr) weak->startScan ({ format }); });

            menu.addItem (item);
        }

        return menu;
    }

    void PluginUI::ManagerContent::showOptions()
    {
        // The deletion check dismisses the menu if this content is deleted while it is open.
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this)
                                                                      .withTargetComponent (list->getOptionsButton()));
    }

    void PluginUI::ManagerContent::paint (juce::Graphics& g)
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    }

    void PluginUI::ManagerContent::resized()
    {
        auto area = getLocalBounds();
        // The strip takes its wanted height first and the list gets the rest: a strip of 40 in a
        // height of 480 leaves 440.
        strip.setBounds (area.removeFromBottom (strip.getWantedHeight()));
        list->setBounds (area);
    }

    //==============================================================================
    PluginUI::ManagerWindow::ManagerWindow (AppContext& context, std::unique_ptr<ManagerContent> content)
        : juce::DocumentWindow (tr ("Plug-In Manager"),
                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::closeButton, true),
          shortcuts (context, true)
    {
        setUsingNativeTitleBar (true);
        // Ownership passes from the unique_ptr to the window, which also takes its size from the
        // content, 640 x 480 at first.
        setContentOwned (content.release(), true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
    }

    void PluginUI::ManagerWindow::closeButtonPressed()
    {
        // Deletion waits for a later message because this runs inside the window's own methods,
        // such as keyPressed, which still return through it.
        setVisible (false);
        // Shown again meanwhile (the manager asked for at once), it stays.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
        {
            if (safe != nullptr && ! safe->isVisible())
                delete safe.getComponent();
        });
    }

    bool PluginUI::ManagerWindow::keyPressed (const juce::KeyPress& key)
    {
        // Keys other than Escape go to the program's shortcuts first and to the window only if
        // they weren't used there.
        if (key != juce::KeyPress::escapeKey)
            return shortcuts.keyPressedInToolWindow (key, *this) || juce::DocumentWindow::keyPressed (key);

        closeButtonPressed();
        return true;
    }

    //==============================================================================
    void PluginUI::showPluginManager()
    {
        // This also catches a window that was just closed but not yet deleted: making it visible
        // again cancels the pending deletion.
        if (managerWindow != nullptr)
        {
            managerWindow->setVisible (true);
            managerWindow->toFront (true);
            return;
        }

        auto list = std::make_unique<juce::PluginListComponent> (context.formatManager, context.knownPluginList,
                                                                  context.getPluginDeadMansPedalFile(),
                                                                  nullptr, true);   // its scans run as ours (startScan)
        list->setScanDialogText (tr ("Scanning for Plug-Ins"), tr ("Finding plug-in files..."));
        list->setNumberOfThreadsForScanning (1);

        // No smart pointer holds the window here, as closeButtonPressed leads to its deletion.
        auto* window = new ManagerWindow (context, std::make_unique<ManagerContent> (*this, std::move (list)));
        window->setVisible (true);
        managerWindow = window;
    }
}
