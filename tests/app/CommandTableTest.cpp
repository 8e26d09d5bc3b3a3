#include "app/CommandTable.h"

#include "app/InspectorLayout.h"

#include <gtest/gtest.h>

#include <set>

namespace varn
{
    namespace
    {
        juce::ApplicationCommandInfo infoOf (int id)
        {
            juce::ApplicationCommandInfo info (0);
            getVarnCommandInfo (id, info);
            return info;
        }

        juce::KeyPress key (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }

        constexpr int cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
                      alt = juce::ModifierKeys::altModifier, ctrl = juce::ModifierKeys::ctrlModifier;
    }

    TEST (CommandTable, HoldsEveryFixedCommandOnceSplitBetweenDocumentAndApplication)
    {
        const auto fixed = getFixedCommands();
        EXPECT_EQ (fixed.size(), 165);
        const std::set<int> fixedSet (fixed.begin(), fixed.end());
        EXPECT_EQ (fixedSet.size(), 165u) << "no id twice";

        const auto& document = getDocumentCommands();
        EXPECT_EQ (document.size(), 102);

        const auto& application = getApplicationCommands();
        std::set<int> applicationFixed;
        for (int i = 0; i < 63; ++i)
            applicationFixed.insert (application[i]);
        EXPECT_EQ (applicationFixed.size(), 63u);
        EXPECT_EQ (application.size(), 63 + 16 + InspectorLayout::getSectionKeys().size());

        std::set<int> covered (applicationFixed);
        for (const int id : document)
        {
            EXPECT_EQ (applicationFixed.count (id), 0u) << juce::String::toHexString (id);
            covered.insert (id);
        }
        EXPECT_EQ (covered, fixedSet) << "the two lists cover the table";

        for (const int id : fixed)
        {
            const auto info = infoOf (id);
            EXPECT_EQ (info.commandID, id);
            EXPECT_TRUE (info.description.isNotEmpty()) << juce::String::toHexString (id);
            EXPECT_TRUE (info.categoryName.isNotEmpty()) << juce::String::toHexString (id);
        }
    }

    TEST (CommandTable, IdsOutsideTheTableLeaveTheInformationUntouched)
    {
        const int sectionEnd = CommandIds::firstInspectorSection + InspectorLayout::getSectionKeys().size();
        for (const int id : { 0x10807, 0x1050D, 0x110FF, 0x1000B, 0x10609, 0x10628, sectionEnd, 0x20000, 0x1001 })
        {
            juce::ApplicationCommandInfo info (77);
            info.shortName = "untouched";
            getVarnCommandInfo (id, info);
            EXPECT_EQ (info.commandID, 77) << juce::String::toHexString (id);
            EXPECT_EQ (info.shortName, "untouched") << juce::String::toHexString (id);
        }
    }

    TEST (CommandTable, NamesCategoriesAndDefaultKeys)
    {
        struct Case
        {
            int id;
            const char* description;
            const char* category;
            juce::Array<juce::KeyPress> keys;
        };
        const Case cases[] = {
            { 0x10206, "Delete", "Edit", { key (juce::KeyPress::backspaceKey), key (juce::KeyPress::deleteKey) } },
            { 0x10201, "Redo", "Edit", { key ('y', cmd), key ('z', cmd | shift) } },
            { 0x10310, "Increase Vertical Zoom", "Action", { key (juce::KeyPress::upKey, alt), key (juce::KeyPress::upKey, ctrl) } },
            { 0x10003, "Close All", "File", { key ('w', cmd | alt) } },
            { 0x10502, "Show Overview", "Options", { key (',', cmd | shift) } },
            { 0x1020F, "Select Loop", "Edit", { key ('-', cmd | shift) } },
            { 0x10319, "Extend to Previous Section", "Go To", { key (juce::KeyPress::tabKey, alt | shift) } },
            { 0x10405, "Play Selection", "Audio", { key (juce::KeyPress::spaceKey, alt) } },
            { 0x10506, "\xe2\x80\x9cOpen\xe2\x80\x9d Dialog after Launch", "Options", {} },
            { 0x10603, "Insert 3 Editor", "Window", { key ('3', cmd) } },
            { 0x10627, "Bypass Insert 8", "Plug-Ins", {} },
            { CommandIds::firstInspectorSection + 6, "Inserts Section", "Window", {} },
        };
        for (const auto& c : cases)
        {
            const auto info = infoOf (c.id);
            EXPECT_EQ (info.description, juce::String::fromUTF8 (c.description));
            EXPECT_EQ (info.shortName, juce::String::fromUTF8 (c.description)) << "English: the short name is the name";
            EXPECT_EQ (info.categoryName, c.category) << c.description;
            EXPECT_EQ (info.flags, 0);
            EXPECT_EQ (info.defaultKeypresses, c.keys) << c.description;
        }
    }

    TEST (CommandTable, SlotAndSectionRanges)
    {
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10600), -1) << "Bounce is no slot's editor";
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10601), 0);
        EXPECT_EQ (CommandIds::getInsertEditorSlot (0x10608), 7);
        EXPECT_EQ (CommandIds::getInsertBypassSlot (0x10620), 0);
        EXPECT_EQ (CommandIds::getInsertBypassSlot (0x10628), -1);
        EXPECT_EQ (CommandIds::getInspectorSectionIndex (0x110FF), -1);
        EXPECT_EQ (CommandIds::getInspectorSectionIndex (0x11100), 0);
    }
}
