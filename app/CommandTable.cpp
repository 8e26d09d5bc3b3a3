/*
 * Turns the text and ids of the command tables into what JUCE's command handling works with.
 * describeCommand fills in a command's information and splits its key text at semicolons; parseKey
 * peels the modifiers off each piece and keyCodeFor resolves the key that is left. The functions
 * in CommandIds go the other way, from an id inside a reserved range back to a slot or section
 * index.
 */
#include "app/CommandTable.h"

#include "app/InspectorLayout.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // Names match exactly, including case. Anything else must be a single character, which is
        // lowered, so "N" gives the code of n.
        int keyCodeFor (const juce::String& name)
        {
            static const std::pair<const char*, int> named[] = {
                { "Up", juce::KeyPress::upKey },           { "Down", juce::KeyPress::downKey },
                { "Left", juce::KeyPress::leftKey },       { "Right", juce::KeyPress::rightKey },
                { "Home", juce::KeyPress::homeKey },       { "End", juce::KeyPress::endKey },
                { "PageUp", juce::KeyPress::pageUpKey },   { "PageDown", juce::KeyPress::pageDownKey },
                { "Tab", juce::KeyPress::tabKey },         { "Return", juce::KeyPress::returnKey },
                { "Space", juce::KeyPress::spaceKey },     { "Escape", juce::KeyPress::escapeKey },
                { "Backspace", juce::KeyPress::backspaceKey }, { "Delete", juce::KeyPress::deleteKey },
            };
            for (const auto& [text, code] : named)
                if (name == text)
                    return code;
            jassert (name.length() == 1);
            return (int) juce::CharacterFunctions::toLowerCase (name[0]);
        }

        // "Cmd+Option+Left": modifiers joined by "+", the key last (itself possibly a sign).
        juce::KeyPress parseKey (const juce::String& text)
        {
            int modifiers = 0;
            auto rest = text;
            for (;;)
            {
                // Searching from index 1 lets a plus sign be the key itself: "Cmd++" splits after
                // Cmd, and the remaining "+" has no further separator.
                const int plus = rest.indexOfChar (1, '+');
                if (plus < 0)
                    break;
                const auto modifier = rest.substring (0, plus);
                // JUCE maps this modifier to the Command key on macOS and to Ctrl on other
                // desktops.
                if (modifier == "Cmd")
                    modifiers |= juce::ModifierKeys::commandModifier;
                else if (modifier == "Shift")
                    modifiers |= juce::ModifierKeys::shiftModifier;
                else if (modifier == "Option")
                    modifiers |= juce::ModifierKeys::altModifier;
                else if (modifier == "Ctrl")
                    modifiers |= juce::ModifierKeys::ctrlModifier;
                else
                    jassertfalse;
                rest = rest.substring (plus + 1);
            }
            // A text character of 0 makes JUCE compare only the key code and modifiers.
            return juce::KeyPress (keyCodeFor (rest), juce::ModifierKeys (modifiers), 0);
        }
    }

    namespace CommandIds
    {
        // The range is half open: 0x10601 to 0x10608 give 0 to 7, and 0x10609 gives -1.
        int getInsertEditorSlot (int id)
        {
            return id >= firstInsertEditor && id < firstInsertEditor + numInsertSlots ? id - firstInsertEditor : -1;
        }

        int getInsertBypassSlot (int id)
        {
            return id >= firstInsertBypass && id < firstInsertBypass + numInsertSlots ? id - firstInsertBypass : -1;
        }

        // The range is as long as the section list, and the index is a position in getSectionKeys,
        // so that list's order decides which section an id means.
        int getInspectorSectionIndex (int id)
        {
            const int k = id - firstInspectorSection;
            return k >= 0 && k < InspectorLayout::getSectionKeys().size() ? k : -1;
        }
    }

    void describeCommand (juce::CommandID id, const char* name, const char* keys, const char* category,
                          juce::ApplicationCommandInfo& info)
    {
        const auto english = juce::String::fromUTF8 (name);
        info.commandID = id;
        info.shortName = tr (english);
        info.description = english;
        info.categoryName = category;
        // The information is reset here, so a disabled or ticked state has to be set after this
        // call.
        info.flags = 0;
        info.defaultKeypresses.clear();
        // Empty key text yields no tokens and so no default keys.
        for (const auto& key : juce::StringArray::fromTokens (keys, ";", ""))
            info.defaultKeypresses.add (parseKey (key));
    }
}
