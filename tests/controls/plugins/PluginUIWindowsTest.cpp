/*
 * Drives the plug-in UI over the context's shared insert chain and checks which editor windows
 * exist, where they stand and which chain they belong to. The fixture builds the UI in SetUp, a
 * test fills slots with built-in effects and opens editors by slot index, and the tests then read
 * the UI's own window table. Window places settle only while messages are dispatched, so the tests
 * run the message loop before they read a position and compare it with a tolerance.
 */
#include "controls/plugins/PluginUI.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Document.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"

#include "app/ContextFixture.h"
#include "app/TestHost.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        /** The plug-in UI over the shared chain, with built-in effects in some slots. */
        class PluginUIWindows : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // The hook is static and outlives the test, so TearDown has to clear it. While it
                // is set, the panels' foreground test always answers true.
                FloatingPanel::foregroundTestForTesting = [] { return true; };
                ui = std::make_unique<PluginUI> (context);
            }

            void TearDown() override
            {
                // The UI goes first, while the hook and the look are still in place. The default
                // look must be cleared here too, because `look` dies with the fixture and the
                // global pointer would dangle.
                ui.reset();
                FloatingPanel::foregroundTestForTesting = nullptr;
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            void fill (InsertChain& chain, std::initializer_list<int> slots)
            {
                const juce::StringArray names { "Brimtone-6", "Kelvane-1", "Hum & Rumble", "Click & Crackle" };
                int n = 0;
                // Names go by position in the list, not by slot number, and start again after the
                // fourth. For { 0, 1, 3 } slot 0 gets Brimtone-6, slot 1 Kelvane-1 and slot 3 Hum
                // & Rumble; the window title checked below relies on this.
                for (const int slot : slots)
                    chain.setPlugin (slot, BuiltInPlugin::create (names[n++ % names.size()]));
            }

            static juce::var windowsAt (std::initializer_list<std::tuple<int, int, int>> places)
            {
                juce::Array<juce::var> list;
                for (const auto& [slot, x, y] : places)
                {
                    // DynamicObject is reference counted, and the var made from it below takes
                    // over its lifetime, so nothing has to delete it.
                    auto* entry = new juce::DynamicObject();
                    entry->setProperty ("slot", slot);
                    entry->setProperty ("x", x);
                    entry->setProperty ("y", y);
                    list.add (juce::var (entry));
                }
                return list;
            }

            static std::vector<int> slotsOf (const juce::var& windows)
            {
                std::vector<int> slots;
                // A setup without windows yields a void var, which has no array; it counts as an
                // empty list.
                if (windows.getArray() == nullptr)
                    return slots;
                for (const auto& entry : *windows.getArray())
                    slots.push_back ((int) entry["slot"]);
                return slots;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            // Initialised from `fixture`, so it must stay declared after it.
            AppContext& context = fixture.make();
            std::unique_ptr<PluginUI> ui;
        };
    }

    TEST_F (PluginUIWindows, ASetupReopensExactlyItsWindowsAtTheirPlaces)
    {
        auto& shared = *context.sharedInsertChain;
        fill (shared, { 0, 1, 3 });
        ASSERT_EQ (ui->chain(), &shared);

        ui->toggleEditor (1);
        EXPECT_TRUE (ui->isEditorShowing (1));
        EXPECT_EQ (ui->editorWindows[1]->title, "Insert 2: Kelvane-1");

        // The list replaces what is open: slot 1 is not in it and closes. Slot 9 holds no plug-in,
        // so its entry must open nothing, and the saved setup below lists only 0 and 3.
        ui->setEditorWindows (windowsAt ({ { 0, 100, 120 }, { 3, 500, 130 }, { 9, 1, 1 } }));
        EXPECT_TRUE (ui->isEditorShowing (0));
        EXPECT_FALSE (ui->isEditorShowing (1));
        EXPECT_FALSE (ui->isEditorShowing (2));
        EXPECT_TRUE (ui->isEditorShowing (3));
        // The condition never holds, so this runs the message loop for the full 500 ms and lets
        // the windows reach their places.
        test::runMessagesUntil ([] { return false; }, 500);
        // A window manager may shift a window a little. Landing at (110, 140) is about 22 pixels
        // off and passes; (120, 140) is about 28 off and fails.
        EXPECT_LE (ui->editorWindows[0]->getTopLeft().getDistanceFrom ({ 100, 120 }), 24);
        EXPECT_LE (ui->editorWindows[3]->getTopLeft().getDistanceFrom ({ 500, 130 }), 24);
        test::screenshot ("plugin-ui-windows.png");

        const auto setup = ui->getSetupWithWindows (shared);
        ASSERT_TRUE (setup.isArray());
        EXPECT_EQ (slotsOf (setup[InsertChain::numSlots]["windows"]), (std::vector<int> { 0, 3 }));

        // Without an open window the setup is the chain's own.
        ui->toggleEditor (0);
        ui->toggleEditor (3);
        const auto plain = ui->getSetupWithWindows (shared);
        // The size is tested first, because the element at numSlots may be read only if the array
        // reaches that far.
        EXPECT_TRUE (plain.size() <= InsertChain::numSlots || ! plain[InsertChain::numSlots].hasProperty ("windows"));
        EXPECT_EQ (juce::JSON::toString (plain), juce::JSON::toString (shared.getSetup()));
    }

    TEST_F (PluginUIWindows, MovingAnInsertReopensTheMovedWindowsAndLeavesTheOthers)
    {
        auto& shared = *context.sharedInsertChain;
        fill (shared, { 2, 3, 7 });
        auto* moving = shared.getPlugin (2);
        for (const int slot : { 2, 3, 7 })
            ui->toggleEditor (slot);
        test::runMessagesUntil ([] { return false; }, 300);
        // Kept to compare by address: the same pointer after the move proves that the window of
        // slot 7 was not rebuilt.
        const auto* seventh = ui->editorWindows[7].get();
        ui->editorWindows[2]->setTopLeft ({ 140, 100 });
        ui->editorWindows[3]->setTopLeft ({ 520, 100 });
        test::runMessagesUntil ([] { return false; }, 400);
        // Read back after settling instead of taken from the numbers asked for, so that the
        // comparison below starts from where the windows really stood.
        const auto placeOf2 = ui->editorWindows[2]->getTopLeft(), placeOf3 = ui->editorWindows[3]->getTopLeft();

        // Taking slot 2 out and putting it in at 5 shifts the slots between down by one: the
        // plug-in of 3 lands in 2 and the empty 4 in 3. Slot 7 lies outside that range.
        ui->moveInsert (2, 5);
        EXPECT_EQ (shared.getPlugin (5), moving);
        EXPECT_TRUE (ui->isEditorShowing (5));
        EXPECT_TRUE (ui->isEditorShowing (2));
        EXPECT_FALSE (ui->isEditorShowing (3));
        EXPECT_EQ (ui->editorWindows[7].get(), seventh);
        EXPECT_EQ (&ui->editorWindows[5]->processor, moving);
        test::runMessagesUntil ([] { return false; }, 400);
        EXPECT_LE (ui->editorWindows[5]->getTopLeft().getDistanceFrom (placeOf2), 24);
        EXPECT_LE (ui->editorWindows[2]->getTopLeft().getDistanceFrom (placeOf3), 24);
    }

    TEST_F (PluginUIWindows, ADocumentWithItsOwnChainClosesTheSharedChainsWindows)
    {
        auto& shared = *context.sharedInsertChain;
        fill (shared, { 0 });
        ui->toggleEditor (0);
        ASSERT_TRUE (ui->isEditorShowing (0));

        // Declared before the host, whose callback refers to it.
        Document document (EditList::silence (2, 48000.0, 48000), {});
        auto host = std::make_unique<test::TestHost> (context);
        host->currentDocument = [&document] { return &document; };
        // The front document changes with the focus or the tab, which the command manager hears.
        context.commandManager.commandStatusChanged();
        EXPECT_TRUE (test::runMessagesUntil ([this] { return ui->editorWindows[0] == nullptr; }, 300));
        EXPECT_NE (ui->shownChain, &shared);

        // Back on the shared chain its window is not reopened, but its place was kept.
        host.reset();
        context.commandManager.commandStatusChanged();
        EXPECT_TRUE (test::runMessagesUntil ([this, &shared] { return ui->shownChain == &shared; }, 300));
        EXPECT_FALSE (ui->isEditorShowing (0));
        EXPECT_EQ (slotsOf (ui->savedWindows[&shared]), std::vector<int> { 0 });
    }

    TEST_F (PluginUIWindows, RebuildsOpenWindowsWhenTheFloatingOptionChanges)
    {
        auto& shared = *context.sharedInsertChain;
        fill (shared, { 1 });
        ui->toggleEditor (1);
        // Makes sure that the test starts from a floating panel; otherwise the change of option
        // below would prove nothing.
        ASSERT_NE (ui->editorWindows[1]->panel, nullptr);

        auto options = context.options;
        options.floatingPluginWindows = false;
        context.setOptions (options);
        test::runMessagesUntil ([] { return false; }, 100);
        ASSERT_NE (ui->editorWindows[1], nullptr);
        EXPECT_EQ (ui->editorWindows[1]->panel, nullptr);
        EXPECT_NE (ui->editorWindows[1]->window, nullptr);
        EXPECT_TRUE (ui->isEditorShowing (1));

        // Emptying the slot closes its window.
        ui->removePlugin (1);
        EXPECT_EQ (ui->editorWindows[1], nullptr);
    }
}
