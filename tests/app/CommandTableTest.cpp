/*
 * Checks how a command's id, name, key text and category become a JUCE command description, and
 * how ids map back to slot and section indexes. The first test runs a table of key texts through
 * describeCommand and compares every field it sets; the second probes the edges of the id ranges.
 */
#include "app/CommandTable.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The text character stays 0, which JUCE's KeyPress comparison treats as matching whatever
        // character the other side holds.
        juce::KeyPress key (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }

        constexpr int cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
                      alt = juce::ModifierKeys::altModifier, ctrl = juce::ModifierKeys::ctrlModifier;
    }

    TEST (CommandTable, ARowsKeysAreModifiersJoinedByPlusWithTheKeyLast)
    {
        struct Case
        {
            const char* keys;
            juce::Array<juce::KeyPress> expected;
        };
        // A semicolon separates alternative shortcuts, and their order counts because the arrays
        // are compared element by element. Punctuation can be the key itself: "Cmd+Shift+-" is
        // minus with two modifiers, and an empty text gives no shortcut.
        const Case cases[] = {
            { "", {} },
            { "Backspace;Delete", { key (juce::KeyPress::backspaceKey), key (juce::KeyPress::deleteKey) } },
            { "Cmd+Y;Cmd+Shift+Z", { key ('y', cmd), key ('z', cmd | shift) } },
            { "Option+Up;Ctrl+Up", { key (juce::KeyPress::upKey, alt), key (juce::KeyPress::upKey, ctrl) } },
            { "Cmd+Option+W", { key ('w', cmd | alt) } },
            { "Cmd+Shift+,", { key (',', cmd | shift) } },
            { "Cmd+Shift+-", { key ('-', cmd | shift) } },
            { "Cmd+-", { key ('-', cmd) } },
            { "Option+Shift+Tab", { key (juce::KeyPress::tabKey, alt | shift) } },
            { "Option+Space", { key (juce::KeyPress::spaceKey, alt) } },
            { "PageUp;Escape;Return;Home;End", { key (juce::KeyPress::pageUpKey), key (juce::KeyPress::escapeKey),
                                                 key (juce::KeyPress::returnKey), key (juce::KeyPress::homeKey),
                                                 key (juce::KeyPress::endKey) } },
        };
        for (const auto& c : cases)
        {
            // Starts with stale values so that each must be replaced: a leftover q, for example,
            // would make the key list one too long.
            juce::ApplicationCommandInfo info (77);
            info.shortName = "before";
            info.flags = juce::ApplicationCommandInfo::isDisabled;
            info.defaultKeypresses.add (key ('q'));
            describeCommand (0x10206, "\xe2\x80\x9cOpen\xe2\x80\x9d Dialog", c.keys, "Edit", info);
            EXPECT_EQ (info.commandID, 0x10206);
            EXPECT_EQ (info.description, juce::String::fromUTF8 ("\xe2\x80\x9cOpen\xe2\x80\x9d Dialog"));
            EXPECT_EQ (info.shortName, info.description) << "English: the short name is the name";
            EXPECT_EQ (info.categoryName, "Edit");
            EXPECT_EQ (info.flags, 0);
            EXPECT_EQ (info.defaultKeypresses, c.expected) << c.keys;
        }
    }

    TEST (CommandTable, SlotAndSectionRanges)
    {
        // Editor ids count from 0x10601, so 0x10608 gives 0x10608 - 0x10601 = 7, and the id just
        // below the range gives -1.
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10600), -1) << "Bounce is no slot's editor";
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10601), 0);
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10608), 7);
        EXPECT_EQ (CommandIds::getInsertBypassSlot (0x10620), 0);
        EXPECT_EQ (CommandIds::getInsertBypassSlot (0x10628), -1);
        EXPECT_EQ (CommandIds::getInspectorSectionIndex (0x110FF), -1);
        EXPECT_EQ (CommandIds::getInspectorSectionIndex (0x11100), 0);
    }
}
