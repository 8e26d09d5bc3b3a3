/*
 * Tests the plug-in browser in its quick and full modes by feeding it keys, search text and
 * toggles, then reading its rows, footer and stored settings. The rows form one flat list in which
 * kind 0 is a header, kind 1 a group that can be entered and kind 2 a plug-in. Search text reaches
 * the rows through the message loop, so each change of it is followed by a short run of messages
 * before the rows are read.
 */
#include "controls/plugins/PluginBrowser.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "effects/builtins/BuiltInPlugin.h"

#include "app/ContextFixture.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        class PluginBrowserTest : public ::testing::Test
        {
        protected:
            void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
            // Runs before the members are destroyed, so the default never refers to a look that is
            // gone.
            void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

            // Counts plug-in rows alone, leaving out headers and groups, so an expected number
            // does not depend on how the results are grouped.
            int pluginRows (const PluginBrowser& browser) const
            {
                int n = 0;
                for (const auto& row : browser.rows)
                    n += row.kind == 2 ? 1 : 0;
                return n;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context = fixture.make();
        };
    }

    TEST_F (PluginBrowserTest, QuickModeShowsNothingUntilTypedAndTabCyclesTheSlot)
    {
        PluginBrowser::Options options;
        options.quick = true;
        // Slots count from 0 but the footer counts from 1, so slot 1 reads "Insert 2". Its name in
        // the list below is empty, which gives "(empty)".
        options.slot = 1;
        options.slotNames = { "Brimtone-6", "", "", "", "", "", "", "Kelvane-1" };
        PluginBrowser browser (context, options, {});
        EXPECT_EQ (browser.getWidth(), 460);
        EXPECT_TRUE (browser.rows.empty());
        EXPECT_EQ (browser.footer.getText(), "Return: into Insert 2 (empty)   Tab: another slot   Esc: close");

        // The second argument asks for a change notification, which the text editor posts as a
        // message; without running the loop the rows would still be those of the old text.
        browser.search.setText ("kelv", true);
        test::runMessagesUntil ([] { return false; }, 50);
        // Two is the least, since both Kelvane-1 and Kelvane-3 match the typed start.
        EXPECT_GE (pluginRows (browser), 2);
        EXPECT_EQ (browser.list.getSelectedRow(), 0);

        // Shift+Tab twice from slot 2 wraps to slot 8, which would replace its plug-in.
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), &browser.search));
        // With eight slot names the steps go from 1 to 0 and from 0 to 7. The plain Tab further
        // down wraps the other way, from 7 to 0.
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), &browser.search));
        EXPECT_EQ (browser.options.slot, 7);
        EXPECT_EQ (browser.footer.getText(), "Return: replacing Kelvane-1 in Insert 8   Tab: another slot   Esc: close");
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::tabKey), &browser.search));
        EXPECT_EQ (browser.options.slot, 0);

        browser.setBounds (0, 0, 460, 340);
        test::savePicture (browser.createComponentSnapshot (browser.getLocalBounds()), "browser-quick.png");
    }

    TEST_F (PluginBrowserTest, FullModeGroupsFavoritesAndHiddenPlugins)
    {
        PluginBrowser::Options options;
        options.title = "Insert 1";
        options.currentIdentifier = BuiltInPlugin::describe ("Brimtone-6").createIdentifierString();
        PluginBrowser browser (context, options, {});
        EXPECT_EQ (browser.getWidth(), 380);
        ASSERT_FALSE (browser.rows.empty());
        EXPECT_EQ (browser.rows[0].kind, 0);
        EXPECT_TRUE (browser.rows[0].text.startsWith ("All, by maker ("));
        // Row 0 is a header, so the selection starts on the row beneath it.
        EXPECT_EQ (browser.list.getSelectedRow(), 1);

        // The star stores the favourite; a favourite shows under its header even when hidden.
        const PluginLibrary::Entry* brimtone = nullptr;
        // The loop takes references, so brimtone points into the browser's own library and not at
        // a copy. It is used after several toggles and compared with a row's entry, so those
        // toggles must leave the library's elements where they are.
        for (const auto& entry : browser.library)
            if (entry.name == "Brimtone-6")
                brimtone = &entry;
        ASSERT_NE (brimtone, nullptr);
        browser.toggleFavorite (*brimtone);
        EXPECT_EQ (context.getSettings().getValue ("favoritePlugins"), brimtone->key);
        EXPECT_EQ (browser.rows[0].text, "Favorites");
        browser.toggleHidden (*brimtone);
        EXPECT_EQ (context.getSettings().getValue ("hiddenPlugins"), brimtone->key);
        // Row 0 is the "Favorites" header, so the hidden plug-in is the first entry beneath it.
        EXPECT_EQ (browser.rows[1].entry, brimtone);

        browser.search.setText ("brimtone", true);
        test::runMessagesUntil ([] { return false; }, 50);
        // Being a favourite does not bring a hidden plug-in into search results: the one row left
        // is the message that nothing matches.
        EXPECT_EQ (browser.rows.size(), 1u);
        EXPECT_EQ (browser.rows[0].text, "No plug-ins match");
        browser.search.setText ("", true);
        test::runMessagesUntil ([] { return false; }, 50);

        // Into a group and back with the keys.
        int group = -1;
        // Stops at the first group row. The index starts at -1, so a list without groups fails the
        // check below instead of indexing with it.
        for (size_t i = 0; i < browser.rows.size() && group < 0; ++i)
            if (browser.rows[i].kind == 1)
                group = (int) i;
        ASSERT_GE (group, 0);
        // Copied before entering the group, because the rows may be different ones afterwards.
        const auto groupName = browser.rows[(size_t) group].text;
        browser.list.selectRow (group);
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::rightKey), &browser.search));
        EXPECT_EQ (browser.drillGroup, groupName);
        EXPECT_TRUE (browser.backButton.isVisible());
        browser.setBounds (0, 0, 380, 500);
        test::savePicture (browser.createComponentSnapshot (browser.getLocalBounds()), "browser-group.png");
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::leftKey), &browser.search));
        EXPECT_TRUE (browser.drillGroup.isEmpty());
        // Leaving the group puts the selection back on its row, so the user goes on from where
        // they went in.
        EXPECT_EQ (browser.list.getSelectedRow(), group);

        browser.toggleHidden (*brimtone);
        test::savePicture (browser.createComponentSnapshot (browser.getLocalBounds()), "browser-full.png");
    }
}
