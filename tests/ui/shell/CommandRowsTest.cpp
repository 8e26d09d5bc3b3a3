// The two command tables, the application's and a document's, against each other and against
// the menus: ids, names, categories and keys as saved key maps and the menus know them.

#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "app/InspectorLayout.h"
#include "editor/DocumentEditor.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/VarnApplication.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // An unknown id fails the test with its number in hex, but the empty info is still
        // returned so the caller can go on.
        juce::ApplicationCommandInfo infoOf (int id)
        {
            juce::ApplicationCommandInfo info (0);
            EXPECT_TRUE (VarnApplication::describeAnyCommand (id, info)) << juce::String::toHexString (id);
            return info;
        }

        juce::KeyPress key (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }

        // Outside macOS, JUCE's command and ctrl modifiers are the same flag, so cmd and ctrl keys
        // can clash there.
        constexpr int cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
                      alt = juce::ModifierKeys::altModifier, ctrl = juce::ModifierKeys::ctrlModifier;

        // Walks submenus depth first and keeps only items tied to a command manager, which leaves
        // out separators, headings and plain items. A command found in two menus is listed twice.
        void collectCommandItems (const juce::PopupMenu& menu, std::vector<std::pair<int, juce::String>>& found)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    collectCommandItems (*item.subMenu, found);
                else if (item.commandManager != nullptr && item.itemID != 0)
                    found.emplace_back (item.itemID, item.text);
            }
        }
    }

    TEST (CommandRows, EveryRowHasAnIdOfItsOwnANameACategoryAMethodAndKeysNoOtherCommandHas)
    {
        // Both maps count uses across the two tables and the generated commands together, so a
        // clash between the application and a document shows up as a count of 2.
        std::map<int, int> ids;
        std::map<juce::String, int> keys;
        // Generic, so one check serves the rows of both tables. The expected size is fixed on
        // purpose: adding or removing a row means changing it here and in the total below.
        const auto check = [&] (const auto& rows, size_t expected, const char* target)
        {
            EXPECT_EQ (rows.size(), expected) << target;
            for (const auto& row : rows)
            {
                const auto hex = juce::String::toHexString (row.id);
                ++ids[row.id];
                EXPECT_TRUE (juce::String::fromUTF8 (row.name).isNotEmpty()) << hex;
                EXPECT_TRUE (juce::String (row.category).isNotEmpty()) << hex;
                EXPECT_NE (row.perform, nullptr) << hex;
                const auto info = infoOf (row.id);
                EXPECT_EQ (info.description, juce::String::fromUTF8 (row.name)) << hex;
                // A row's keys are one string split at ";". Comparing the counts shows that no key
                // was lost on the way to the command info, and isValid below that each was
                // understood.
                EXPECT_EQ (info.defaultKeypresses.size(), juce::StringArray::fromTokens (row.keys, ";", "").size()) << hex;
                for (const auto& press : info.defaultKeypresses)
                {
                    EXPECT_TRUE (press.isValid()) << hex;
                    // Keys are compared by their text, so two commands clash when their shortcuts
                    // read the same.
                    ++keys[press.getTextDescription()];
                }
            }
        };
        check (VarnApplication::getCommandRows(), 63, "application");
        check (DocumentEditor::getCommandRows(), 102, "document");

        // These commands have no row in either table, so their ids and keys are added to the
        // counts here.
        for (const auto id : VarnApplication::getGeneratedCommands())
        {
            ++ids[id];
            for (const auto& press : infoOf (id).defaultKeypresses)
                ++keys[press.getTextDescription()];
        }
        // 165 is the 63 application rows plus the 102 document rows. Each insert slot adds two
        // commands and each inspector section one.
        EXPECT_EQ (ids.size(), (size_t) (165 + 2 * CommandIds::numInsertSlots + InspectorLayout::getSectionKeys().size()));
        for (const auto& [id, count] : ids)
        {
            EXPECT_EQ (count, 1) << juce::String::toHexString (id) << " is in two rows";
            // The menu test below relies on this bound to tell process commands from those with a
            // row.
            EXPECT_LT (id, (int) CommandIds::firstProcess) << "the processes' ids lie above every row's";
        }
        for (const auto& [press, count] : keys)
            EXPECT_EQ (count, 1) << press << " is the default key of two commands";
    }

    TEST (CommandRows, IdsOutsideTheTablesAreNotDescribed)
    {
        // The first id after the last inspector section, worked out so that it stays just outside
        // the range when sections are added.
        const int sectionEnd = CommandIds::firstInspectorSection + InspectorLayout::getSectionKeys().size();
        for (const int id : { 0x10807, 0x1050D, 0x110FF, 0x1000B, 0x10609, 0x10628, sectionEnd, 0x20000, 0x1001 })
        {
            // The values 77 and "untouched" are there to be found again: a failed lookup has to
            // leave the caller's info as it was.
            juce::ApplicationCommandInfo info (77);
            info.shortName = "untouched";
            EXPECT_FALSE (VarnApplication::describeAnyCommand (id, info)) << juce::String::toHexString (id);
            EXPECT_EQ (info.commandID, 77) << juce::String::toHexString (id);
            EXPECT_EQ (info.shortName, "untouched") << juce::String::toHexString (id);
        }
    }

    TEST (CommandRows, IdsNamesCategoriesAndDefaultKeysAsSavedKeyMapsKnowThem)
    {
        struct Case
        {
            int id;
            const char* description;
            const char* category;
            juce::Array<juce::KeyPress> keys;
        };
        // Most ids are written as numbers, not as enum names, because saved key maps store the
        // number. Renumbering a command would then fail here and not quietly detach a user's
        // shortcuts.
        const Case cases[] = {
            { 0x10206, "Delete", "Edit", { key (juce::KeyPress::backspaceKey), key (juce::KeyPress::deleteKey) } },
            { 0x10201, "Redo", "Edit", { key ('y', cmd), key ('z', cmd | shift) } },
            { 0x10310, "Increase Vertical Zoom", "Action", { key (juce::KeyPress::upKey, alt), key (juce::KeyPress::upKey, ctrl) } },
            { 0x10003, "Close All", "File", { key ('w', cmd | alt) } },
            { 0x10502, "Show Overview", "Options", { key (',', cmd | shift) } },
            { 0x1020F, "Select Loop", "Edit", { key ('-', cmd | shift) } },
            { 0x10319, "Extend to Previous Section", "Go To", { key (juce::KeyPress::tabKey, alt | shift) } },
            { 0x10405, "Play Selection", "Audio", { key (juce::KeyPress::spaceKey, alt), key (juce::KeyPress::spaceKey, shift) } },
            { 0x10506, "\xe2\x80\x9cOpen\xe2\x80\x9d Dialog after Launch", "Options", {} },
            { 0x10C01, "Settings...", "Options", { key (',', cmd) } },
            { 0x11281, "New Stereo Track", "Edit", {} },
            { 0x10603, "Insert 3 Editor", "Window", { key ('3', cmd) } },
            { 0x10627, "Bypass Insert 8", "Plug-Ins", {} },
            { CommandIds::firstInspectorSection + 6, "Inserts Section", "Window", {} },
        };
        for (const auto& c : cases)
        {
            const auto info = infoOf (c.id);
            EXPECT_EQ (info.commandID, c.id);
            // The names are UTF-8 bytes, as with the curly quotes around "Open", so they have to
            // be decoded before they are compared.
            EXPECT_EQ (info.description, juce::String::fromUTF8 (c.description));
            EXPECT_EQ (info.shortName, juce::String::fromUTF8 (c.description)) << "English: the short name is the name";
            EXPECT_EQ (info.categoryName, c.category) << c.description;
            // No flag is set because this describes the command itself; whether it is disabled or
            // ticked at the moment is not part of it.
            EXPECT_EQ (info.flags, 0);
            // Arrays compare element by element, so the order of a command's default keys counts
            // as well.
            EXPECT_EQ (info.defaultKeypresses, c.keys) << c.description;
        }
    }

    TEST (CommandRows, TheMenusShowEachCommandByItsRowsNameWithItsRowsKeys)
    {
        ShellFixture shell;
        shell.start();
        auto& context = shell.context();
        MainMenu menu (context, {});

        std::vector<std::pair<int, juce::String>> items;
        const auto titles = menu.getMenuBarNames();
        // Building each menu in turn gathers the items as the menu bar would offer them.
        for (int i = 0; i < titles.size(); ++i)
            collectCommandItems (menu.getMenuForIndex (i, titles[i]), items);

        // Rows with a follow are left out, so for those commands the menu text is not compared
        // with the row's name.
        std::set<int> rowsWithNamesOfTheirOwn;
        for (const auto& row : VarnApplication::getCommandRows())
            if (row.follow == nullptr)
                rowsWithNamesOfTheirOwn.insert (row.id);
        for (const auto& row : DocumentEditor::getCommandRows())
            if (row.follow == nullptr)
                rowsWithNamesOfTheirOwn.insert (row.id);

        int checked = 0;
        for (const auto& [id, text] : items)
        {
            // Process commands have no row to compare with, and their ids start at firstProcess.
            if (id >= CommandIds::firstProcess)
                continue;
            const auto hex = juce::String::toHexString (id);
            juce::ApplicationCommandInfo info (0);
            // Stops the test at the first unknown id, since the info would be empty for the checks
            // that follow.
            ASSERT_TRUE (VarnApplication::describeAnyCommand (id, info)) << text << " (" << hex << ") has no row";
            // Compares the live key map with the row's defaults, which match as long as the shell
            // starts without changed keys.
            EXPECT_EQ (context.commandManager.getKeyMappings()->getKeyPressesAssignedToCommand (id), info.defaultKeypresses)
                << text << " (" << hex << ")";
            if (rowsWithNamesOfTheirOwn.count (id) > 0)
            {
                EXPECT_EQ (text, info.shortName) << hex;
            }
            ++checked;
        }
        // Guards against a pass with next to nothing compared, for instance if the menus came back
        // empty.
        EXPECT_GT (checked, 100) << "the menus hold most commands";
    }
}
