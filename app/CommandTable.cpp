#include "app/CommandTable.h"

#include "app/InspectorLayout.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        struct Entry
        {
            int id;
            const char* name;
            const char* category;
            const char* keys; // "Cmd+Shift+N", several separated by ";"
        };

        // clang-format off
        const Entry table[] = {
            { 0x10000, "Mono Document", "File", "Cmd+N" },
            { 0x10001, "Stereo Document", "File", "Cmd+Shift+N" },
            { 0x10002, "Open...", "File", "Cmd+O" },
            { 0x10003, "Close All", "File", "Cmd+Option+W" },
            { 0x10004, "Audio Settings...", "Audio", "" },
            { 0x10005, "Plug-In Manager...", "Plug-Ins", "" },
            { 0x10006, "Blending Settings...", "Options", "" },
            { 0x10007, "Keyboard Shortcuts...", "Options", "" },
            { 0x10008, "FFmpeg...", "Options", "" },
            { 0x10009, "About Varn 8", "Help", "" },
            { 0x1000A, "Send Diagnostic Report...", "Help", "" },
            { 0x1000C, "Check for Updates...", "Help", "" },
            { 0x1000D, "Check for Updates at Launch", "Options", "" },
            { 0x1000E, "Varn 8 Quick Start", "Help", "" },
            { 0x1000F, "What's New in Varn 8", "Help", "" },
            { 0x10010, "Varn 8 User Guide", "Help", "" },
            { 0x10100, "Close", "File", "Cmd+W" },
            { 0x10101, "Save", "File", "Cmd+S" },
            { 0x10102, "Save As...", "File", "Cmd+Shift+S" },
            { 0x10103, "Save A Copy As...", "File", "Cmd+Option+S" },
            { 0x10104, "Save As Project...", "File", "" },
            { 0x10105, "Batch File Processor...", "File", "Cmd+B" },
            { 0x10106, "Document from Selection", "File", "" },
            { 0x10107, "Share...", "File", "" },
            { 0x10200, "Undo", "Edit", "Cmd+Z" },
            { 0x10201, "Redo", "Edit", "Cmd+Y;Cmd+Shift+Z" },
            { 0x10202, "Cut", "Edit", "Cmd+X" },
            { 0x10203, "Copy", "Edit", "Cmd+C" },
            { 0x10204, "Paste", "Edit", "Cmd+V" },
            { 0x10205, "Insert", "Edit", "Cmd+D" },
            { 0x10206, "Delete", "Edit", "Backspace;Delete" },
            { 0x10207, "Silence", "Edit", "Cmd+E" },
            { 0x10208, "Insert Silence...", "Edit", "" },
            { 0x10209, "Insert Tone...", "Edit", "" },
            { 0x1020A, "Crop", "Edit", "" },
            { 0x1020B, "Clear Clipboard", "Edit", "" },
            { 0x1020C, "Select All", "Edit", "Cmd+A" },
            { 0x1020D, "Insertion Point at Selection Start", "Edit", "Up" },
            { 0x1020E, "Insertion Point at Selection End", "Edit", "Down" },
            { 0x1020F, "Select Loop", "Edit", "Cmd+Shift+-" },
            { 0x10210, "Delete Automation Points", "Edit", "" },
            { 0x10211, "Delete Except Audio", "Edit", "" },
            { 0x10212, "Paste Markers Only", "Edit", "" },
            { 0x10300, "Zoom In", "Action", "Cmd+]" },
            { 0x10301, "Zoom Out", "Action", "Cmd+[" },
            { 0x10302, "Fit Selection", "Action", "Cmd+Shift+]" },
            { 0x10303, "Zoom Out All the Way", "Action", "Cmd+Shift+[" },
            { 0x10304, "Loop This Selection", "Action", "Cmd+-" },
            { 0x10305, "New Marker", "Action", "Cmd+M" },
            { 0x10306, "New Region", "Action", "Cmd+Shift+R" },
            { 0x10307, "Selection Start", "Go To", "Left" },
            { 0x10308, "Selection End", "Go To", "Right" },
            { 0x10309, "Loop Start", "Go To", "" },
            { 0x1030A, "Loop End", "Go To", "" },
            { 0x1030B, "Time...", "Go To", "Cmd+G" },
            { 0x1030C, "Go to Start", "Go To", "Home" },
            { 0x1030D, "Go to End", "Go To", "End" },
            { 0x1030E, "Zoom to Sample (Start)", "Action", "Shift+Left" },
            { 0x1030F, "Zoom to Sample (End)", "Action", "Shift+Right" },
            { 0x10310, "Increase Vertical Zoom", "Action", "Option+Up;Ctrl+Up" },
            { 0x10311, "Decrease Vertical Zoom", "Action", "Option+Down;Ctrl+Down" },
            { 0x10312, "Markers from Tempo...", "Action", "" },
            { 0x10313, "Markers to Regions", "Action", "" },
            { 0x10314, "Nudge Markers...", "Action", "" },
            { 0x10315, "Rename Markers and Regions...", "Action", "" },
            { 0x10316, "Next Section", "Go To", "Tab" },
            { 0x10317, "Previous Section", "Go To", "Option+Tab" },
            { 0x10318, "Extend to Next Section", "Go To", "Shift+Tab" },
            { 0x10319, "Extend to Previous Section", "Go To", "Option+Shift+Tab" },
            { 0x10400, "Stop + Go to Start", "Audio", "Return" },
            { 0x10401, "Stop & Extend Selection", "Audio", "Shift+Return" },
            { 0x10402, "Meters Settings...", "Audio", "" },
            { 0x10403, "Play Compare", "Audio", "" },
            { 0x10404, "Play/Pause", "Audio", "Space" },
            { 0x10405, "Play Selection", "Audio", "Option+Space" },
            { 0x10406, "Record...", "Audio", "Cmd+R" },
            { 0x10500, "Use Loop in Playback", "Options", "Cmd+L" },
            { 0x10501, "Scroll During Play", "Options", "" },
            { 0x10502, "Show Overview", "Options", "Cmd+Shift+," },
            { 0x10503, "Show Track Headers", "Options", "" },
            { 0x10504, "Blending", "Options", "Cmd+Shift+B" },
            { 0x10505, "Auto-Adjust Bounce for Latency", "Options", "" },
            { 0x10506, "\xe2\x80\x9cOpen\xe2\x80\x9d Dialog after Launch", "Options", "" },
            { 0x10507, "Auto Snap", "Options", "" },
            { 0x10508, "Toolbar", "Window", "" },
            { 0x10509, "Transport", "Window", "" },
            { 0x1050A, "Inspector", "Window", "Cmd+I" },
            { 0x1050B, "Next Document", "Window", "Ctrl+Tab" },
            { 0x1050C, "Previous Document", "Window", "Ctrl+Shift+Tab" },
            { 0x1050E, "Show Marker Times", "Options", "" },
            { 0x1050F, "Show Cursor Info", "Options", "" },
            { 0x10510, "Best Separation Quality (Slower)", "Options", "" },
            { 0x10511, "Transcribe Speech Automatically", "Options", "" },
            { 0x10512, "Open Split Mono Files as One Document", "Options", "" },
            { 0x10513, "Loop Selections", "Options", "" },
            { 0x10514, "Double-Click Starts Playback", "Options", "" },
            { 0x10515, "Floating Toolbar and Transport", "Window", "" },
            { 0x10516, "Open Documents in New Windows", "Window", "" },
            { 0x10517, "Tile Windows", "Window", "" },
            { 0x10518, "Cascade Windows", "Window", "" },
            { 0x10600, "Bounce", "Plug-Ins", "" },
            { 0x10630, "Float Plug-In Windows", "Plug-Ins", "" },
            { 0x10631, "Write Automation", "Plug-Ins", "" },
            { 0x10632, "Bypass All Inserts", "Plug-Ins", "" },
            { 0x10633, "Quick Insert...", "Plug-Ins", "Cmd+Shift+I" },
            { 0x10634, "Apply Plug-In...", "DSP", "" },
            { 0x10635, "Save Insert Set...", "Plug-Ins", "" },
            { 0x10700, "Denoise (AI)...", "DSP", "" },
            { 0x10701, "Separate into Stems (AI)...", "DSP", "" },
            { 0x10702, "AI Setup...", "Options", "" },
            { 0x10703, "Transcribe (AI)", "DSP", "" },
            { 0x10704, "Remove Transcript", "DSP", "" },
            { 0x10705, "Fix Plosives", "DSP", "" },
            { 0x10706, "Fix Sibilance (De-Ess)", "DSP", "" },
            { 0x10707, "Fix All Problems", "DSP", "" },
            { 0x10800, "New Track", "Edit", "" },
            { 0x10801, "Delete Track", "Edit", "" },
            { 0x10802, "Convert to Mono...", "DSP", "" },
            { 0x10803, "Convert to Stereo...", "DSP", "" },
            { 0x10804, "Convert Sample Rate...", "DSP", "" },
            { 0x10805, "Modify Sample Rate...", "DSP", "" },
            { 0x10806, "Find Peak", "DSP", "" },
            { 0x10808, "Mix...", "Edit", "" },
            { 0x10809, "Crossfade Loop...", "DSP", "" },
            { 0x1080A, "Loop Tuner...", "DSP", "" },
            { 0x1080B, "Perpetual Looper...", "DSP", "" },
            { 0x1080C, "Repair Click", "DSP", "" },
            { 0x1080D, "Repair Clicks...", "DSP", "" },
            { 0x1080E, "Strip Silence...", "DSP", "" },
            { 0x1080F, "Threshold...", "DSP", "" },
            { 0x10810, "Auto Define Tracks...", "DSP", "" },
            { 0x10811, "Voiceover Ducking...", "DSP", "" },
            { 0x10812, "Add Track from File...", "Edit", "" },
            { 0x10813, "Combine Tracks", "Edit", "" },
            { 0x10814, "Guess Tempo...", "DSP", "" },
            { 0x10900, "Select Tool", "Action", "" },
            { 0x10901, "Pencil Tool", "Action", "" },
            { 0x10902, "Next Tool", "Action", "Escape" },
            { 0x10903, "Move Tool", "Action", "" },
            { 0x10A00, "Previous Marker", "Go To", "Cmd+Option+Left" },
            { 0x10A01, "Next Marker", "Go To", "Cmd+Option+Right" },
            { 0x10A02, "Scroll Left", "Go To", "PageUp" },
            { 0x10A03, "Scroll Right", "Go To", "PageDown" },
            { 0x10B00, "Silence Damaged Audio", "DSP", "" },
            { 0x10C00, "Colors...", "Options", "" },
            { 0x10C01, "Settings...", "Options", "Cmd+," },
            { 0x10C02, "Mirewold Account...", "Options", "" },
            { 0x10D00, "Previous Selection", "Edit", "Cmd+Shift+Left" },
            { 0x10D01, "Next Selection", "Edit", "Cmd+Shift+Right" },
            { 0x10D02, "Set Selection...", "Edit", "" },
            { 0x10D03, "Nudge Loop Backward", "Action", "Option+Left" },
            { 0x10D04, "Nudge Loop Forward", "Action", "Option+Right" },
            { 0x10D05, "Nudge Loop Backward to Zero Crossing", "Action", "Option+Shift+Left" },
            { 0x10D06, "Nudge Loop Forward to Zero Crossing", "Action", "Option+Shift+Right" },
            { 0x10E00, "Replace", "Edit", "" },
            { 0x10F00, "Customize Toolbar...", "Window", "" },
            { 0x11000, "Find Song Structure", "Action", "" },
            { 0x11001, "Re-Analyze", "Action", "" },
            { 0x11180, "Show Transcript Lane", "Options", "" },
            { 0x11181, "Show Problems Lane", "Options", "" },
            { 0x11182, "Show Music Analysis", "Options", "" },
            { 0x11183, "Show Markers in Overview", "Options", "" },
            { 0x11200, "Export Regions...", "File", "" },
            { 0x11280, "New Mono Track", "Edit", "" },
            { 0x11281, "New Stereo Track", "Edit", "" },
        };
        // clang-format on

        const Entry* findEntry (int id)
        {
            for (const auto& entry : table)
                if (entry.id == id)
                    return &entry;
            return nullptr;
        }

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
                const int plus = rest.indexOfChar (1, '+');
                if (plus < 0)
                    break;
                const auto modifier = rest.substring (0, plus);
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
            return juce::KeyPress (keyCodeFor (rest), juce::ModifierKeys (modifiers), 0);
        }

        void fill (juce::ApplicationCommandInfo& info, int id, const juce::String& shortName,
                   const juce::String& description, const juce::String& category)
        {
            info.commandID = id;
            info.shortName = shortName;
            info.description = description;
            info.categoryName = category;
            info.flags = 0;
            info.defaultKeypresses.clear();
        }
    }

    namespace CommandIds
    {
        int getInsertEditorSlot (int id)
        {
            return id >= firstInsertEditor && id < firstInsertEditor + numInsertSlots ? id - firstInsertEditor : -1;
        }

        int getInsertBypassSlot (int id)
        {
            return id >= firstInsertBypass && id < firstInsertBypass + numInsertSlots ? id - firstInsertBypass : -1;
        }

        int getInspectorSectionIndex (int id)
        {
            const int k = id - firstInspectorSection;
            return k >= 0 && k < InspectorLayout::getSectionKeys().size() ? k : -1;
        }
    }

    void getVarnCommandInfo (int id, juce::ApplicationCommandInfo& info)
    {
        if (const auto* entry = findEntry (id))
        {
            const auto name = juce::String::fromUTF8 (entry->name);
            fill (info, id, tr (name), name, entry->category);
            for (const auto& key : juce::StringArray::fromTokens (entry->keys, ";", ""))
                info.defaultKeypresses.add (parseKey (key));
            return;
        }

        if (const int slot = CommandIds::getInsertEditorSlot (id); slot >= 0)
        {
            const int n = slot + 1;
            fill (info, id, tr ("Insert {0} Editor", n), "Insert " + juce::String (n) + " Editor", "Window");
            info.defaultKeypresses.add (juce::KeyPress ('0' + n, juce::ModifierKeys::commandModifier, 0));
            return;
        }

        if (const int slot = CommandIds::getInsertBypassSlot (id); slot >= 0)
        {
            const int n = slot + 1;
            fill (info, id, tr ("Bypass Insert {0}", n), "Bypass Insert " + juce::String (n), "Plug-Ins");
            return;
        }

        if (const int k = CommandIds::getInspectorSectionIndex (id); k >= 0)
        {
            const auto& key = InspectorLayout::getSectionKeys()[k];
            fill (info, id, tr ("{0} Section", tr (key)), key + " Section", "Window");
        }
    }

    const juce::Array<int>& getDocumentCommands()
    {
        static const juce::Array<int> commands {
            0x10100, 0x10101, 0x10102, 0x10103, 0x10104, 0x11200, 0x10107, 0x10106, 0x10200, 0x10201, 0x10202,
            0x10203, 0x10204, 0x10205, 0x10E00, 0x10212, 0x10206, 0x10207, 0x10208, 0x10209, 0x1020A, 0x1020C,
            0x1020D, 0x1020E, 0x1020F, 0x10210, 0x10211, 0x10300, 0x10301, 0x10302, 0x10303, 0x1030E, 0x1030F,
            0x10310, 0x10311, 0x10312, 0x11000, 0x11001, 0x10313, 0x10314, 0x10315, 0x10316, 0x10317, 0x10318,
            0x10319, 0x10304, 0x10305, 0x10306, 0x10307, 0x10308, 0x10309, 0x1030A, 0x1030B, 0x1030C, 0x1030D,
            0x10A00, 0x10A01, 0x10A02, 0x10A03, 0x10D00, 0x10D01, 0x10D02, 0x10D03, 0x10D04, 0x10D05, 0x10D06,
            0x10400, 0x10401, 0x10403, 0x10404, 0x10405, 0x10600, 0x10700, 0x10701, 0x10703, 0x10704, 0x10705,
            0x10706, 0x10B00, 0x10707, 0x10800, 0x11280, 0x11281, 0x10801, 0x10802, 0x10803, 0x10804, 0x10805,
            0x10806, 0x10814, 0x10808, 0x10809, 0x1080A, 0x1080B, 0x1080C, 0x1080D, 0x1080E, 0x1080F, 0x10810,
            0x10811, 0x10812, 0x10813
        };
        return commands;
    }

    const juce::Array<int>& getApplicationCommands()
    {
        static const juce::Array<int> commands = []
        {
            juce::Array<int> list {
                0x10000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10C00, 0x10C01, 0x10C02, 0x10007, 0x10008,
                0x10702, 0x10009, 0x1000A, 0x1000E, 0x1000F, 0x10010, 0x10402, 0x1020B, 0x10500, 0x10513, 0x10514,
                0x10501, 0x10502, 0x11183, 0x10503, 0x11180, 0x11181, 0x11182, 0x1050E, 0x1050F, 0x10510, 0x10511,
                0x10504, 0x10505, 0x10506, 0x10512, 0x10630, 0x10631, 0x10632, 0x10633, 0x10634, 0x10635, 0x1000D,
                0x1000C, 0x10507, 0x10508, 0x10F00, 0x10509, 0x10515, 0x10516, 0x10517, 0x10518, 0x1050A, 0x1050B,
                0x1050C, 0x10406, 0x10105, 0x10900, 0x10901, 0x10903, 0x10902
            };
            for (int slot = 0; slot < CommandIds::numInsertSlots; ++slot)
            {
                list.add (CommandIds::firstInsertEditor + slot);
                list.add (CommandIds::firstInsertBypass + slot);
            }
            for (int k = 0; k < InspectorLayout::getSectionKeys().size(); ++k)
                list.add (CommandIds::firstInspectorSection + k);
            return list;
        }();
        return commands;
    }

    juce::Array<int> getFixedCommands()
    {
        juce::Array<int> ids;
        for (const auto& entry : table)
            ids.add (entry.id);
        return ids;
    }
}
