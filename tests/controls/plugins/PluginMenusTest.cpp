/*
 * Tests the menus and actions that PluginUI offers for the insert slots, by building each menu,
 * flattening it to text lines and comparing those. The plug-ins come from two sources: built-ins
 * that really load, and made-up VST3 descriptions that are only listed or are meant to fail.
 * Choosing or loading goes through PluginUI into the shared insert chain and the settings, and the
 * tests read the result there. Menus show the state at the time they are built, so a fresh one is
 * created after each change.
 */
#include "controls/plugins/PluginUI.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"
#include "controls/plugins/PluginBrowser.h"

#include "app/ContextFixture.h"
#include "AlertTestSupport.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        /** One line per item: "---" separators, "# " headers, "(off) " disabled, "[x] " ticked, " >" submenus. */
        juce::StringArray walk (const juce::PopupMenu& menu)
        {
            // Separators and section headers are told apart first, since they carry no state. For
            // the rest the marks come in a fixed order: a disabled, ticked item X with a submenu
            // reads "(off) [x] X >".
            juce::StringArray lines;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    lines.add ("---");
                else if (item.isSectionHeader)
                    lines.add ("# " + item.text);
                else
                    lines.add (juce::String (item.isEnabled ? "" : "(off) ") + (item.isTicked ? "[x] " : "") + item.text
                               + (item.subMenu != nullptr ? " >" : ""));
            }
            return lines;
        }

        // The pointer returned belongs to the menu's item, so it lasts only as long as the menu
        // passed in. It is null when no item has the text, and also when the first one that has it
        // carries no submenu.
        const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& text)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == text)
                    return it.getItem().subMenu.get();
            return nullptr;
        }

        // Describes a plug-in that exists only as data. Path and id are both built from name and
        // maker, so two effects differing in either are separate entries: "Comp" by "Acme" gets
        // "/nowhere/Comp-Acme.vst3".
        juce::PluginDescription effect (const juce::String& name, const juce::String& maker, const juce::String& category = "Fx|Dynamics")
        {
            juce::PluginDescription d;
            d.name = d.descriptiveName = name;
            d.manufacturerName = maker;
            d.pluginFormatName = "VST3";
            d.category = category;
            d.fileOrIdentifier = "/nowhere/" + name + "-" + maker + ".vst3";
            d.uniqueId = d.deprecatedUid = (name + maker).hashCode();
            d.numInputChannels = d.numOutputChannels = 2;
            return d;
        }

        class PluginMenusTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // The built-ins are installed before PluginUI is made, so they are there for its
                // first menu.
                BuiltInPlugin::installInPluginHosting();
                // This is a static hook that would outlast the test, so TearDown has to clear it.
                FloatingPanel::foregroundTestForTesting = [] { return true; };
                ui = std::make_unique<PluginUI> (context);
            }
            void TearDown() override
            {
                // PluginUI goes first, while the look, the alerts' support and the context it
                // refers to all still exist.
                ui.reset();
                test::closeAlerts();
                FloatingPanel::foregroundTestForTesting = nullptr;
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context = fixture.make();
            std::unique_ptr<PluginUI> ui;
        };

        // In the order the slot menu shows them; "mda" is a submenu, hence the arrow mark.
        const juce::StringArray builtInLines { "Brimtone-6", "Kelvane-1", "Kelvane-3", "Broadband Noise Reduction",
                                               "Click & Crackle", "Hum & Rumble", "De-Reverb", "mda >" };
    }

    TEST_F (PluginMenusTest, SlotMenusOfAnEmptyAFilledAndALeftOutSlot)
    {
        context.knownPluginList.addType (effect ("Squash", "Acme"));
        auto& shared = *context.sharedInsertChain;

        juce::StringArray empty { "Browse Plug-Ins...", "---", "(off) Bypass", "(off) Show Editor", "---", "[x] None", "---" };
        empty.addArray (builtInLines);
        // Then the "Bypass All Inserts" command, which this test's command manager does not hold.
        empty.addArray ({ "---", "All Plug-Ins >", "---" });
        // Joined into one string, the whole menu is compared at once, order and separators
        // included, and a failure prints both sides in full.
        EXPECT_EQ (walk (ui->createInsertMenu (0)).joinIntoString ("|"), empty.joinIntoString ("|"));
        ASSERT_NE (findSubMenu (ui->createInsertMenu (0), "All Plug-Ins"), nullptr);
        // The menu is a temporary that lives to the end of this statement, so the nested submenu
        // pointers hold while walk reads them. Keeping such a pointer for a later line needs a
        // named menu.
        EXPECT_EQ (walk (*findSubMenu (*findSubMenu (ui->createInsertMenu (0), "All Plug-Ins"), "VST3")), juce::StringArray { "Acme >" });

        shared.setPlugin (1, BuiltInPlugin::create ("Kelvane-1"));
        const auto filled = walk (ui->createInsertMenu (1));
        EXPECT_EQ (filled[2], "Bypass");
        EXPECT_EQ (filled[3], "Show Editor");
        EXPECT_EQ (filled[5], "None");
        EXPECT_TRUE (filled.contains ("[x] Kelvane-1"));
        EXPECT_TRUE (filled.contains ("Save Settings..."));
        EXPECT_TRUE (filled.contains ("Load Settings >"));

        // The object is reference counted and the juce::var below takes it over, so it is not
        // deleted by hand. Its "plugin" property holds the description as XML on one line.
        auto* setup = new juce::DynamicObject();
        setup->setProperty ("plugin", effect ("Squash", "Acme").createXml()->toString (juce::XmlElement::TextFormat().singleLine()));
        shared.setLeftOut (2, juce::var (setup));
        const auto leftOut = walk (ui->createInsertMenu (2));
        EXPECT_EQ (leftOut[0], "(off) [x] Squash (left out this time: Varn quit with it)");
        EXPECT_EQ (leftOut[1], "---");
        EXPECT_TRUE (leftOut.contains ("None"));
        // The slot holds no running plug-in, yet "None" is not ticked; the tick stays on the
        // plug-in that was left out.
        EXPECT_FALSE (leftOut.contains ("[x] None"));
    }

    TEST_F (PluginMenusTest, NamesDifferingOnlyInCaseShowTheirFormat)
    {
        context.knownPluginList.addType (effect ("Comp", "Acme"));
        context.knownPluginList.addType (effect ("COMP", "Other Co"));
        context.knownPluginList.addType (effect ("Gate", "Acme"));
        // Options are changed in a copy and handed back through setOptions, not altered in place.
        auto options = context.options;
        options.pluginsByCategory = true;
        context.setOptions (options);

        const auto menu = ui->createInsertMenu (0);
        const auto* all = findSubMenu (menu, "All Plug-Ins");
        ASSERT_NE (all, nullptr);
        const auto* dynamics = findSubMenu (*all, "Dynamics");
        ASSERT_NE (dynamics, nullptr);
        // Comp and COMP are equal when case is ignored, so both get their format, while Gate stays
        // plain. The extra parentheses keep the macro from splitting the list at its commas.
        EXPECT_EQ (walk (*dynamics), (juce::StringArray { "Comp (VST3)", "COMP (VST3)", "Gate" }));
    }

    TEST_F (PluginMenusTest, ScanItemOnlyWhenNothingIsKnown)
    {
        EXPECT_TRUE (walk (ui->createInsertMenu (0)).contains ("Scan for Plug-Ins..."));
        auto instrument = effect ("Keys", "Acme", "Instrument");
        instrument.isInstrument = true;
        context.knownPluginList.addType (instrument);
        // The known list announces changes through a message, so listeners hear of the new type
        // only once the loop has run.
        test::runMessagesUntil ([] { return false; }, 50);
        const auto lines = walk (ui->createInsertMenu (0));
        // One instrument is enough to make the list count as scanned, but it is no effect, so the
        // submenu of effects is absent as well.
        EXPECT_FALSE (lines.contains ("Scan for Plug-Ins..."));
        EXPECT_FALSE (lines.contains ("All Plug-Ins >"));
    }

    TEST_F (PluginMenusTest, ChoosingRecordsRecentAndABuiltInLoadsWithItsEditor)
    {
        ui->loadPlugin (0, BuiltInPlugin::describe ("Hum & Rumble"));
        ASSERT_NE (context.sharedInsertChain->getPlugin (0), nullptr);
        EXPECT_TRUE (ui->isEditorShowing (0));

        juce::PluginDescription chosen;
        juce::PopupMenu menu;
        // The callback only notes what was chosen and loads nothing, so the recent entry checked
        // below comes from the menu item itself.
        ui->addEffects (menu, {}, [&] (const juce::PluginDescription& d) { chosen = d; });
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "De-Reverb")
                it.getItem().action();
        EXPECT_EQ (chosen.name, "De-Reverb");
        EXPECT_EQ (context.getSettings().getValue ("recentPlugins"), BuiltInPlugin::describe ("De-Reverb").createIdentifierString());

        // A second menu is needed, because the first was built before there was anything recent to
        // show.
        juce::PopupMenu again;
        ui->addEffects (again, {}, {});
        const auto lines = walk (again);
        const int header = lines.indexOf ("# Recently Used");
        ASSERT_GE (header, 0);
        EXPECT_EQ (lines[header + 1], "De-Reverb");
    }

    TEST_F (PluginMenusTest, APlugInInsertedWhileAllAreBypassedIsHeardAndTheOthersStayOff)
    {
        auto& chain = *context.sharedInsertChain;
        ui->loadPlugin (0, BuiltInPlugin::describe ("Hum & Rumble"));
        ASSERT_NE (chain.getPlugin (0), nullptr);
        chain.setBypassAll (true);   // as a Bounce leaves the chain

        // Loading turns the common bypass into single ones: bypass-all goes off, slot 0 gets its
        // own bypass and the new plug-in in slot 2 plays.
        ui->loadPlugin (2, BuiltInPlugin::describe ("De-Reverb"));
        ASSERT_NE (chain.getPlugin (2), nullptr);
        EXPECT_FALSE (chain.isBypassAll());
        EXPECT_FALSE (chain.isBypassed (2));
        EXPECT_TRUE (chain.isBypassed (0)) << "what the Bounce rendered is not heard twice";
    }

    TEST_F (PluginMenusTest, AFailedLoadSaysSoAndLeavesTheSlot)
    {
        context.sharedInsertChain->setPlugin (3, BuiltInPlugin::create ("Brimtone-6"));
        // The address is kept so that the last check can tell the same instance from a newly made
        // Brimtone-6.
        auto* before = context.sharedInsertChain->getPlugin (3);
        ui->loadPlugin (3, effect ("Ghost", "Nobody"));
        auto* alert = test::waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Load Plug-In");
        EXPECT_TRUE (test::allText (*alert).contains ("Varn couldn't load \"Ghost\".")) << test::allText (*alert);
        EXPECT_EQ (context.sharedInsertChain->getPlugin (3), before);
    }

    TEST_F (PluginMenusTest, TheManagerListsTheKnownPlugins)
    {
        context.knownPluginList.addType (effect ("Squash", "Acme"));
        ui->showPluginManager();
        ASSERT_NE (ui->managerWindow, nullptr);
        // Lets the window settle before its picture is taken; the list's content is not checked
        // here beyond that picture.
        test::runMessagesUntil ([] { return false; }, 300);
        test::savePicture (ui->managerWindow->createComponentSnapshot (ui->managerWindow->getLocalBounds()), "plugin-manager.png");
    }

    TEST_F (PluginMenusTest, BrowserAreaIsBelowTheActiveWindowsTop)
    {
        juce::DocumentWindow window ("Main", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        window.setBounds (100, 50, 800, 600);
        window.setVisible (true);
        window.toFront (true);
        test::runMessagesUntil ([] { return juce::TopLevelWindow::getActiveTopLevelWindow() != nullptr; }, 2000);
        // A desktop may grant no window the active state, in which case nothing is compared.
        if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        {
            const auto b = active->getScreenBounds();
            // The area is a 2 by 2 square around the window's middle, 96 below its top. For a
            // window at 100, 50 that is 800 wide, x is 100 + 400 - 1 = 499 and y is 146.
            EXPECT_EQ (PluginUI::getBrowserArea(), juce::Rectangle<int> (b.getX() + b.getWidth() / 2 - 1, b.getY() + 96, 2, 2));
        }
    }
}
