/*
 * Holds the table of what can go on the toolbar or the right-click menu, and works out from it and
 * the user's options what each of them contains. getToolbarItems() turns the table into items with
 * command ids, leaving out processes the registry lacks, and the default lists are drawn from its
 * result, so they keep the table's order. In the options an empty list stands for the defaults.
 * offerNewToolbarButtons() adds defaults that a customised toolbar hasn't been offered yet and
 * records them, so that one the user removes later stays away.
 */
#include "controls/ToolbarItems.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"

namespace varn
{
    namespace
    {
        // One toolbar item as written in the table. The id is what the options store for a chosen
        // item, so changing one would cut saved choices off from their row.
        struct Row
        {
            const char* id;
            const char* menu;
            int group;
            const char* icon;
            int commandId;          // 0 for a process row: resolved by its id in the registry
            bool isDefault;
        };

        using namespace CommandIds;

        // The row order is the order of the default lists and of the lists the chooser page saves.
        // Groups rise from 0 to 15 down the table, while a menu's rows need not be adjacent: the
        // "Options" rows of group 6 sit among "Action" rows. A row with command 0 needs an id of
        // "process:" followed by the code the registry knows it by.
        const Row rows[] {
            { "newMono", "File", 0, "file", monoDocument, false },
            { "newStereo", "File", 0, "Stereo Document", stereoDocument, true },
            { "open", "File", 0, "Open", open, true },
            { "save", "File", 0, "Save", save, true },
            { "saveAs", "File", 0, "save-all", saveAs, false },
            { "share", "File", 0, "share", share, true },
            { "batch", "File", 0, "list-checks", batchFileProcessor, false },
            { "undo", "Edit", 1, "Undo", undo, true },
            { "redo", "Edit", 1, "Redo", redo, true },
            { "cut", "Edit", 2, "Cut", cut, true },
            { "copy", "Edit", 2, "Copy", copy, true },
            { "paste", "Edit", 2, "Paste", paste, true },
            { "insert", "Edit", 2, "Insert", insert, true },
            { "replace", "Edit", 2, "replace", replace, false },
            { "silence", "Edit", 2, "Silence", silence, true },
            { "insertSilence", "Edit", 2, "space", insertSilence, false },
            { "insertTone", "Edit", 2, "audio-lines", insertTone, false },
            { "crop", "Edit", 2, "Crop", crop, true },
            { "delete", "Edit", 2, "Trash", deleteSelection, true },
            { "selectAll", "Edit", 2, "text-select", selectAll, false },
            { "newTrack", "Edit", 3, "list-plus", newTrack, false },
            { "mix", "Edit", 3, "sliders-horizontal", mix, false },
            { "selectTool", "Action", 4, "Select Tool", selectTool, true },
            { "pencilTool", "Action", 4, "Pencil Tool", pencilTool, true },
            { "moveTool", "Action", 4, "Move Tool", moveTool, true },
            { "zoomOut", "Action", 5, "Zoom Out", zoomOut, true },
            { "zoomIn", "Action", 5, "Zoom In", zoomIn, true },
            { "zoomFit", "Action", 5, "Fit Selection", fitSelection, true },
            { "zoomOutFull", "Action", 5, "Zoom Out all the way", zoomOutAll, true },
            { "zoomVerticalIn", "Action", 5, "unfold-vertical", increaseVerticalZoom, false },
            { "zoomVerticalOut", "Action", 5, "fold-vertical", decreaseVerticalZoom, false },
            { "loopSelection", "Action", 6, "Loop This Selection", loopThisSelection, true },
            { "loopPlayback", "Options", 6, "Use Loop in Playback", useLoopInPlayback, true },
            { "blending", "Options", 6, "Blending", blending, true },
            { "autoSnap", "Options", 6, "Auto Snap To Zero", autoSnap, true },
            { "newMarker", "Action", 7, "New Marker", newMarker, true },
            { "newRegion", "Action", 7, "New Region", newRegion, true },
            { "markersFromTempo", "Action", 7, "metronome", markersFromTempo, false },
            { "markersToRegions", "Action", 7, "varn-markers-to-regions", markersToRegions, false },
            { "previousMarker", "Go To", 7, "skip-back", previousMarker, false },
            { "nextMarker", "Go To", 7, "skip-forward", nextMarker, false },
            { "playSelection", "Audio", 8, "varn-play-selection", playSelection, false },
            { "playCompare", "Audio", 8, "git-compare", playCompare, false },
            { "record", "Audio", 8, "circle-dot", record, false },
            { "audioSettings", "Audio", 8, "speaker", audioSettings, false },
            { "inspector", "Window", 9, "panel-right", inspector, false },
            { "tileWindows", "Window", 9, "layout-grid", tileWindows, false },
            { "cascadeWindows", "Window", 9, "copy", cascadeWindows, false },
            { "quickInsert", "Plug-Ins", 10, "plug-zap", quickInsert, false },
            { "applyPlugin", "DSP", 10, "plug-2", applyPlugin, false },
            { "pluginManager", "Plug-Ins", 10, "plug", pluginManager, false },
            { "bypassAll", "Plug-Ins", 10, "power", bypassAllInserts, false },
            { "writeAutomation", "Plug-Ins", 10, "pen-line", writeAutomation, false },
            { "process:FAIN", "DSP", 11, "Fade In", 0, true },
            { "process:FAOU", "DSP", 11, "Fade Out", 0, true },
            { "process:NORM", "DSP", 11, "Normalize", 0, true },
            { "process:NRMS", "DSP", 11, "activity", 0, false },
            { "process:LUFS", "DSP", 11, "ear", 0, false },
            { "process:GAIN", "DSP", 11, "Change Gain", 0, true },
            { "process:GAEN", "DSP", 11, "spline", 0, false },
            { "process:PANR", "DSP", 11, "move-horizontal", 0, false },
            { "bounce", "Plug-Ins", 11, "Bounce", bounce, true },
            { "convertToMono", "DSP", 12, "circle", convertToMono, false },
            { "convertToStereo", "DSP", 12, "varn-convert-stereo", convertToStereo, false },
            { "convertSampleRate", "DSP", 12, "timer", convertSampleRate, false },
            { "process:INVT", "DSP", 12, "flip-vertical-2", 0, false },
            { "process:SWAP", "DSP", 12, "arrow-left-right", 0, false },
            { "process:REVS", "DSP", 12, "undo-dot", 0, false },
            { "findPeak", "DSP", 12, "mountain", findPeak, false },
            { "process:RDCO", "DSP", 13, "align-vertical-justify-center", 0, false },
            { "process:DCLP", "DSP", 13, "bandage", 0, false },
            { "repairClick", "DSP", 13, "crosshair", repairClick, false },
            { "repairClicks", "DSP", 13, "sparkles", repairClicks, false },
            { "stripSilence", "DSP", 13, "scissors-line-dashed", stripSilence, false },
            { "fixAllProblems", "DSP", 13, "stethoscope", fixAllProblems, false },
            { "denoise", "DSP", 13, "wand-sparkles", denoiseAI, false },
            { "separateStems", "DSP", 13, "split", separateStems, false },
            { "transcribe", "DSP", 13, "captions", CommandIds::transcribe, false },
            { "voiceoverDucking", "DSP", 13, "mic-vocal", voiceoverDucking, false },
            { "process:EQUA", "DSP", 14, "sliders-vertical", 0, false },
            { "process:COMP", "DSP", 14, "chevrons-down-up", 0, false },
            { "process:VERB", "DSP", 14, "waves", 0, false },
            { "process:PTDR", "DSP", 14, "music-2", 0, false },
            { "loopTuner", "DSP", 14, "repeat-2", loopTuner, false },
            { "process:PETL", "DSP", 14, "varn-perpetual-looper", 0, false },
            { "settings", "Options", 15, "Settings", CommandIds::settings, true },
        };

        // Gives the command id of a row, or 0 when it names a process the registry doesn't have. A
        // process command is firstProcess plus the position in the registry, so it can't be
        // written into the table: if "NORM" were found at index 4, "process:NORM" would become
        // firstProcess + 4.
        int commandOf (AppContext& context, const Row& row)
        {
            if (row.commandId != 0)
                return row.commandId;
            // The text after the prefix; an id without the prefix would give an empty code.
            const auto code = juce::String (row.id).fromFirstOccurrenceOf ("process:", false, false);
            const auto index = context.processRegistry.indexOf (code);
            return index < 0 ? 0 : CommandIds::firstProcess + index;
        }

        /** Keeps the ids of `chosen` that are table rows, in table order. */
        juce::StringArray inTableOrder (AppContext& context, const juce::StringArray& chosen)
        {
            juce::StringArray ids;
            // Walks the table rather than `chosen`, which sorts the result, drops unknown ids and
            // keeps a repeated id from appearing twice.
            for (const auto& item : getToolbarItems (context))
                if (chosen.contains (item.id))
                    ids.add (item.id);
            return ids;
        }
    }

    // Builds the list afresh on each call, so it follows the registry as it is at that moment. The
    // other functions here take their items from it rather than from `rows`, which keeps an
    // unresolved process out of the defaults.
    std::vector<ToolbarItem> getToolbarItems (AppContext& context)
    {
        std::vector<ToolbarItem> items;
        items.reserve (std::size (rows));
        for (const auto& row : rows)
            if (const auto command = commandOf (context, row); command != 0)
                items.push_back ({ row.id, row.menu, row.icon, row.group, command, row.isDefault });
        return items;
    }

    // The chooser page compares its own list with this one, order included, to decide whether the
    // user has customised anything.
    juce::StringArray getDefaultToolbarButtons (AppContext& context)
    {
        juce::StringArray ids;
        for (const auto& item : getToolbarItems (context))
            if (item.isDefault)
                ids.add (item.id);
        return ids;
    }

    // A customised list is returned as stored, without checking its ids against the table or
    // sorting it. An empty one gives the current defaults, so a default added to the table reaches
    // users who never changed their toolbar.
    juce::StringArray getToolbarButtons (AppContext& context)
    {
        const auto& chosen = context.options.toolbarButtons;
        return chosen.isEmpty() ? getDefaultToolbarButtons (context) : chosen;
    }

    juce::StringArray getDefaultRightClickItems (AppContext& context)
    {
        // The order written here doesn't count, as inTableOrder sorts the ids. With all of these
        // processes registered the result is copy, silence, delete, fade in, fade out, normalize,
        // repairClick and process:PTDR.
        return inTableOrder (context, { "copy", "delete", "silence", "process:NORM", "process:FAIN",
                                        "process:FAOU", "process:PTDR", "repairClick" });
    }

    // Tells three stored states apart: an empty list means the defaults, a list containing "-"
    // means a menu with no items, and anything else is the user's own choice, returned as stored.
    juce::StringArray getRightClickItems (AppContext& context)
    {
        const auto& chosen = context.options.rightClickItems;
        if (chosen.isEmpty())
            return getDefaultRightClickItems (context);
        return chosen.contains ("-") ? juce::StringArray() : chosen;
    }

    // Brings defaults that are new to this user onto a customised toolbar. Suppose the toolbar is
    // "open" and "save", and every default but "moveTool" has been offered: "moveTool" is added to
    // both lists, giving "open", "save", "moveTool". If the user then takes it off, it is still in
    // toolbarOffered, so the next call skips it.
    void offerNewToolbarButtons (AppContext& context)
    {
        // Works on a copy, which leaves context.options unchanged for the comparison at the end.
        auto options = context.options;
        const auto defaults = getDefaultToolbarButtons (context);

        // A first run marks every default as offered but the move tool, which came later.
        if (options.toolbarOffered.isEmpty())
        {
            // Treating the defaults as already offered keeps a customised toolbar from being
            // refilled with buttons the user may have taken off.
            options.toolbarOffered = defaults;
            options.toolbarOffered.removeString ("moveTool");
        }

        bool changed = false;
        for (const auto& id : defaults)
        {
            if (options.toolbarOffered.contains (id))
                continue;
            options.toolbarOffered.add (id);
            // An empty list must stay empty: it already shows the new default, and adding one id
            // would turn it into a customised toolbar with that single button.
            if (! options.toolbarButtons.isEmpty() && ! options.toolbarButtons.contains (id))
                options.toolbarButtons.add (id);
            changed = true;
        }

        // A call that finds nothing new doesn't set the options at all.
        if (changed || options.toolbarOffered != context.options.toolbarOffered)
            context.setOptions (options);
    }
}
