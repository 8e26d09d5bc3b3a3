#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** The ids of the program's commands. Saved keyboard shortcuts hold them in hexadecimal,
        so they never change. */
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

    /** Fills the information of a command of the table or of a generated range: short name
        translated, description the English name, category, default keys. Any other id (the
        process commands too) leaves the information as it was. */
    void getVarnCommandInfo (int commandId, juce::ApplicationCommandInfo& info);

    /** The 102 commands that a document editor answers, in menu order. */
    const juce::Array<int>& getDocumentCommands();

    /** The commands the application answers: 62 fixed ones, each insert slot's editor and
        bypass, and one per Inspector section. */
    const juce::Array<int>& getApplicationCommands();

    /** Every fixed id of the table (the generated ranges left out), in table order. */
    juce::Array<int> getFixedCommands();
}
