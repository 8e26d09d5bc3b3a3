#include "app/AppContext.h"

// The options as the settings file keeps them: every key, its default and its range.

namespace varn
{
    namespace
    {
        juce::StringArray splitItems (const juce::String& text)
        {
            juce::StringArray items;
            items.addTokens (text, ",", {});
            items.removeEmptyStrings();
            return items;
        }

        template <typename Value>
        Value clampTo (Value low, Value high, Value value)
        {
            return juce::jlimit (low, high, value);
        }
    }

    void AppContext::readOptions()
    {
        const auto& p = getSettings();
        auto& o = options;
        const Options defaults;

        const auto boolean = [&p] (const char* key, bool fallback) { return p.getBoolValue (key, fallback); };
        const auto integer = [&p] (const char* key, int fallback) { return p.getIntValue (key, fallback); };
        const auto real = [&p] (const char* key, double fallback) { return p.getDoubleValue (key, fallback); };

        o.blend.enabled = boolean ("blendEnabled", defaults.blend.enabled);
        o.blend.lengthMs = real ("blendMs", defaults.blend.lengthMs);
        o.blend.shape = boolean ("blendEqualPower", false) ? BlendSettings::Shape::equalPower : BlendSettings::Shape::linear;
        o.loopPlayback = boolean ("loopPlayback", defaults.loopPlayback);
        o.loopSelections = boolean ("loopSelections", defaults.loopSelections);
        o.loopWinsOverSelection = boolean ("loopWinsOverSelection", defaults.loopWinsOverSelection);
        o.doubleClickPlays = boolean ("doubleClickPlays", defaults.doubleClickPlays);
        o.insertsOnSave = clampTo (0, 2, integer ("insertsOnSave", defaults.insertsOnSave));
        o.autoSnap = boolean ("autoSnap", defaults.autoSnap);
        o.scrubMs = real ("scrubMs", defaults.scrubMs);
        o.snapMode = (SnapMode) clampTo (0, 4, integer ("snapMode", (int) defaults.snapMode));
        o.scrollDuringPlay = boolean ("scrollDuringPlay", defaults.scrollDuringPlay);
        o.showToolbar = boolean ("showToolbar", defaults.showToolbar);
        o.showTransport = boolean ("showTransport", defaults.showTransport);
        o.showInspector = boolean ("showInspector", defaults.showInspector);
        o.inspectorLayout.order = InspectorLayout::fromString (p.getValue ("inspectorOrder"));
        o.inspectorLayout.hidden = InspectorLayout::fromString (p.getValue ("inspectorHidden"));
        o.inspectorLayout.floating = InspectorLayout::fromString (p.getValue ("inspectorFloating"));

        // Older versions kept collapsed sections instead of the two lane switches.
        const auto collapsed = InspectorLayout::fromString (p.getValue ("inspectorCollapsed"));
        o.showTranscriptLane = boolean ("showTranscriptLane", ! collapsed.contains ("Transcript"));
        o.showProblemsLane = boolean ("showProblemsLane", ! collapsed.contains ("Problems"));

        o.showChords = boolean ("showChords", defaults.showChords);
        o.shareFormat = p.getValue ("shareFormat", defaults.shareFormat);
        o.windowsDrawing = clampTo (0, 2, integer ("windowsDrawing", defaults.windowsDrawing));
        o.floatingBars = boolean ("floatingBars", defaults.floatingBars);
        o.openInNewWindows = boolean ("openInNewWindows", defaults.openInNewWindows);
        o.showOverview = boolean ("showOverview", defaults.showOverview);
        o.overviewShare = (float) real ("overviewShare", defaults.overviewShare);
        o.inspectorWidth = integer ("inspectorWidth", defaults.inspectorWidth);
        o.showOverviewMarkers = boolean ("showOverviewMarkers", defaults.showOverviewMarkers);
        o.showAutomationOnOpen = boolean ("showAutomationOnOpen", defaults.showAutomationOnOpen);
        o.contentColours = p.containsKey ("contentColours") ? ContentColours::fromString (p.getValue ("contentColours"))
                                                            : ContentColours();
        o.showTrackHeaders = boolean ("showTrackHeaders", defaults.showTrackHeaders);
        o.showMarkerTimes = boolean ("showMarkerTimes", defaults.showMarkerTimes);
        o.checkForUpdates = boolean ("checkForUpdates", defaults.checkForUpdates);
        o.openSurroundSets = boolean ("openSurroundSets", defaults.openSurroundSets);
        o.floatingPluginWindows = boolean ("floatingPluginWindows", defaults.floatingPluginWindows);
        o.pluginsByCategory = boolean ("pluginsByCategory", defaults.pluginsByCategory);
        // A first run shares one chain; a file from before the option existed keeps its own.
        o.sharedInserts = boolean ("sharedInserts", firstRun);
        o.toolbarButtons = splitItems (p.getValue ("toolbarButtons"));
        o.toolbarOffered = splitItems (p.getValue ("toolbarOffered"));
        o.rightClickItems = splitItems (p.getValue ("rightClickItems"));
        o.scanInstruments = boolean ("scanInstruments", defaults.scanInstruments);
        o.writeAutomation = false;
        o.tool = 0;
        o.assistantModel = p.getValue ("assistantModel", defaults.assistantModel);
        o.showCursorInfo = boolean ("showCursorInfo", defaults.showCursorInfo);
        o.bestSeparation = boolean ("bestSeparation", defaults.bestSeparation);
        o.transcribeAutomatically = boolean ("transcribeAutomatically", defaults.transcribeAutomatically);
        o.findTempoOnOpen = boolean ("findTempoOnOpen", defaults.findTempoOnOpen);
        o.findSongStructureOnOpen = boolean ("findSongStructureOnOpen", defaults.findSongStructureOnOpen);
        o.sendUsageSummaries = boolean ("sendUsageSummaries", defaults.sendUsageSummaries);
        o.playChordOnClick = boolean ("playChordOnClick", defaults.playChordOnClick);
        o.findChordsOnOpen = boolean ("findChordsOnOpen", defaults.findChordsOnOpen);
        o.copyAudioIntoProjects = boolean ("copyAudioIntoProjects", defaults.copyAudioIntoProjects);
        o.findProblems = boolean ("findProblems", defaults.findProblems);
        o.autoLatencyBounce = boolean ("autoLatencyBounce", defaults.autoLatencyBounce);
        o.openDialogAtLaunch = boolean ("openDialogAtLaunch", defaults.openDialogAtLaunch);
        o.meterPeakHold = clampTo (0, 2, integer ("meterPeakHold", defaults.meterPeakHold));
        o.meterClipHold = clampTo (0, 2, integer ("meterClipHold", defaults.meterClipHold));
        o.meterFloorDb = (float) clampTo (-96.0, -24.0, real ("meterFloorDb", defaults.meterFloorDb));
        o.meterRiseMs = (float) clampTo (0.0, 50.0, real ("meterRiseMs", defaults.meterRiseMs));
        o.meterFallDbPerSecond = (float) clampTo (10.0, 120.0, real ("meterFallDbPerSecond", defaults.meterFallDbPerSecond));
        o.meterAverageMs = (float) clampTo (10.0, 300.0, real ("meterAverageMs", defaults.meterAverageMs));
    }

    void AppContext::writeOptions()
    {
        auto& p = getSettings();
        const auto& o = options;

        p.setValue ("blendEnabled", o.blend.enabled);
        p.setValue ("blendMs", o.blend.lengthMs);
        p.setValue ("blendEqualPower", o.blend.shape == BlendSettings::Shape::equalPower);
        p.setValue ("loopPlayback", o.loopPlayback);
        p.setValue ("loopSelections", o.loopSelections);
        p.setValue ("loopWinsOverSelection", o.loopWinsOverSelection);
        p.setValue ("doubleClickPlays", o.doubleClickPlays);
        p.setValue ("insertsOnSave", o.insertsOnSave);
        p.setValue ("autoSnap", o.autoSnap);
        p.setValue ("scrubMs", o.scrubMs);
        p.setValue ("snapMode", (int) o.snapMode);
        p.setValue ("scrollDuringPlay", o.scrollDuringPlay);
        p.setValue ("showToolbar", o.showToolbar);
        p.setValue ("showTransport", o.showTransport);
        p.setValue ("showInspector", o.showInspector);
        p.setValue ("inspectorOrder", InspectorLayout::toString (o.inspectorLayout.order));
        p.setValue ("inspectorHidden", InspectorLayout::toString (o.inspectorLayout.hidden));
        p.setValue ("inspectorFloating", InspectorLayout::toString (o.inspectorLayout.floating));
        p.setValue ("showTranscriptLane", o.showTranscriptLane);
        p.setValue ("showProblemsLane", o.showProblemsLane);
        p.setValue ("showChords", o.showChords);
        p.setValue ("shareFormat", o.shareFormat);
        p.setValue ("windowsDrawing", o.windowsDrawing);
        p.setValue ("floatingBars", o.floatingBars);
        p.setValue ("openInNewWindows", o.openInNewWindows);
        p.setValue ("showOverview", o.showOverview);
        p.setValue ("overviewShare", (double) o.overviewShare);
        p.setValue ("inspectorWidth", o.inspectorWidth);
        p.setValue ("showOverviewMarkers", o.showOverviewMarkers);
        p.setValue ("showAutomationOnOpen", o.showAutomationOnOpen);
        p.setValue ("contentColours", o.contentColours.toString());
        p.setValue ("showTrackHeaders", o.showTrackHeaders);
        p.setValue ("showMarkerTimes", o.showMarkerTimes);
        p.setValue ("checkForUpdates", o.checkForUpdates);
        p.setValue ("openSurroundSets", o.openSurroundSets);
        p.setValue ("floatingPluginWindows", o.floatingPluginWindows);
        p.setValue ("pluginsByCategory", o.pluginsByCategory);
        p.setValue ("sharedInserts", o.sharedInserts);
        p.setValue ("toolbarButtons", o.toolbarButtons.joinIntoString (","));
        p.setValue ("toolbarOffered", o.toolbarOffered.joinIntoString (","));
        p.setValue ("rightClickItems", o.rightClickItems.joinIntoString (","));
        p.setValue ("scanInstruments", o.scanInstruments);
        p.setValue ("assistantModel", o.assistantModel);
        p.setValue ("showCursorInfo", o.showCursorInfo);
        p.setValue ("bestSeparation", o.bestSeparation);
        p.setValue ("transcribeAutomatically", o.transcribeAutomatically);
        p.setValue ("findTempoOnOpen", o.findTempoOnOpen);
        p.setValue ("findSongStructureOnOpen", o.findSongStructureOnOpen);
        p.setValue ("sendUsageSummaries", o.sendUsageSummaries);
        p.setValue ("playChordOnClick", o.playChordOnClick);
        p.setValue ("findChordsOnOpen", o.findChordsOnOpen);
        p.setValue ("copyAudioIntoProjects", o.copyAudioIntoProjects);
        p.setValue ("findProblems", o.findProblems);
        p.setValue ("autoLatencyBounce", o.autoLatencyBounce);
        p.setValue ("openDialogAtLaunch", o.openDialogAtLaunch);
        p.setValue ("meterPeakHold", o.meterPeakHold);
        p.setValue ("meterClipHold", o.meterClipHold);
        p.setValue ("meterFloorDb", (double) o.meterFloorDb);
        p.setValue ("meterRiseMs", (double) o.meterRiseMs);
        p.setValue ("meterFallDbPerSecond", (double) o.meterFallDbPerSecond);
        p.setValue ("meterAverageMs", (double) o.meterAverageMs);
    }

    void AppContext::setOptions (const Options& newOptions)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const bool wasShared = options.sharedInserts;
        options = newOptions;

        if (options.sharedInserts != wasShared)
            host().sharedInsertsChanged (options.sharedInserts);

        writeOptions();

        auto& p = getSettings();
        p.removeValue ("colourOverviewByContent");
        p.removeValue ("writeAutomation");

        demucs.fineTuned = options.bestSeparation;
        optionsChanged.sendChangeMessage();
    }
}
