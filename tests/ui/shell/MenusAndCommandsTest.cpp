/*
 * Checks what the menus offer and what the commands behind them do, mostly without mouse or
 * display: menus are built as data, read into plain entries or strings, and compared with the
 * expected text. Commands are run directly through the command manager, and their effect is read
 * from the shared options, the documents or the command's tick. Each test starts the program in a
 * ShellFixture of its own, and the start comes before anything that uses its context. Only the
 * last test opens a real menu, and it hands its keys straight to the window's peer.
 */
#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "ui/shell/MainMenu.h"
#include "document/DocumentFixtures.h"
#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"
#include "processing/ProcessRegistry.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // A plain copy of one menu item, holding what the tests compare. It owns all its data, so
        // it stays valid after the menu it was read from has gone.
        struct Entry
        {
            juce::String text;
            bool enabled = false, ticked = false, header = false;
            // Stays 0 for an item that is not run through a command manager, such as a submenu or
            // a recent file.
            int commandId = 0;
            // A copy of the submenu, or null when the item has none. Pass *sub to entriesOf to
            // read the next level.
            std::shared_ptr<juce::PopupMenu> sub;
        };

        // Reads one level only and leaves separators out, so positions in the result count real
        // items and headers.
        std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
        {
            std::vector<Entry> entries;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    continue;
                // An item ID means a command only when the item carries a command manager; without
                // one the ID is dropped and 0 stored.
                Entry entry { item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                              item.commandManager != nullptr ? item.itemID : 0, nullptr };
                // The item belongs to the menu being read, which is often a temporary, so the
                // submenu is copied and not pointed to.
                if (item.subMenu != nullptr)
                    entry.sub = std::make_shared<juce::PopupMenu> (*item.subMenu);
                entries.push_back (entry);
            }
            return entries;
        }

        // Gives the first entry whose text matches exactly, case included, or null. The pointer
        // leads into the list passed in and is good only for as long as that list exists.
        const Entry* find (const std::vector<Entry>& entries, const juce::String& text)
        {
            for (const auto& entry : entries)
                if (entry.text == text)
                    return &entry;
            return nullptr;
        }

        MainMenu makeMenu (AppContext& context) { return MainMenu (context, {}); }

        // The least a process can be: an ID and a category for the DSP menu to sort by. Its render
        // only reports failure, which is enough because nothing here runs it.
        class CategoryProcess final : public AudioProcess
        {
        public:
            CategoryProcess (const juce::String& id, const juce::String& category)
                : info (ProcessInfo::builtIn (id, id + " Process", category)) {}
            const ProcessInfo& getInfo() const override { return info; }
            bool render (const EditList&, const juce::NamedValueSet&, WorkspaceWriter&, const ProgressCallback&) override { return false; }

        private:
            ProcessInfo info;
        };
    }

    TEST (ShellMenus, OpenRecentIsDisabledWhenEmptyAndListsDeletedFilesDisabled)
    {
        ShellFixture shell;
        shell.start();
        auto& context = shell.context();
        MainMenu menu (context, {});

        auto* recent = find (entriesOf (menu.getMenuForIndex (0, "File")), "Open Recent");
        ASSERT_NE (recent, nullptr);
        EXPECT_FALSE (recent->enabled);

        const auto kept = shell.writeAudio ("kept.wav");
        const auto gone = shell.writeAudio ("gone.wav");
        // Added in the order kept, gone; the menu is expected to show the newest first, so
        // "gone.wav" comes out at index 0.
        context.addRecentFile (kept);
        context.addRecentFile (gone);
        // Deleted only after it was added, so the list still knows the file when the menu is
        // built. It must then appear disabled and not vanish.
        gone.deleteFile();
        // The same MainMenu is asked again, which shows that the menu follows the recent files as
        // they are now and not as they were when it was made.
        const auto entries = entriesOf (menu.getMenuForIndex (0, "File"));
        recent = find (entries, "Open Recent");
        ASSERT_TRUE (recent->enabled);
        const auto items = entriesOf (*recent->sub);
        ASSERT_EQ (items.size(), 2u);
        EXPECT_EQ (items[0].text, "gone.wav");
        EXPECT_FALSE (items[0].enabled);
        EXPECT_EQ (items[1].text, "kept.wav");
        EXPECT_TRUE (items[1].enabled);
    }

    TEST (ShellMenus, DspMenuGroupsProcessesByExactCategory)
    {
        ShellFixture shell;
        shell.start();
        auto& context = shell.context();
        // Starts from an empty registry so that the built-in processes do not add titles of their
        // own; the four below are all it holds.
        context.processRegistry = ProcessRegistry();
        // The registry keeps a function that makes the process. The inner pointer is converted to
        // the base type because the lambda must return exactly that.
        context.processRegistry.add ([] { return std::unique_ptr<AudioProcess> (std::make_unique<CategoryProcess> ("GAI1", "Gain")); });
        context.processRegistry.add ([] { return std::unique_ptr<AudioProcess> (std::make_unique<CategoryProcess> ("GAI2", "gain")); });
        context.processRegistry.add ([] { return std::unique_ptr<AudioProcess> (std::make_unique<CategoryProcess> ("ODD1", "Odd")); });
        context.processRegistry.add ([] { return std::unique_ptr<AudioProcess> (std::make_unique<CategoryProcess> ("PIT1", "Pitch & Time")); });

        MainMenu menu (context, {});
        juce::StringArray titles;
        // Only entries with a submenu are categories; plain commands in the DSP menu are passed
        // over.
        for (const auto& entry : entriesOf (menu.getMenuForIndex (3, "DSP")))
            if (entry.sub != nullptr)
                titles.add (entry.text);
        // The fixed categories come first in a set order, and unknown ones follow as they were
        // registered. "Pitch & Time" was added last yet stands before "gain" and "Odd", because it
        // is one of the fixed ones. Analysis, Convert, Loops & Regions and Repair show up although
        // none of the four processes belongs to them.
        EXPECT_EQ (titles.joinIntoString ("|"), "Analysis|Convert|Gain|Loops & Regions|Repair|Pitch & Time|gain|Odd")
            << "Effects holds nothing and is left out; 'gain' differs from 'Gain' in case, so it stands apart";

        // Here Effects is among the categories passed in, so it takes its fixed place after
        // Convert, and the repeated "Zeta" is listed once, after the fixed ones.
        EXPECT_EQ (MainMenu::getProcessCategories ({ "Effects", "Zeta", "Zeta" }).joinIntoString ("|"),
                   "Analysis|Convert|Effects|Gain|Loops & Regions|Repair|Pitch & Time|Zeta");
    }

    TEST (ShellMenus, SettingsWithKeysAppearOnceOneOfThemHasAKey)
    {
        ShellFixture shell;
        shell.start();
        auto& context = shell.context();
        MainMenu menu (context, {});
        EXPECT_EQ (find (entriesOf (menu.getMenuForIndex (6, "Options")), "Settings with Keys"), nullptr);

        // The setting has no key until now; adding one is the only change between the two readings
        // of the Options menu.
        context.commandManager.getKeyMappings()->addKeyPress (CommandIds::openInNewWindows,
                                                              juce::KeyPress ('j', juce::ModifierKeys::commandModifier, 0));
        const auto entries = entriesOf (menu.getMenuForIndex (6, "Options"));
        auto* header = find (entries, "Settings with Keys");
        ASSERT_NE (header, nullptr);
        EXPECT_TRUE (header->header);
        // The keyed setting is the very last entry, so the section stands at the end of the
        // Options menu.
        EXPECT_EQ (entries.back().commandId, (int) CommandIds::openInNewWindows);
    }

    TEST (ShellMenus, InsertSlotsAreTitledByTheirPlugInOrWhatIsMissing)
    {
        // Slots count from 0 and titles from 1, so index 2 reads "Insert 3". The second argument
        // names a loaded plug-in, the third one that is absent, and the flag chooses between
        // "(missing)" and "(left out)". With both names empty, the number alone is the title.
        EXPECT_EQ (MainMenu::getInsertTitle (2, {}, "X", false), "Insert 3: X (missing)");
        EXPECT_EQ (MainMenu::getInsertTitle (2, {}, "X", true), "Insert 3: X (left out)");
        EXPECT_EQ (MainMenu::getInsertTitle (0, "Brimtone-6", {}, false), "Insert 1: Brimtone-6");
        EXPECT_EQ (MainMenu::getInsertTitle (7, {}, {}, false), "Insert 8");

        ShellFixture shell;
        shell.start();
        auto& context = shell.context();
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", "X");
        // The var takes a counted reference to the object, so the plain new above needs no delete.
        context.sharedInsertChain->setMissing (2, juce::var (object));
        MainMenu menu (context, {});
        const auto entries = entriesOf (menu.getMenuForIndex (4, "Plug-Ins"));
        auto* slot = find (entries, "Insert 3: X (missing)");
        ASSERT_NE (slot, nullptr);
        // The slot holds only the record of an absent plug-in, so it must not be ticked as if one
        // were loaded.
        EXPECT_FALSE (slot->ticked);
        EXPECT_NE (find (entries, "Insert 1"), nullptr);
    }

    TEST (ShellCommands, OptionCommandsTickAndToggleAndDebugNamesRunThem)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& context = shell.context();
        // Noted and not assumed, so the test holds whichever way the option starts out.
        const bool before = context.options.loopPlayback;

        juce::ApplicationCommandInfo info (0);
        app.getCommandInfo (CommandIds::useLoopInPlayback, info);
        EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, before);

        // The debug name is the command's name written without spaces. The result is 1 when a
        // command was found and run, and 0 for an unknown name.
        EXPECT_EQ (app.runDebugCommand ("UseLoopinPlayback"), 1);
        EXPECT_EQ (context.options.loopPlayback, ! before);
        EXPECT_EQ (app.runDebugCommand ("No Such Command"), 0);

        // Passing false runs the command at once instead of posting it, so its effect can be
        // checked on the next line.
        context.commandManager.invokeDirectly (CommandIds::moveTool, false);
        EXPECT_EQ (context.options.tool, 2);
        context.commandManager.invokeDirectly (CommandIds::nextTool, false);
        EXPECT_EQ (context.options.tool, 0) << "Next Tool from the move tool is the select tool";

        app.getCommandInfo (CommandIds::closeAll, info);
        // The program starts without a document here, and newDocument below is what enables the
        // command.
        EXPECT_NE (info.flags & juce::ApplicationCommandInfo::isDisabled, 0) << "nothing to close";
        app.newDocument (1);
        app.getCommandInfo (CommandIds::closeAll, info);
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);

        // Every command of both lists and every process is registered.
        EXPECT_NE (context.commandManager.getCommandForID (CommandIds::undo), nullptr);
        EXPECT_NE (context.commandManager.getCommandForID (CommandIds::firstProcess), nullptr);
        // An offset of 12 from the first section reaches the thirteenth, so a list registered only
        // in part would be noticed.
        EXPECT_NE (context.commandManager.getCommandForID (CommandIds::firstInspectorSection + 12), nullptr);
    }

    TEST (ShellCommands, MenuPathsLeadToACommandThroughItsSubMenus)
    {
        ShellFixture shell;
        auto& app = shell.start();
        // The path names the menus on the way, from the bar's title inwards, and leaves out the
        // command itself. A command directly in a titled menu, like Settings below, gives one
        // name.
        EXPECT_EQ (app.findMenuPath (CommandIds::goToTime).joinIntoString ("|"), "Action|Go To");
        EXPECT_EQ (app.findMenuPath (CommandIds::stereoDocument).joinIntoString ("|"), "File|New");
        EXPECT_EQ (app.findMenuPath (CommandIds::settings).joinIntoString ("|"), "Varn 8");
        // An ID that no menu holds gives an empty path and not an error.
        EXPECT_TRUE (app.findMenuPath (CommandIds::nextDocument + 100).isEmpty());
    }

    TEST (ShellCommands, TheMenuItemPopUpCopiesTheWholeMenuThatHoldsTheCommand)
    {
        ShellFixture shell;
        auto& app = shell.start();
        // Writes a menu as one line that can be compared: headers in brackets, separators as "-",
        // commands as their ID in hex, and anything else by its text.
        const auto itemsOf = [] (const juce::PopupMenu& menu)
        {
            juce::StringArray items;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                // Headers and separators are asked about first, since the tests after them only
                // tell a command from an ordinary item.
                items.add (item.isSectionHeader ? "[" + item.text + "]"
                           : item.isSeparator   ? juce::String ("-")
                           : item.commandManager != nullptr ? juce::String::toHexString (item.itemID)
                                                            : item.text);
            }
            return items.joinIntoString ("|");
        };
        // Builds the expected text in the same form as itemsOf, with 0 in the list standing for a
        // separator.
        const auto hex = [] (std::initializer_list<int> ids)
        {
            juce::StringArray items;
            for (int id : ids)
                items.add (id == 0 ? juce::String ("-") : juce::String::toHexString (id));
            return items.joinIntoString ("|");
        };

        // Although the flag says that the menu pops up under its own title, the items come from a
        // submenu, so a header still tells the way to it.
        EXPECT_EQ (itemsOf (app.buildMenuItemPopup (CommandIds::stereoDocument, true)),
                   juce::String::fromUTF8 ("[File \xe2\x80\xba New]|")
                       + hex ({ CommandIds::monoDocument, CommandIds::stereoDocument, CommandIds::documentFromSelection }));
        EXPECT_EQ (itemsOf (app.buildMenuItemPopup (CommandIds::settings, true)),
                   hex ({ CommandIds::about, CommandIds::checkForUpdates, 0, CommandIds::settings, CommandIds::account, 0,
                         juce::StandardApplicationCommandIDs::quit }))
            << "under its own title the application menu needs no header";
        // The same items as above, but away from the title, so the header naming the menu is now
        // expected.
        EXPECT_EQ (itemsOf (app.buildMenuItemPopup (CommandIds::settings, false)),
                   "[Varn 8]|" + hex ({ CommandIds::about, CommandIds::checkForUpdates, 0, CommandIds::settings, CommandIds::account, 0,
                                       juce::StandardApplicationCommandIDs::quit }));
    }
}

namespace varn
{
    TEST (ShellCommands, ShowTrackHeadersChangesTheFrontDocumentAndKeepsTheOption)
    {
        test::ShellFixture shell;
        auto& app = shell.start();
        app.newDocument (2);
        app.newDocument (2);
        // Both documents open in the one window, in the order they were made: editor 0 is behind
        // and editor 1, the later one, is in front.
        auto& component = app.getMainWindows().front()->getMainComponent();
        auto* back = component.getEditor (0);
        auto* frontEditor = component.getEditor (1);
        ASSERT_EQ (app.getFrontEditor(), frontEditor);
        const bool before = frontEditor->trackHeaders.isVisible();
        // Each editor's state is noted separately, as the command has to turn one around and leave
        // the other alone.
        const bool backBefore = back->trackHeaders.isVisible();

        shell.context().commandManager.invokeDirectly (CommandIds::showTrackHeaders, false);
        EXPECT_EQ (frontEditor->trackHeaders.isVisible(), ! before);
        EXPECT_EQ (back->trackHeaders.isVisible(), backBefore) << "only the front document changes at once";
        // The option is stored as well as the view changed, and the command's tick below has to
        // agree with it.
        EXPECT_EQ (shell.context().options.showTrackHeaders, ! before);

        juce::ApplicationCommandInfo info (0);
        app.getCommandInfo (CommandIds::showTrackHeaders, info);
        EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, ! before);
    }
}

#include "effects/builtins/NoiseReductionPlugin.h"

namespace varn
{
    TEST (ShellStartUp, NoiseReductionLearnsFromTheFrontSelection)
    {
        test::ShellFixture shell;
        auto& app = shell.start();
        // The plug-in reaches the selection through this shared hook, which the program must have
        // filled in by the end of its start.
        ASSERT_TRUE (NoiseReductionPlugin::getSelectedAudio != nullptr);
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        juce::String error;
        // No document is open yet, which gets the same answer as an empty selection: false, with
        // the reason in error.
        EXPECT_FALSE (NoiseReductionPlugin::getSelectedAudio (buffer, rate, error));
        EXPECT_EQ (error, "Select some of the noise alone first.");

        app.newDocument (2);
        auto* document = app.getFrontDocument();
        const double documentRate = document->getState()->audio.getSampleRate();
        // 61 seconds is just over the limit of one minute. At 44100 samples a second that would be
        // 2,690,100 samples; using the document's own rate keeps the length right whatever it is.
        document->insertSilence (0, (juce::int64) (61 * documentRate));
        document->setSelection ({ 0, (juce::int64) (61 * documentRate) });
        EXPECT_FALSE (NoiseReductionPlugin::getSelectedAudio (buffer, rate, error));
        EXPECT_EQ (error, "Select a minute or less of the noise.");

        // The end of a selection is not part of it, so 100 to 1100 gives 1100 - 100 = 1000
        // samples.
        document->setSelection ({ 100, 1100 });
        EXPECT_TRUE (NoiseReductionPlugin::getSelectedAudio (buffer, rate, error)) << error;
        EXPECT_EQ (buffer.getNumChannels(), 2);
        EXPECT_EQ (buffer.getNumSamples(), 1000);
        EXPECT_EQ (rate, documentRate);
    }
    TEST (ShellMenus, BarsBeatsFindsTheTempoOnlyWhileTheDocumentHasNone)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.addWindow (std::make_unique<Document> (test::makeEditList (test::makeBeats (120.0, 12.0, 44100.0), 44100.0),
                                                   MarkerList()));
        auto* document = app.getFrontDocument();
        ASSERT_NE (document, nullptr);

        // Chooses a "Snap To" item as a click would, by calling the item's own action. The menu is
        // built afresh each time, and false means that no item of that name was found.
        const auto choose = [&] (const juce::String& mode)
        {
            MainMenu menu (shell.context(), {});
            // Kept in a variable because the iterators walk the menu in place, so it has to
            // outlive both loops.
            const auto action = menu.getMenuForIndex (2, "Action");
            for (juce::PopupMenu::MenuItemIterator it (action); it.next();)
                if (it.getItem().text == "Snap To")
                    for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                        if (sub.getItem().text == mode)
                        {
                            sub.getItem().action();
                            return true;
                        }
            return false;
        };

        ASSERT_TRUE (choose ("Zero Crossings"));
        // A tempo of 0 or less means that none is known.
        EXPECT_LE (document->getState()->tempo, 0.0) << "only bars and beats need a tempo";

        ASSERT_TRUE (choose ("Bars/Beats"));
        EXPECT_EQ (shell.context().options.snapMode, SnapMode::beats);
        // The result of the wait is not looked at: if no tempo is found within 20 seconds, the
        // comparison on the next line fails and shows the value.
        test::runMessagesUntil ([&] { return document->getState()->tempo > 0.0; }, 20000);   // searched off the message thread
        EXPECT_NEAR (document->getState()->tempo, 120.0, 0.5);
        const auto steps = document->getHistory().size();
        // The found tempo is the only step in the history, so choosing a snap mode adds none of
        // its own.
        EXPECT_EQ (steps, 1u);

        document->setTempo (97.0, 4);
        ASSERT_TRUE (choose ("Bars/Beats"));
        EXPECT_EQ (document->getState()->tempo, 97.0) << "a known tempo is kept";
        // setTempo accounts for the one further step, taking the history from 1 to 2. A second
        // search that wrote a tempo would have made it 3.
        EXPECT_EQ (document->getHistory().size(), steps + 1);
    }
    TEST (ShellMenus, EachWindowsMenuBarStartsWithTheApplicationMenu)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (app.getMainWindows().front()->getMenuBarComponent());
        ASSERT_NE (bar, nullptr);
        auto* model = bar->getModel();
        ASSERT_NE (model, nullptr);
        // The bar's model puts the application menu at index 0, so the others sit one higher than
        // in a bare MainMenu: File is 1 here and 0 in the tests above.
        EXPECT_EQ (model->getMenuBarNames().joinIntoString ("|"), "Varn 8|File|Edit|Action|DSP|Plug-Ins|Audio|Options|Window|Help");
        juce::StringArray texts;
        // entriesOf drops the separators, so only the five commands are compared.
        for (const auto& entry : entriesOf (model->getMenuForIndex (0, "Varn 8")))
            texts.add (entry.text);
        EXPECT_EQ (texts.joinIntoString ("|"), "About Varn 8|Check for Updates...|Settings...|Mirewold Account...|Quit Varn");
    }
    TEST (ShellMenus, EscapeOverAMenuLeavesTheMenuAndTheToolAsTheyWere)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& context = shell.context();
        auto& window = *app.getMainWindows().front();
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
        ASSERT_NE (bar, nullptr);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const juce::KeyPress escape (juce::KeyPress::escapeKey);
        const auto menusOpen = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        // Puts the tool at a known 0, so that a stray Next Tool would show as 1.
        context.commandManager.invokeDirectly (CommandIds::selectTool, false);

        // An open menu: Esc closes it and nothing else.
        bar->showMenu (2);
        // Index 2 in the bar is Edit, counting the application menu as 0 and File as 1.
        ASSERT_TRUE (test::runMessagesUntil (menusOpen, 3000)) << "the Edit menu opens";
        // The key goes to the window's peer, the point where the system's keys come in, so the
        // usual handling runs without any need for the window to have the focus.
        peer->handleKeyPress (escape);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! menusOpen(); }, 3000)) << "Esc closes the menu";
        EXPECT_EQ (context.options.tool, 0);

        // The mouse on the menu bar, its menu just closed: still no tool change.
        mouse.setScreenPosition (bar->getScreenBounds().getCentre().toFloat());
        // The mouse position reaches the components by way of messages, so the test waits until
        // the bar has noticed. Passing true counts the bar's child components too.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return bar->isMouseOver (true); }, 3000));
        peer->handleKeyPress (escape);
        EXPECT_EQ (context.options.tool, 0);

        // Away from the menus Esc is the key table's Next Tool.
        mouse.setScreenPosition (window.getMainComponent().getScreenBounds().getCentre().toFloat());
        // Waits for the bar to see the mouse leave; until then Escape would still be held back
        // from the tools.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! bar->isMouseOver (true); }, 3000));
        peer->handleKeyPress (escape);
        // The first Escape that gets through takes the tool one step, from 0 to 1, which also
        // shows that the two before it were not merely delayed.
        EXPECT_EQ (context.options.tool, 1);
    }
}
