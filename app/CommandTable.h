#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn
{
    /** The ids of the program's commands. Saved keyboard shortcuts hold them in hexadecimal,
        so they never change; each target's table of rows gives their names and keys. */
    namespace CommandIds
    {
        enum : int
        {
            monoDocument = 0x10000, stereoDocument, open, closeAll, audioSettings, pluginManager,
            blendingSettings, keyboardShortcuts, ffmpegSettings, about, sendDiagnosticReport,
            checkForUpdates = 0x1000C, checkForUpdatesAtLaunch, quickStart, whatsNew, userGuide,

            close = 0x10100, save, saveAs, saveACopyAs, saveAsProject, batchFileProcessor,
            documentFromSelection, share,

            undo = 0x10200, redo, cut, copy, paste, insert, deleteSelection, silence, insertSilence,
            insertTone, crop, clearClipboard, selectAll, insertionPointAtStart, insertionPointAtEnd,
            selectLoop, deleteAutomationPoints, deleteExceptAudio, pasteMarkersOnly,

            zoomIn = 0x10300, zoomOut, fitSelection, zoomOutAll, loopThisSelection, newMarker, newRegion,
            goToSelectionStart, goToSelectionEnd, goToLoopStart, goToLoopEnd, goToTime, goToStart,
            goToEnd, zoomToSampleStart, zoomToSampleEnd, increaseVerticalZoom, decreaseVerticalZoom,
            markersFromTempo, markersToRegions, nudgeMarkers, renameMarkersAndRegions, nextSection,
            previousSection, extendToNextSection, extendToPreviousSection,

            stopAndGoToStart = 0x10400, stopAndExtendSelection, metersSettings, playCompare, playPause,
            playSelection, record,

            useLoopInPlayback = 0x10500, scrollDuringPlay, showOverview, showTrackHeaders, blending,
            autoLatencyBounce, openDialogAtLaunch, autoSnap, toolbar, transport, inspector,
            nextDocument, previousDocument, showMarkerTimes = 0x1050E, showCursorInfo,
            bestSeparation, transcribeAutomatically, openSurroundSets, loopSelections,
            doubleClickPlays, floatingBars, openInNewWindows, tileWindows, cascadeWindows,

            bounce = 0x10600, firstInsertEditor = 0x10601, firstInsertBypass = 0x10620,
            floatPluginWindows = 0x10630, writeAutomation, bypassAllInserts, quickInsert,
            applyPlugin, saveInsertSet,

            denoiseAI = 0x10700, separateStems, aiSetup, transcribe, removeTranscript, fixPlosives,
            fixSibilance, fixAllProblems,

            newTrack = 0x10800, deleteTrack, convertToMono, convertToStereo, convertSampleRate,
            modifySampleRate, findPeak, mix = 0x10808, crossfadeLoop, loopTuner, perpetualLooper,
            repairClick, repairClicks, stripSilence, threshold, autoDefineTracks, voiceoverDucking,
            addTrackFromFile, combineTracks, guessTempo,

            selectTool = 0x10900, pencilTool, nextTool, moveTool,
            previousMarker = 0x10A00, nextMarker, scrollLeft, scrollRight,
            silenceDamagedAudio = 0x10B00,
            colours = 0x10C00, settings, account,
            previousSelection = 0x10D00, nextSelection, setSelection, nudgeLoopBackward,
            nudgeLoopForward, nudgeLoopBackwardToZero, nudgeLoopForwardToZero,
            replace = 0x10E00,
            customizeToolbar = 0x10F00,
            findSongStructure = 0x11000, reanalyze,
            firstInspectorSection = 0x11100,
            showTranscriptLane = 0x11180, showProblemsLane, showMusicAnalysis, showOverviewMarkers,
            exportRegions = 0x11200,
            newMonoTrack = 0x11280, newStereoTrack,

            firstProcess = 0x20000
        };

        constexpr int numInsertSlots = 8;

        /** The insert slot (0 to 7) of an insert editor or bypass command, else -1. */
        int getInsertEditorSlot (int commandId);
        int getInsertBypassSlot (int commandId);
        /** The Inspector section index of a section command, else -1. */
        int getInspectorSectionIndex (int commandId);
    }

    /** Fills a command's information from its row: the short name translated, the English
        name as description, the category and the default keys. Flags are cleared. */
    void describeCommand (juce::CommandID id, const char* name, const char* keys, const char* category,
                          juce::ApplicationCommandInfo& info);

    /** One command of a command target, as the menus, the key map and `perform` read it. The
        target's table holds one row per command; `State` is what the enabling rules read,
        taken once per query. */
    template <typename Target, typename State>
    struct CommandRow
    {
        juce::CommandID id;
        const char* name;       // English, as saved key maps and the guide's links know it
        const char* keys;       // "Cmd+Shift+N", several separated by ";"; "" for none
        const char* category;
        /** Null: the target's default rule. */
        bool (*enabledWhen) (const Target&, const State&);
        /** Null: a command whose operation does not exist yet, never enabled and silent. */
        void (*perform) (Target&, const State&);
        /** The menu text or tick where it follows the state ("Undo Cut"); or null. */
        void (*follow) (const Target&, const State&, juce::ApplicationCommandInfo&) = nullptr;

        void describe (juce::ApplicationCommandInfo& info) const { describeCommand (id, name, keys, category, info); }
    };

    /** The row of an id in a target's table, or null. */
    template <typename Row>
    const Row* findRow (const std::vector<Row>& rows, juce::CommandID id)
    {
        for (const auto& row : rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }
}
