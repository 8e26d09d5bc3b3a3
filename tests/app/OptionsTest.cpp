/*
 * Checks how the program's options are read from the settings at start and written back by
 * setOptions(). The fixture writes raw text under the setting keys before make(), and the tests
 * then look at the options the context built from it. For the way back they call setOptions(),
 * read the keys from the settings, and start a second context to see that the values return.
 * setOptions() also tells the hosts about shared inserts and sends a change message to listeners.
 */
#include "ContextFixture.h"
#include "TestHost.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Change messages arrive later, on the message loop, and several sent before it runs are
        // merged into one callback. The count is therefore of deliveries.
        struct Counter final : juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
            int messages = 0;
        };
    }

    TEST (Options, FirstRunGivesTheDefaultsAndSharedInserts)
    {
        test::ContextFixture fixture;
        const auto& o = fixture.make().options;
        const AppContext::Options defaults;

        EXPECT_TRUE (o.sharedInserts);
        // Comparing with a default-built Options shows that reading adds nothing of its own; the
        // literal values below pin what those defaults are.
        EXPECT_EQ (o.blend, defaults.blend);
        EXPECT_TRUE (o.blend.enabled);
        EXPECT_EQ (o.blend.lengthMs, 100.0);
        EXPECT_EQ (o.insertsOnSave, 0);
        EXPECT_TRUE (o.autoSnap);
        EXPECT_EQ (o.scrubMs, 50.0);
        EXPECT_EQ (o.snapMode, SnapMode::zeroCrossings);
        EXPECT_TRUE (o.showTranscriptLane);
        EXPECT_TRUE (o.showProblemsLane);
        EXPECT_EQ (o.shareFormat, "AAC");
        EXPECT_EQ (o.overviewShare, 0.25f);
        EXPECT_EQ (o.inspectorWidth, 290);
        EXPECT_EQ (o.inspectorLayout, InspectorLayout());
        EXPECT_EQ (o.contentColours.toString(), ContentColours().toString());
        EXPECT_TRUE (o.toolbarButtons.isEmpty());
        EXPECT_TRUE (o.bestSeparation);
        EXPECT_FALSE (o.sendUsageSummaries);
        EXPECT_EQ (o.meterPeakHold, 1);
        EXPECT_EQ (o.meterFloorDb, -96.0f);
        EXPECT_EQ (o.meterRiseMs, 1.0f);
        EXPECT_EQ (o.meterFallDbPerSecond, 60.0f);
        EXPECT_EQ (o.meterAverageMs, 100.0f);
        EXPECT_TRUE (fixture.context->demucs.fineTuned);
    }

    TEST (Options, AnEarlierFileWithoutTheKeyKeepsInsertsApart)
    {
        test::ContextFixture fixture;
        // Any stored key will do: it makes this a settings file from an earlier run. There a
        // missing sharedInserts reads as false, whereas a first run without a file gets true.
        fixture.writeSettings ("loopPlayback", "1");
        const auto& o = fixture.make().options;
        EXPECT_FALSE (o.sharedInserts);
        EXPECT_TRUE (o.loopPlayback);
    }

    TEST (Options, StoredValuesAreReadWithinTheirRanges)
    {
        // `read` turns each option into a double, so one table covers whole numbers, floats and
        // the snap mode.
        struct Case { const char* key; const char* stored; std::function<double (const AppContext::Options&)> read; double expected; };
        // A value outside a limited range moves to the nearest end: -200 dB becomes -96 and a rise
        // of 80 ms becomes 50. From scrubMs on, the rows have no such limits and the stored number
        // is used as it is.
        const Case cases[] = {
            { "meterFloorDb", "-200", [] (auto& o) { return o.meterFloorDb; }, -96 },
            { "meterRiseMs", "80", [] (auto& o) { return o.meterRiseMs; }, 50 },
            { "meterAverageMs", "5", [] (auto& o) { return o.meterAverageMs; }, 10 },
            { "meterFallDbPerSecond", "500", [] (auto& o) { return o.meterFallDbPerSecond; }, 120 },
            { "snapMode", "9", [] (auto& o) { return (double) (int) o.snapMode; }, 4 },
            { "insertsOnSave", "-1", [] (auto& o) { return o.insertsOnSave; }, 0 },
            { "meterClipHold", "7", [] (auto& o) { return o.meterClipHold; }, 2 },
            { "windowsDrawing", "3", [] (auto& o) { return o.windowsDrawing; }, 2 },
            { "meterPeakHold", "many", [] (auto& o) { return o.meterPeakHold; }, 0 },   // not a number reads 0
            { "scrubMs", "5000", [] (auto& o) { return o.scrubMs; }, 5000 },            // not clamped
            { "inspectorWidth", "-4", [] (auto& o) { return o.inspectorWidth; }, -4 },
            { "overviewShare", "2.5", [] (auto& o) { return o.overviewShare; }, 2.5 },
            { "blendMs", "0.5", [] (auto& o) { return o.blend.lengthMs; }, 0.5 },
        };

        test::ContextFixture fixture;
        // All the cases go into one file, so each key may appear only once in the table; a second
        // entry would replace the first.
        juce::StringPairArray values;
        for (const auto& c : cases)
            values.set (c.key, c.stored);
        fixture.writeSettings (values);
        const auto& options = fixture.make().options;

        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ (c.read (options), c.expected) << c.key << " = " << c.stored;
    }

    TEST (Options, ListsAndOldKeysAreRead)
    {
        test::ContextFixture fixture;
        juce::StringPairArray values;
        // Empty pieces between the commas are dropped, which leaves two buttons.
        values.set ("toolbarButtons", ",a,,b,");
        // This older key still decides about a lane when the newer one is missing: Transcript is
        // listed, so its lane is off, while Problems is not and stays on.
        values.set ("inspectorCollapsed", "Signal|Transcript");
        // The blank entry is dropped. `order` holds just what was stored; sections missing from it
        // are not filled in here.
        values.set ("inspectorOrder", "File| |Signal");
        values.set ("blendEqualPower", "1");
        fixture.writeSettings (values);
        const auto& o = fixture.make().options;

        EXPECT_EQ (o.toolbarButtons, juce::StringArray ({ "a", "b" }));
        EXPECT_FALSE (o.showTranscriptLane);
        EXPECT_TRUE (o.showProblemsLane);
        EXPECT_EQ (o.inspectorLayout.order, juce::StringArray ({ "File", "Signal" }));
        EXPECT_EQ (o.blend.shape, BlendSettings::Shape::equalPower);
    }

    TEST (Options, SetOptionsWritesEveryKeyRemovesOldOnesAndNotifiesOnce)
    {
        test::ContextFixture fixture;
        juce::StringPairArray values;
        values.set ("colourOverviewByContent", "1");
        values.set ("writeAutomation", "1");
        values.set ("inspectorCollapsed", "Transcript");
        fixture.writeSettings (values);
        auto& context = fixture.make();
        // The stored "1" is not taken over: the option stays off, and the key goes with the next
        // write.
        EXPECT_FALSE (context.options.writeAutomation);

        Counter counter;
        context.optionsChanged.addChangeListener (&counter);
        std::vector<bool> sharedCalls;
        auto host = std::make_unique<test::TestHost> (context);
        // Called from within setOptions(), so the size can be checked below without running the
        // message loop.
        host->onSharedInsertsChanged = [&] (bool shared) { sharedCalls.push_back (shared); };

        // Nothing changed: still every key, and one message.
        context.setOptions (context.options);
        test::runMessagesUntil ([&] { return counter.messages > 0; }, 1000);
        EXPECT_EQ (counter.messages, 1);
        EXPECT_TRUE (sharedCalls.empty());
        auto& file = context.getSettings();
        EXPECT_FALSE (file.containsKey ("colourOverviewByContent"));
        EXPECT_FALSE (file.containsKey ("writeAutomation"));
        EXPECT_TRUE (file.containsKey ("inspectorCollapsed")); // only ever read
        // The fallback is true, so a missing key would fail here. Passing shows that false was
        // really written.
        EXPECT_FALSE (file.getBoolValue ("blendEqualPower", true));
        EXPECT_EQ (file.getValue ("meterFloorDb"), "-96.0");

        // Works on a copy, since setOptions() can only see that sharedInserts changed while the
        // context still holds the old value.
        auto changed = context.options;
        changed.sharedInserts = ! changed.sharedInserts;
        changed.toolbarButtons = { "play", "stop" };
        changed.bestSeparation = false;
        changed.inspectorLayout.setShown ("Video", false);
        context.setOptions (changed);
        ASSERT_EQ (sharedCalls.size(), 1u);
        EXPECT_EQ (sharedCalls[0], changed.sharedInserts);
        EXPECT_EQ (file.getValue ("toolbarButtons"), "play,stop");
        EXPECT_EQ (file.getValue ("inspectorHidden"), "Video");
        // bestSeparation is passed on to the separation model at once, without a restart.
        EXPECT_FALSE (context.demucs.fineTuned);
        context.optionsChanged.removeChangeListener (&counter);
        // The host was built on this context, so it has to go before the context is reset.
        host.reset();

        // What was written reads back the same in the next run.
        fixture.context.reset();
        // `context` and `file` refer to the run that has just ended and can't be used any more.
        // `changed` is a copy and still holds what was written.
        const auto& reread = fixture.make().options;
        EXPECT_EQ (reread.sharedInserts, changed.sharedInserts);
        EXPECT_EQ (reread.toolbarButtons, changed.toolbarButtons);
        EXPECT_EQ (reread.inspectorLayout, changed.inspectorLayout);
        EXPECT_FALSE (reread.showTranscriptLane); // written from the old key's reading
        EXPECT_FALSE (reread.bestSeparation);
    }
}
