/*
 * Moves the options between the Options struct in memory and the settings. readOptions fills the
 * struct from stored keys, mostly falling back to a default-constructed Options, and writeOptions
 * stores the values under the same keys. A change comes in through setOptions, which replaces the
 * struct, tells the host if insert sharing flipped, writes the settings and then notifies
 * listeners. Plain yes/no options go through one table that both directions walk. The other
 * options are spelled out in both functions, so their keys and conversions have to be kept in step
 * by hand.
 */
#include "app/AppContext.h"

// The options as the settings file keeps them: every key, its default and its range.

namespace varn
{
    namespace
    {
        // Blank items are dropped, so "a,,b" gives a and b, and empty text gives an empty list
        // instead of one blank item. The text was joined with bare commas, so an item must not
        // contain a comma itself or it comes back as two.
        juce::StringArray splitItems (const juce::String& text)
        {
            juce::StringArray items;
            items.addTokens (text, ",", {});
            items.removeEmptyStrings();
            return items;
        }

        /** The yes/no options kept under their own names, with the defaults of Options. */
        constexpr std::pair<const char*, bool AppContext::Options::*> plainSwitches[] = {
            { "loopPlayback", &AppContext::Options::loopPlayback },
            { "loopSelections", &AppContext::Options::loopSelections },
            { "loopWinsOverSelection", &AppContext::Options::loopWinsOverSelection },
            { "doubleClickPlays", &AppContext::Options::doubleClickPlays },
            { "autoSnap", &AppContext::Options::autoSnap },
            { "scrollDuringPlay", &AppContext::Options::scrollDuringPlay },
            { "showToolbar", &AppContext::Options::showToolbar },
            { "showTransport", &AppContext::Options::showTransport },
            { "showInspector", &AppContext::Options::showInspector },
            { "showChords", &AppContext::Options::showChords },
            { "floatingBars", &AppContext::Options::floatingBars },
            { "openInNewWindows", &AppContext::Options::openInNewWindows },
            { "showOverview", &AppContext::Options::showOverview },
            { "showOverviewMarkers", &AppContext::Options::showOverviewMarkers },
            { "showAutomationOnOpen", &AppContext::Options::showAutomationOnOpen },
            { "showTrackHeaders", &AppContext::Options::showTrackHeaders },
            { "showMarkerTimes", &AppContext::Options::showMarkerTimes },
            { "checkForUpdates", &AppContext::Options::checkForUpdates },
            { "openSurroundSets", &AppContext::Options::openSurroundSets },
            { "floatingPluginWindows", &AppContext::Options::floatingPluginWindows },
            { "pluginsByCategory", &AppContext::Options::pluginsByCategory },
            { "scanInstruments", &AppContext::Options::scanInstruments },
            { "showCursorInfo", &AppContext::Options::showCursorInfo },
            { "bestSeparation", &AppContext::Options::bestSeparation },
            { "transcribeAutomatically", &AppContext::Options::transcribeAutomatically },
            { "findTempoOnOpen", &AppContext::Options::findTempoOnOpen },
            { "findSongStructureOnOpen", &AppContext::Options::findSongStructureOnOpen },
            { "sendUsageSummaries", &AppContext::Options::sendUsageSummaries },
            { "playChordOnClick", &AppContext::Options::playChordOnClick },
            { "findChordsOnOpen", &AppContext::Options::findChordsOnOpen },
            { "copyAudioIntoProjects", &AppContext::Options::copyAudioIntoProjects },
            { "findProblems", &AppContext::Options::findProblems },
            { "autoLatencyBounce", &AppContext::Options::autoLatencyBounce },
            { "openDialogAtLaunch", &AppContext::Options::openDialogAtLaunch },
        };

        // The bounds come first and the value last, and all three must have the same type for the
        // template to match. clampTo (0, 2, 7) gives 2.
        template <typename Value>
        Value clampTo (Value low, Value high, Value value)
        {
            return juce::jlimit (low, high, value);
        }
    }

    // Assigns straight into the live options without writing anything back or notifying listeners.
    // `firstRun` must already be settled, because it is the fallback for `sharedInserts`.
    void AppContext::readOptions()
    {
        const auto& p = getSettings();
        auto& o = options;
        // Freshly constructed, so that a missing key falls back to the built-in value and not to
        // whatever `options` holds at the moment.
        const Options defaults;

        const auto boolean = [&p] (const char* key, bool fallback) { return p.getBoolValue (key, fallback); };
        const auto integer = [&p] (const char* key, int fallback) { return p.getIntValue (key, fallback); };
        const auto real = [&p] (const char* key, double fallback) { return p.getDoubleValue (key, fallback); };

        // Each row pairs a key with a pointer to its member, so a new plain switch needs a field
        // and a table row, and no change to either loop.
        for (const auto& [key, member] : plainSwitches)
            o.*member = boolean (key, defaults.*member);

        o.blend.enabled = boolean ("blendEnabled", defaults.blend.enabled);
        o.blend.lengthMs = real ("blendMs", defaults.blend.lengthMs);
        // The shape is kept as a yes/no value. A missing key means linear here, whatever shape a
        // default Options has.
        o.blend.shape = boolean ("blendEqualPower", false) ? BlendSettings::Shape::equalPower : BlendSettings::Shape::linear;
        o.insertsOnSave = clampTo (0, 2, integer ("insertsOnSave", defaults.insertsOnSave));
        o.scrubMs = real ("scrubMs", defaults.scrubMs);
        // Clamped before the cast, so a stored 7 becomes mode 4 and not an enumerator that does
        // not exist. The upper bound has to grow with the enum: a mode numbered 5 would be saved
        // as 5 but read back as 4.
        o.snapMode = (SnapMode) clampTo (0, 4, integer ("snapMode", (int) defaults.snapMode));
        // The three lists are taken as stored, and a missing key gives an empty list. Unknown,
        // repeated or absent sections in the order are sorted out later by
        // InspectorLayout::getOrder.
        o.inspectorLayout.order = InspectorLayout::fromString (p.getValue ("inspectorOrder"));
        o.inspectorLayout.hidden = InspectorLayout::fromString (p.getValue ("inspectorHidden"));
        o.inspectorLayout.floating = InspectorLayout::fromString (p.getValue ("inspectorFloating"));

        // Older versions kept collapsed sections instead of the two lane switches.
        const auto collapsed = InspectorLayout::fromString (p.getValue ("inspectorCollapsed"));
        // The collapsed list is only the fallback, and a stored switch wins over it. With no
        // switches stored and a list of "Transcript|File", the transcript lane is off and the
        // problems lane on. writeOptions stores both switches, so the list no longer counts after
        // the first write.
        o.showTranscriptLane = boolean ("showTranscriptLane", ! collapsed.contains ("Transcript"));
        o.showProblemsLane = boolean ("showProblemsLane", ! collapsed.contains ("Problems"));

        o.shareFormat = p.getValue ("shareFormat", defaults.shareFormat);
        o.windowsDrawing = clampTo (0, 2, integer ("windowsDrawing", defaults.windowsDrawing));
        o.overviewShare = (float) real ("overviewShare", defaults.overviewShare);
        o.inspectorWidth = integer ("inspectorWidth", defaults.inspectorWidth);
        // Asking for the key first keeps a missing entry apart from a stored empty one: only the
        // missing one gets default-constructed colours without going through the parser.
        o.contentColours = p.containsKey ("contentColours") ? ContentColours::fromString (p.getValue ("contentColours"))
                                                            : ContentColours();
        // A first run shares one chain; a file from before the option existed keeps its own.
        o.sharedInserts = boolean ("sharedInserts", firstRun);
        // These three lists have no fallback from `defaults`; a missing key leaves the list empty.
        o.toolbarButtons = splitItems (p.getValue ("toolbarButtons"));
        o.toolbarOffered = splitItems (p.getValue ("toolbarOffered"));
        o.rightClickItems = splitItems (p.getValue ("rightClickItems"));
        // Neither of these two is restored from the settings: reading the options always starts
        // with automation writing off and tool 0.
        o.writeAutomation = false;
        o.tool = 0;
        o.assistantModel = p.getValue ("assistantModel", defaults.assistantModel);
        o.meterPeakHold = clampTo (0, 2, integer ("meterPeakHold", defaults.meterPeakHold));
        o.meterClipHold = clampTo (0, 2, integer ("meterClipHold", defaults.meterClipHold));
        // The limits are doubles because the stored value is read as a double, and it is narrowed
        // to float only after clamping. A stored -120 becomes -96, and 0 becomes -24.
        o.meterFloorDb = (float) clampTo (-96.0, -24.0, real ("meterFloorDb", defaults.meterFloorDb));
        o.meterRiseMs = (float) clampTo (0.0, 50.0, real ("meterRiseMs", defaults.meterRiseMs));
        o.meterFallDbPerSecond = (float) clampTo (10.0, 120.0, real ("meterFallDbPerSecond", defaults.meterFallDbPerSecond));
        o.meterAverageMs = (float) clampTo (10.0, 300.0, real ("meterAverageMs", defaults.meterAverageMs));
    }

    // The counterpart of readOptions. A key spelled differently in the two would make that option
    // fall back to its default on the next read. Values go out as they are held, since the limits
    // are applied on reading.
    void AppContext::writeOptions()
    {
        auto& p = getSettings();
        const auto& o = options;

        for (const auto& [key, member] : plainSwitches)
            p.setValue (key, o.*member);

        p.setValue ("blendEnabled", o.blend.enabled);
        p.setValue ("blendMs", o.blend.lengthMs);
        // Only equal power is told apart, so any other shape is read back as linear.
        p.setValue ("blendEqualPower", o.blend.shape == BlendSettings::Shape::equalPower);
        p.setValue ("insertsOnSave", o.insertsOnSave);
        p.setValue ("scrubMs", o.scrubMs);
        p.setValue ("snapMode", (int) o.snapMode);
        // The lists are stored as held, not as getOrder would complete them, so a partial order
        // stays partial in the settings.
        p.setValue ("inspectorOrder", InspectorLayout::toString (o.inspectorLayout.order));
        p.setValue ("inspectorHidden", InspectorLayout::toString (o.inspectorLayout.hidden));
        p.setValue ("inspectorFloating", InspectorLayout::toString (o.inspectorLayout.floating));
        p.setValue ("showTranscriptLane", o.showTranscriptLane);
        p.setValue ("showProblemsLane", o.showProblemsLane);
        p.setValue ("shareFormat", o.shareFormat);
        p.setValue ("windowsDrawing", o.windowsDrawing);
        p.setValue ("overviewShare", (double) o.overviewShare);
        p.setValue ("inspectorWidth", o.inspectorWidth);
        p.setValue ("contentColours", o.contentColours.toString());
        p.setValue ("sharedInserts", o.sharedInserts);
        // The comma must match the separator splitItems cuts at.
        p.setValue ("toolbarButtons", o.toolbarButtons.joinIntoString (","));
        p.setValue ("toolbarOffered", o.toolbarOffered.joinIntoString (","));
        p.setValue ("rightClickItems", o.rightClickItems.joinIntoString (","));
        p.setValue ("assistantModel", o.assistantModel);
        p.setValue ("meterPeakHold", o.meterPeakHold);
        p.setValue ("meterClipHold", o.meterClipHold);
        p.setValue ("meterFloorDb", (double) o.meterFloorDb);
        p.setValue ("meterRiseMs", (double) o.meterRiseMs);
        p.setValue ("meterFallDbPerSecond", (double) o.meterFallDbPerSecond);
        p.setValue ("meterAverageMs", (double) o.meterAverageMs);
    }

    // The one call here that changes, stores and announces the options together. The old
    // `sharedInserts` has to be taken before the assignment, or the flip could not be seen.
    void AppContext::setOptions (const Options& newOptions)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const bool wasShared = options.sharedInserts;
        // Replaced before the host is told, so anything the host reads from `options` during that
        // call is already new.
        options = newOptions;

        // Only a real flip is passed on; setting the same value again does not reach the host.
        if (options.sharedInserts != wasShared)
            host().sharedInsertsChanged (options.sharedInserts);

        writeOptions();

        // writeOptions does not store these two keys, so a leftover entry would otherwise stay in
        // the settings for good.
        auto& p = getSettings();
        p.removeValue ("colourOverviewByContent");
        p.removeValue ("writeAutomation");

        // The separator keeps its own copy of this switch, which is brought up to date before
        // listeners are notified.
        demucs.fineTuned = options.bestSeparation;
        // JUCE delivers change messages asynchronously, so listeners run after this method has
        // returned, and several changes in a row may reach them as one.
        optionsChanged.sendChangeMessage();
    }
}
