/*
 * Checks that a pop-up keeps its items by position as well as by id, and that onChange reports a
 * choice but not a selection set from code. One pop-up goes through the whole first test, so each
 * step builds on the items and the change count left by the steps before. The second test covers
 * the bit depth picked from a list of offered ones.
 */
#include "platform/gui/NativePopup.h"
#include "controls/dialogs/Share.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (NativePopup, ItemsIdsAndOnlyTheUsersChoiceNotifies)
    {
        NativePopup popup;
        int changes = 0;
        popup.onChange = [&] { ++changes; };
        EXPECT_EQ (popup.getSelectedId(), 0);
        EXPECT_EQ (popup.getSelectedItemIndex(), -1);
        EXPECT_EQ (popup.getItemText (0), "");
        EXPECT_EQ (popup.getItemId (0), 0);

        popup.addItem ("Same", 7);
        popup.addItem ("Same", 9);
        // An item may have the id 0, which is also the answer for nothing selected; only the
        // index, 2 against -1, tells the two apart.
        popup.addItem ("Zero", 0);
        EXPECT_EQ (popup.getNumItems(), 3);
        EXPECT_EQ (popup.getItemText (1), "Same");
        EXPECT_EQ (popup.getItemId (1), 9);

        popup.setSelectedId (9);
        EXPECT_EQ (popup.getSelectedItemIndex(), 1);
        popup.setSelectedItemIndex (0);
        EXPECT_EQ (popup.getSelectedId(), 7);
        EXPECT_EQ (popup.getText(), "Same");
        EXPECT_EQ (changes, 0);

        popup.choose (2);
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (popup.getSelectedId(), 0);
        EXPECT_EQ (popup.getSelectedItemIndex(), 2);

        // A choice with the keys arrives as the mouse's does, later: once.
        auto* box = dynamic_cast<juce::ComboBox*> (popup.getChildComponent (0));
        ASSERT_NE (box, nullptr);
        // Up goes from index 2 to index 1, whose id is 9.
        box->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        test::runMessagesUntil ([&] { return changes > 1; }, 2000);
        // A further 100 ms give a second notification the time to show up.
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (changes, 2);
        EXPECT_EQ (popup.getSelectedId(), 9);

        // An empty title is kept as given.
        popup.addItem ({}, 4);
        EXPECT_EQ (popup.getItemText (3), "");
        EXPECT_EQ (popup.getItemId (3), 4);

        popup.clear();
        EXPECT_EQ (popup.getNumItems(), 0);
        EXPECT_EQ (popup.getSelectedItemIndex(), -1);
        popup.addItem ("Again", 3);
        popup.setSelectedId (3);
        EXPECT_EQ (popup.getSelectedItemIndex(), 0);
        EXPECT_EQ (changes, 2);
    }

    TEST (Share, BitDepthOfTheOffered)
    {
        struct Case { std::vector<int> offered; int expected; };
        // 24 wins where it is offered, even over 32, and also stands in for an empty list.
        const Case cases[] = { { { 16, 24 }, 24 }, { { 16 }, 16 }, { { 8, 16, 24, 32 }, 24 }, { {}, 24 }, { { 8, 16 }, 16 } };
        for (const auto& c : cases)
            EXPECT_EQ (Share::getBitDepth (c.offered), c.expected);
    }
}
