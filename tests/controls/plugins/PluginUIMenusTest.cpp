/*
 * Checks the insert menus by building them, looking items up by their texts and calling their
 * actions directly, without showing a menu. Menus reflect the state at the time they are built, so
 * tests build a new one after each change whose ticks or enabled items they check. The fixture
 * supplies a context, its insert chain and a temporary folder for saved settings. Two later tests
 * go past the menus, to the save dialog with its question about replacing, and to the automation
 * and undo history that follow an insert when it is moved or removed.
 */
#include "controls/plugins/PluginUI.h"

#include "app/AppContext.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginPresets.h"

#include "app/ContextFixture.h"
#include "app/TestHost.h"
#include "document/DocumentTestSupport.h"
#include "AlertTestSupport.h"
#include "DisplaySupport.h"
#include "SilentProcessor.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        /** The item at a path of menu texts, or null. */
        const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, juce::StringArray path)
        {
            // Looks at one level only and follows the first item whose text matches, without
            // trying a later one of the same name. The result points into the menu, so the menu
            // must outlive it.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == path[0])
                {
                    if (path.size() == 1)
                        return &it.getItem();
                    // The path is a copy, so each level can drop its first text and pass on the
                    // rest: "Load Settings", "Drums" becomes "Drums" in the submenu.
                    path.remove (0);
                    return it.getItem().subMenu != nullptr ? find (*it.getItem().subMenu, path) : nullptr;
                }
            return nullptr;
        }

        // Lists one level in menu order without entering submenus. Separators have no text, so
        // they appear as "---" and their places can be checked too.
        juce::StringArray texts (const juce::PopupMenu& menu)
        {
            juce::StringArray all;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                all.add (it.getItem().isSeparator ? "---" : it.getItem().text);
            return all;
        }

        /** A plug-in with many programs, named "Program 0" and on. */
        class ProgramsPlugin final : public test::SilentProcessor<juce::AudioPluginInstance>
        {
        public:
            // The count is chosen by the test, to get a plug-in with a single program or with more
            // than the menu will list.
            explicit ProgramsPlugin (int count) : SilentProcessor ("Programs"), programs (count) {}
            void fillInPluginDescription (juce::PluginDescription& d) const override
            {
                d.name = "Programs";
                d.pluginFormatName = "Test";
                d.fileOrIdentifier = "programs";
            }
            int getNumPrograms() override { return programs; }
            int getCurrentProgram() override { return currentProgram; }
            void setCurrentProgram (int p) override { currentProgram = p; }
            const juce::String getProgramName (int p) override { return "Program " + juce::String (p); }

            int programs, currentProgram = 0;
        };

        class PluginUIMenus : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // The settings folder is redirected before the UI exists, so that nothing saved by
                // a test reaches the user's own folder.
                BuiltInPlugin::installInPluginHosting();
                PluginPresets::setRootForTesting (fixture.folder.file ("Plug-In Settings"));
                ui = std::make_unique<PluginUI> (context);
                chain = context.getInsertsPtr();
            }
            void TearDown() override
            {
                closeAlerts();
                ui.reset();
                // The root is not held by the fixture, so it would otherwise still point into this
                // test's folder when the next test starts.
                PluginPresets::setRootForTesting ({});
            }

            // Slots count from 0 here, while the texts shown to the user count from 1.
            juce::PopupMenu settingsMenu (int slot)
            {
                juce::PopupMenu menu;
                ui->addSettingsItems (menu, slot);
                return menu;
            }

            // Members are initialised in the order they are declared, so this makes the display
            // ready before the fixture and context are built. The comma expression is there to run
            // the call at that point; the value is just true.
            const bool displayReady = (prepareDisplay(), true);
            ContextFixture fixture;
            AppContext& context = fixture.make();
            std::unique_ptr<PluginUI> ui;
            std::shared_ptr<InsertChain> chain;
        };
    }

    TEST_F (PluginUIMenus, BuiltInPresetsSitInFoldersThatTickWithTheChosenOne)
    {
        chain->setPlugin (1, BuiltInPlugin::create ("Brimtone-6"));
        auto menu = settingsMenu (1);
        EXPECT_EQ (texts (menu), juce::StringArray ({ "Save Settings...", "Load Settings", "Reset to Defaults", "Show Saved Settings" }));
        // Nothing has been saved in this test's folder yet, so there is nothing to show.
        EXPECT_FALSE (find (menu, { "Show Saved Settings" })->isEnabled);

        // Plain items first, then the folders; the deepest are filled before they are attached.
        const auto load = texts (*find (menu, { "Load Settings" })->subMenu);
        EXPECT_EQ (load[0], "Bass Boost");
        EXPECT_TRUE (load.contains ("Mud Sucker"));
        EXPECT_LT (load.indexOf ("Mud Sucker"), load.indexOf ("Drums"));
        EXPECT_EQ (load[load.size() - 2], "---");
        EXPECT_EQ (load[load.size() - 1], "Delete Settings...");
        EXPECT_EQ (texts (*find (menu, { "Load Settings", "Drums" })->subMenu), juce::StringArray ({ "Kick", "Overheads", "Snare" }));

        const auto* attack = find (menu, { "Load Settings", "Drums", "Kick", "Attack" });
        ASSERT_NE (attack, nullptr);
        // The name kept for the slot is the path through the folders, joined with slashes, which
        // is how the menu can later tick each folder on the way.
        attack->action();
        EXPECT_EQ (ui->getSettingsName (1), "Drums/Kick/Attack");

        // Assigning a new menu destroys the old items, so the pointer to "Attack" must not be used
        // from here on.
        menu = settingsMenu (1);
        for (auto path : { juce::StringArray { "Load Settings", "Drums" }, juce::StringArray { "Load Settings", "Drums", "Kick" },
                           juce::StringArray { "Load Settings", "Drums", "Kick", "Attack" } })
            EXPECT_TRUE (find (menu, path)->isTicked) << path.joinIntoString (" > ");
        // A sibling folder stays unticked: the tick follows the whole path, not just the top
        // folder "Drums".
        EXPECT_FALSE (find (menu, { "Load Settings", "Drums", "Snare" })->isTicked);
        // Only saved settings can be deleted.
        EXPECT_FALSE (find (menu, { "Load Settings", "Delete Settings..." })->isEnabled);

        // Reset clears the name.
        find (menu, { "Reset to Defaults" })->action();
        EXPECT_TRUE (ui->getSettingsName (1).isEmpty());
    }

    TEST_F (PluginUIMenus, NothingToLoadAndProgramsAsTheirOwnSubmenu)
    {
        chain->setPlugin (0, BuiltInPlugin::create ("mda Overdrive"));
        // A built-in with neither presets nor saved settings still gets a submenu, with a
        // placeholder in place of names. The temporary menu lives until the end of the whole
        // statement, which is long enough for the pointer into it.
        EXPECT_EQ (texts (*find (settingsMenu (0), { "Load Settings" })->subMenu),
                   juce::StringArray ({ "None saved yet", "---", "Delete Settings..." }));

        // A single program offers no choice, so it gets no submenu. This plug-in also gets no
        // reset item, unlike the built-in ones.
        chain->setPlugin (2, std::make_unique<ProgramsPlugin> (1));
        EXPECT_EQ (find (settingsMenu (2), { "Load Settings", "Programs Presets" }), nullptr);
        EXPECT_EQ (find (settingsMenu (2), { "Reset to Defaults" }), nullptr);

        chain->setPlugin (2, std::make_unique<ProgramsPlugin> (600));
        // Kept in a variable because the pointer to the programs item is used over several
        // statements.
        auto menu = settingsMenu (2);
        const auto* programs = find (menu, { "Load Settings", "Programs Presets" });
        ASSERT_NE (programs, nullptr);
        // The submenu stops at 512 entries, although the plug-in reports 600 programs.
        EXPECT_EQ (texts (*programs->subMenu).size(), 512);
        find (menu, { "Load Settings", "Programs Presets", "Program 7" })->action();
        EXPECT_EQ (chain->getPlugin (2)->getCurrentProgram(), 7);
        // Here the slot's name is the program's own name, without the "Programs Presets" folder in
        // front.
        EXPECT_EQ (ui->getSettingsName (2), "Program 7");
        EXPECT_TRUE (find (settingsMenu (2), { "Load Settings", "Programs Presets", "Program 7" })->isTicked);
    }

    TEST_F (PluginUIMenus, SavedSettingsAreTickedLoadedAndDeleted)
    {
        chain->setPlugin (0, BuiltInPlugin::create ("Kelvane-1"));
        auto* kelvane = dynamic_cast<BuiltInPlugin*> (chain->getPlugin (0));
        kelvane->set ("b1Ratio", 6.0f);
        juce::String error;
        ASSERT_TRUE (PluginPresets::save (*kelvane, "Six", error)) << error;
        // Moved away from the saved 6 so that the later check can pass only if loading really puts
        // it back.
        kelvane->set ("b1Ratio", 2.0f);

        auto menu = settingsMenu (0);
        EXPECT_TRUE (find (menu, { "Show Saved Settings" })->isEnabled);
        const auto load = texts (*find (menu, { "Load Settings" })->subMenu);
        // Saved settings come before the built-in presets, with a separator between the two
        // groups.
        EXPECT_EQ (load[0], "Six");
        EXPECT_EQ (load[1], "---");   // then the built-in presets
        EXPECT_EQ (load[2], "Mastering Soft");

        find (menu, { "Load Settings", "Six" })->action();
        EXPECT_FLOAT_EQ (kelvane->get ("b1Ratio"), 6.0f);
        EXPECT_EQ (ui->getSettingsName (0), "Six");

        menu = settingsMenu (0);
        EXPECT_TRUE (find (menu, { "Load Settings", "Six" })->isTicked);
        // With saved settings chosen, the delete item carries their name and is enabled; otherwise
        // it reads "Delete Settings..." and is disabled.
        const auto* remove = find (menu, { "Load Settings", "Delete \"Six\"..." });
        ASSERT_NE (remove, nullptr);
        EXPECT_TRUE (remove->isEnabled);

        // A new instance in the slot starts with no name.
        chain->setPlugin (0, BuiltInPlugin::create ("Kelvane-1"));
        EXPECT_TRUE (ui->getSettingsName (0).isEmpty());
    }

    TEST_F (PluginUIMenus, TheSaveDialogOffersTheCurrentNameAndAsksBeforeReplacingExactlyThatName)
    {
        chain->setPlugin (0, BuiltInPlugin::create ("Kelvane-1"));
        auto* kelvane = dynamic_cast<BuiltInPlugin*> (chain->getPlugin (0));
        juce::String error;
        ASSERT_TRUE (PluginPresets::save (*kelvane, "Six", error)) << error;
        // Saving straight through PluginPresets doesn't tell the UI, so the slot's name is set by
        // hand for the dialog to offer.
        ui->setSettingsName (0, "Six");

        struct Case { const char* typed; bool asks; };
        // The order matters. "six" differs from the existing "Six" in case alone, so it is saved
        // as new settings without a question; after that "Six" exists exactly as typed, so the
        // dialog must ask. The first round stores 3 and the second 9.
        for (auto c : { Case { "six", false }, Case { "Six", true } })
        {
            SCOPED_TRACE (c.typed);
            kelvane->set ("b1Ratio", c.asks ? 9.0f : 3.0f);
            ui->saveSettings (0);
            auto* dialog = waitForAlert();
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getName(), "Save Settings");
            EXPECT_TRUE (allText (*dialog).contains ("Save Kelvane-1's settings as:"));
            EXPECT_EQ (dialog->getTextEditorContents ("name"), c.asks ? "six" : "Six");   // the name last saved
            dialog->getTextEditor ("name")->setText (c.typed);
            press (*dialog, "Save");

            if (c.asks)
            {
                auto* replace = waitForAlert();
                ASSERT_NE (replace, nullptr);
                EXPECT_EQ (replace->getName(), "Replace \"Six\"?");
                press (*replace, "Replace");
            }
            // The save completes through the message loop, and the slot's name changes with it, so
            // the name is what tells the test that the round is over.
            ASSERT_TRUE (runUntil ([&] { return ui->getSettingsName (0) == c.typed; }));
        }

        // A value that neither save holds, so both results below must come from loading: 9 from
        // "Six" and 3 from "six", which shows that replacing one left the other alone.
        kelvane->set ("b1Ratio", 1.5f);
        ASSERT_TRUE (PluginPresets::load (*kelvane, "Six"));
        EXPECT_FLOAT_EQ (kelvane->get ("b1Ratio"), 9.0f);
        ASSERT_TRUE (PluginPresets::load (*kelvane, "six"));
        EXPECT_FLOAT_EQ (kelvane->get ("b1Ratio"), 3.0f);
    }

    TEST_F (PluginUIMenus, MovingAndRemovingInsertsTakesTheirAutomationAlong)
    {
        auto state = makeState (1, 1000);
        // Each envelope's value gives away the slot it started in: 0.2 for slot 2, 0.3 for slot 3,
        // 0.6 for slot 6. After a move the value tells which envelope arrived where.
        for (int slot : { 2, 3, 6 })
            state.automation.bySource[0].plugins[insertParam (slot, 0)] = Envelope ({ { 0, (float) slot / 10.0f } });
        Document document (state);
        test::TestHost host (context);
        host.currentDocument = [&document] { return &document; };
        chain = context.getInsertsPtr();   // now the document's own
        ASSERT_NE (chain, nullptr);

        chain->setPlugin (2, BuiltInPlugin::create ("Kelvane-1"));
        chain->setPlugin (3, BuiltInPlugin::create ("Brimtone-6"));
        // Moving takes the insert out and closes the gap: slot 2 goes to 5, and what was in 3
        // shifts down to 2. The automation has to make the same shift, so 0.2 ends in slot 5 and
        // 0.3 in slot 2.
        ui->moveInsert (2, 5);
        ASSERT_NE (chain->getPlugin (5), nullptr);
        ASSERT_NE (chain->getPlugin (2), nullptr);
        EXPECT_EQ (chain->getPlugin (5)->getName(), "Kelvane-1");
        EXPECT_EQ (chain->getPlugin (2)->getName(), "Brimtone-6");
        ASSERT_FALSE (document.getHistory().empty());
        // The history shows inserts counted from 1, so slots 2 and 5 read as 3 and 6.
        EXPECT_EQ (document.getHistory().back().name, "Move Insert 3 to 6");
        // The state is held in a variable so that the reference to its automation stays valid
        // through the checks.
        const auto movedState = document.getState();
        const auto& moved = movedState->automation;
        ASSERT_NE (moved.find (0, insertParam (5, 0)), nullptr);
        ASSERT_NE (moved.find (0, insertParam (2, 0)), nullptr);
        EXPECT_EQ (moved.find (0, insertParam (5, 0))->points[0].value, 0.2f);
        EXPECT_EQ (moved.find (0, insertParam (2, 0))->points[0].value, 0.3f);

        // The same plug-in again keeps its automation; another one, or none, drops it.
        const auto kelvane = BuiltInPlugin::describe ("Kelvane-1");
        const auto steps = document.getHistory().size();
        // Slot 5 holds a Kelvane-1 already, so the description matches and no history step may be
        // added.
        ui->forgetAutomation (5, &kelvane);
        EXPECT_EQ (document.getHistory().size(), steps);
        ui->removePlugin (5);
        EXPECT_EQ (chain->getPlugin (5), nullptr);
        EXPECT_EQ (document.getHistory().back().name, "Insert 6 Automation");
        EXPECT_EQ (document.getState()->automation.find (0, insertParam (5, 0)), nullptr);

        // Moving a slot onto itself or from a slot that doesn't exist changes nothing. The one
        // step beyond the earlier count is the automation dropped by the removal above.
        ui->moveInsert (3, 3);
        ui->moveInsert (-1, 3);
        EXPECT_EQ (document.getHistory().size(), steps + 1);
    }
}
