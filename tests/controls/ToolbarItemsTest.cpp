/*
 * Checks the table of items offered for the toolbar and the right-click menu, the menu built from
 * it, the single offer of new default buttons, and the page of toggles that edits both lists. The
 * choices live in the context's options, where an empty list stands for the defaults and a lone
 * "-" for a right-click menu without items. Each test makes its own context. Option changes are
 * announced through messages, so the tests that depend on them dispatch or wait for those before
 * they look.
 */
#include "controls/RightClickMenu.h"
#include "controls/ToolbarChooser.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/look/VarnLookAndFeel.h"

#include "CommandsFixture.h"
#include "ContextFixture.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** The built-in registry without one process. */
        void removeProcess (AppContext& context, const juce::String& id)
        {
            // Static because the factories added below call it later, from inside the context,
            // long after this function has returned.
            static const auto builtIns = ProcessRegistry::createWithBuiltIns();
            ProcessRegistry registry;
            // Builds a new registry in the old order minus one entry. Processes behind the removed
            // one move down an index, and with it their command ids, so ids worked out earlier no
            // longer hold.
            for (const auto& info : builtIns.getDescriptions())
                if (info.id != id)
                    registry.add ([id = info.id] { return builtIns.create (id); });
            context.processRegistry = std::move (registry);
        }

        /** The menu's items as command ids, separators as 0. */
        std::vector<int> itemsOf (const juce::PopupMenu& menu)
        {
            std::vector<int> ids;
            // An item tied to no command manager becomes -1, which matches no expected id and so
            // fails the comparison.
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
                ids.push_back (i.getItem().isSeparator ? 0 : i.getItem().commandManager != nullptr ? i.getItem().itemID : -1);
            return ids;
        }

        // A process's command id is its place in the registry added to the first process id, so it
        // has to be asked for again after the registry changes. The process must be registered, as
        // a negative index would land below the range.
        int processCommand (AppContext& context, const char* id)
        {
            return CommandIds::firstProcess + context.processRegistry.indexOf (id);
        }

        juce::StringArray split (const char* text)
        {
            // Breaks at commas only, so the colon in an id such as "process:FAIN" stays.
            return juce::StringArray::fromTokens (text, ",", {});
        }
    }

    TEST (ToolbarItems, TableDefaultsAndProcessRows)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();

        // 68 fixed rows and 18 process rows, each present when its process is registered.
        const juce::StringArray processes { "FAIN", "FAOU", "NORM", "NRMS", "LUFS", "GAIN", "GAEN", "PANR", "INVT",
                                            "SWAP", "REVS", "RDCO", "DCLP", "EQUA", "COMP", "VERB", "PTDR", "PETL" };
        // Counts what this build really has, so the expected size follows it: with all 18
        // processes the table has 68 + 18 = 86 rows.
        size_t registered = 0;
        for (const auto& code : processes)
            registered += context.processRegistry.indexOf (code) >= 0 ? 1 : 0;
        const auto items = getToolbarItems (context);
        ASSERT_EQ (items.size(), 68u + registered);
        EXPECT_EQ (items.front().id, "newMono");
        EXPECT_EQ (items.back().id, "settings");
        EXPECT_EQ (getDefaultToolbarButtons (context).size(), 32);
        EXPECT_TRUE (getDefaultToolbarButtons (context).contains ("moveTool"));
        // A process row is named by its code but carries the command id worked out from the
        // registry.
        for (const auto& item : items)
            if (item.id == "process:NORM")
                EXPECT_EQ (item.commandId, processCommand (context, "NORM"));

        EXPECT_EQ (getDefaultRightClickItems (context),
                   split ("copy,silence,delete,process:FAIN,process:FAOU,process:NORM,repairClick,process:PTDR"));

        // The table and the defaults are worked out from the registry at each call. Without this
        // process one row goes, and the eight right-click defaults become seven.
        removeProcess (context, "PTDR");
        EXPECT_EQ (getToolbarItems (context).size(), 67u + registered);
        EXPECT_EQ (getDefaultRightClickItems (context).size(), 7);
    }

    TEST (ToolbarItems, RightClickMenuFollowsTheTableWithSeparatorsBetweenGroups)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        test::AllCommands commands (context.commandManager);
        using namespace CommandIds;

        // No items have been chosen yet, so the defaults appear. A 0 stands where the group
        // changes: repairClick is a group of its own, and PTDR sits apart from the other
        // processes.
        EXPECT_EQ (itemsOf (makeRightClickMenu (context)),
                   (std::vector<int> { copy, silence, deleteSelection, 0, processCommand (context, "FAIN"),
                                       processCommand (context, "FAOU"), processCommand (context, "NORM"), 0,
                                       repairClick, 0, processCommand (context, "PTDR") }));

        // A list with the one entry "-" can be told from an empty list, which would bring the
        // defaults back.
        context.options.rightClickItems = split ("-");
        EXPECT_TRUE (itemsOf (makeRightClickMenu (context)).empty());

        // The order comes from the table and not from the list, so cut precedes settings. The
        // unknown process is dropped and leaves no separator behind.
        context.options.rightClickItems = split ("settings,cut,process:NOPE");
        EXPECT_EQ (itemsOf (makeRightClickMenu (context)), (std::vector<int> { cut, 0, settings }));
    }

    TEST (ToolbarItems, NewDefaultButtonsAreOfferedOnce)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        int stored = 0;
        // Counts how often the options are announced as changed, which shows whether an offer
        // stored anything.
        struct Counter : juce::ChangeListener
        {
            explicit Counter (int& n) : count (n) {}
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
            int& count;
        } counter (stored);
        context.optionsChanged.addChangeListener (&counter);

        // A customised toolbar from before the move tool existed.
        auto options = context.options;
        options.toolbarButtons = split ("open,save");
        // An empty record of offered buttons is what marks these options as older than the move
        // tool.
        options.toolbarOffered.clear();
        context.setOptions (options);
        // Delivers the notice caused by the setup itself before the count is set to zero, so only
        // the offers are counted.
        context.optionsChanged.dispatchPendingMessages();
        stored = 0;

        offerNewToolbarButtons (context);
        context.optionsChanged.dispatchPendingMessages();
        // Only moveTool is added. The other defaults missing from "open,save" stay out, yet all 32
        // are now recorded as offered.
        EXPECT_EQ (context.options.toolbarButtons, split ("open,save,moveTool"));
        EXPECT_EQ (context.options.toolbarOffered.size(), 32);
        EXPECT_EQ (stored, 1);

        // With everything recorded, a second offer neither changes the list nor stores the
        // options, so the count stays at 1.
        offerNewToolbarButtons (context);
        context.optionsChanged.dispatchPendingMessages();
        EXPECT_EQ (stored, 1);
        EXPECT_EQ (context.options.toolbarButtons, split ("open,save,moveTool"));

        // An untouched toolbar keeps showing the defaults through an empty list.
        options = context.options;
        // Adding moveTool to an empty list would turn the full default toolbar into one with a
        // single button, so only the record of offers may change.
        options.toolbarButtons.clear();
        options.toolbarOffered.clear();
        context.setOptions (options);
        offerNewToolbarButtons (context);
        EXPECT_TRUE (context.options.toolbarButtons.isEmpty());
        EXPECT_EQ (context.options.toolbarOffered.size(), 32);
        // The counter is destroyed before the context, so it must leave the broadcaster's list
        // first.
        context.optionsChanged.removeChangeListener (&counter);
    }

    namespace
    {
        // Searches depth first and returns the first toggle with exactly this title, or null if
        // there is none.
        juce::ToggleButton* findToggle (juce::Component& root, const juce::String& title)
        {
            for (auto* child : root.getChildren())
            {
                if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child); toggle != nullptr && toggle->getTitle() == title)
                    return toggle;
                if (auto* found = findToggle (*child, title))
                    return found;
            }
            return nullptr;
        }

        // Walks the live child lists, so the function must not add or remove components.
        void forEachToggle (juce::Component& root, const std::function<void (juce::ToggleButton&)>& function)
        {
            for (auto* child : root.getChildren())
            {
                if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                    function (*toggle);
                forEachToggle (*child, function);
            }
        }
    }

    TEST (ToolbarChooser, StoresOnlyWhatDiffersFromTheDefaults)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        // Has to exist before the page is made, because the toggles' titles contain the commands'
        // names.
        test::AllCommands commands (context.commandManager);
        // Declared before the page so that it outlives it.
        VarnLookAndFeel look;
        auto page = createToolbarChooser (context);
        page->setLookAndFeel (&look);
        EXPECT_EQ (page->getWidth(), 460);
        EXPECT_EQ (page->getHeight(), 600);
        {
            // On the settings window's background.
            juce::Image picture (juce::Image::ARGB, 460, 600, true);
            juce::Graphics g (picture);
            g.fillAll (VarnLookAndFeel::panel);
            g.drawImageAt (page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f), 0, 0);
            test::savePicture (picture, "toolbar-chooser.png");
        }

        auto* moveTool = findToggle (*page, "Move Tool on the toolbar");
        ASSERT_NE (moveTool, nullptr);
        EXPECT_TRUE (moveTool->getToggleState());
        // triggerClick only posts the click, so the result has to be waited for. The wait can also
        // end by timing out, which is why the condition is checked again afterwards.
        moveTool->triggerClick();
        test::runMessagesUntil ([&] { return context.options.toolbarButtons.size() == 31; }, 2000);
        EXPECT_EQ (context.options.toolbarButtons.size(), 31);
        EXPECT_FALSE (context.options.toolbarButtons.contains ("moveTool"));
        moveTool->triggerClick();
        // With the toggle back on, the choice equals the 32 defaults and is stored as an empty
        // list instead of 32 ids.
        test::runMessagesUntil ([&] { return context.options.toolbarButtons.isEmpty(); }, 2000);
        EXPECT_TRUE (context.options.toolbarButtons.isEmpty());

        // Every right-click toggle off stores "-"; exactly the defaults store nothing.
        forEachToggle (*page, [] (juce::ToggleButton& t)
        {
            // Set without notification, so nothing is stored yet. The clicks that follow make the
            // page store the state of all its toggles.
            if (t.getTitle().endsWith ("on the right-click menu"))
                t.setToggleState (false, juce::dontSendNotification);
        });
        auto* copy = findToggle (*page, "Copy on the right-click menu");
        ASSERT_NE (copy, nullptr);
        // Copy goes on and then off again, so the last store sees every right-click toggle off.
        copy->triggerClick();
        copy->triggerClick();
        test::runMessagesUntil ([&] { return context.options.rightClickItems == juce::StringArray ("-"); }, 2000);
        EXPECT_EQ (context.options.rightClickItems, juce::StringArray ("-"));

        // Toggles are found by title and not by id, so each default id is looked up in the table
        // for its command, whose name gives the title. A toggle that was not found would leave the
        // list different from the defaults and fail the check below.
        for (const auto& id : getDefaultRightClickItems (context))
            for (const auto& item : getToolbarItems (context))
                if (item.id == id)
                    if (auto* toggle = findToggle (*page, context.commandManager.getNameOfCommand (item.commandId) + " on the right-click menu"))
                        toggle->setToggleState (true, juce::dontSendNotification);
        copy->triggerClick();       // off, then on again: the eight defaults
        copy->triggerClick();
        test::runMessagesUntil ([&] { return context.options.rightClickItems.isEmpty(); }, 2000);
        EXPECT_TRUE (context.options.rightClickItems.isEmpty());

        // Reset keeps what was offered; an option change from elsewhere shows at once.
        const auto offered = context.options.toolbarOffered;
        auto options = context.options;
        options.toolbarButtons = split ("open");
        context.setOptions (options);
        // The new list holds only "open", so the page has heard of the change once moveTool turns
        // off.
        test::runMessagesUntil ([&] { return ! moveTool->getToggleState(); }, 2000);
        EXPECT_FALSE (moveTool->getToggleState());
        EXPECT_TRUE (findToggle (*page, "Open... on the toolbar")->getToggleState());
        page->setLookAndFeel (nullptr);
    }
}
