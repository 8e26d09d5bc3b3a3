/*
 * Checks when the rows of view buttons change their width and announce a new layout, when they
 * first ask whether a section is shown, and how a menu made from command ids words its items. The
 * rows follow status changes of the command manager, which arrive as messages, and direct calls to
 * update. Menus are built without being opened, and their texts are compared.
 */
#include "controls/CommandMenuButton.h"
#include "controls/ViewButtons.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (ViewButtons, IdealWidthsOfBothRows)
    {
        juce::ApplicationCommandManager commands;
        ViewButtons lanes (commands, ViewButtons::Group::lanes);
        EXPECT_EQ (lanes.getIdealWidth(), 152);

        bool shown = false;
        ViewButtons sections (commands, ViewButtons::Group::sections, [&] { return shown; });
        EXPECT_EQ (sections.getIdealWidth(), 20);       // the Inspector button alone

        int layouts = 0;
        sections.onLayoutChanged = [&] { ++layouts; };
        // A change of the commands' states brings the buttons up to date; nothing polls.
        shown = true;
        sections.setSize (400, 24);
        // The condition is never true, so messages run for the full 300 ms. Neither the new value
        // nor the resize may cause a layout in that time.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_EQ (layouts, 0);
        // The manager passes this on as a message, hence the wait for the layout.
        commands.commandStatusChanged();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return layouts == 1; }, 2000));
        EXPECT_EQ (sections.getIdealWidth(), 312);      // thirteen sections

        // So does the owner's word that what applies changed.
        sections.sectionApplies = [] (const juce::String& key) { return key != "Video"; };
        // Takes effect within the call, with no messages run. Losing the Video section narrows the
        // row by 22, from 312 to 290.
        sections.update();
        EXPECT_EQ (layouts, 2);
        EXPECT_EQ (sections.getNumSectionsShown(), 12);
        EXPECT_EQ (sections.getIdealWidth(), 290);
        // Shows that the update leaves no second layout waiting in the queue.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_EQ (layouts, 2);
    }

    // An owner passes a test reading its own members, some made after the buttons.
    TEST (ViewButtons, TheShownTestWaitsForAParent)
    {
        juce::ApplicationCommandManager commands;
        int asked = 0;
        ViewButtons sections (commands, ViewButtons::Group::sections, [&] { ++asked; return true; });
        // The constructor must not call the test, as it could read members of the owner that do
        // not exist yet.
        EXPECT_EQ (asked, 0);

        juce::Component owner;
        owner.addAndMakeVisible (sections);
        // Joining a parent asks once, straight away, without any messages being run.
        EXPECT_EQ (asked, 1);
        EXPECT_GT (sections.getIdealWidth(), 20);     // shown at once, not after the first poll
    }

    namespace
    {
        /** Answers New Track and a ticked or unticked Show Track Headers. */
        struct Target : juce::ApplicationCommandTarget
        {
            // Read whenever the command's info is asked for, so a test can change it without
            // registering the target again.
            bool headersShown = false;

            juce::ApplicationCommandTarget* getNextCommandTarget() override    { return nullptr; }
            void getAllCommands (juce::Array<juce::CommandID>& ids) override    { ids.addArray ({ 0x10800, 0x10503 }); }
            void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
            {
                if (id == 0x10800)
                    info.setInfo ("New Track", "New Track", "Edit", 0);
                else
                    info.setInfo ("Show Track Headers", "Show Track Headers", "Options", 0);
                // Only Show Track Headers can be ticked; New Track stays unticked whatever the
                // flag says.
                info.setTicked (id == 0x10503 && headersShown);
            }
            bool perform (const InvocationInfo&) override                       { return true; }
        };

        // Separators become "-", so one list checks both texts and grouping.
        juce::StringArray itemTexts (const juce::PopupMenu& menu)
        {
            juce::StringArray texts;
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
                texts.add (i.getItem().isSeparator ? juce::String ("-") : i.getItem().text);
            return texts;
        }
    }

    TEST (CommandMenuButton, ATickedShowCommandReadsHide)
    {
        juce::ApplicationCommandManager commands;
        Target target;
        commands.registerAllCommandsForTarget (&target);
        commands.setFirstCommandTarget (&target);

        // The 0 between the two command ids makes a separator.
        CommandMenuButton button (commands, "layers", "Tracks", { 0x10800, 0, 0x10503 });
        EXPECT_EQ (button.getTooltip(), "Tracks");
        EXPECT_EQ (itemTexts (button.buildMenu()), juce::StringArray ({ "New Track", "-", "Show Track Headers" }));

        // Only the tick changes; the target still calls the command "Show Track Headers". The word
        // Hide comes from the button, which looks at the state each time it builds the menu.
        target.headersShown = true;
        EXPECT_EQ (itemTexts (button.buildMenu()), juce::StringArray ({ "New Track", "-", "Hide Track Headers" }));
        // The target is destroyed before the manager, which must not be left pointing at it.
        commands.setFirstCommandTarget (nullptr);
    }
}
