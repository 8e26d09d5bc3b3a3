/*
 * Turns a plug-in parameter's moves during playback into steps of the document's history, and
 * checks when such a step is made. Each test attaches a silent document, puts a plug-in into slot
 * 0 of its insert chain, creates the writer and then starts the transport. A move opens a touch in
 * the writer, which gathers points until the gesture ends, the parameter rests for 400 ms or
 * playback loops round; the touch then becomes one step. Stopped playback records nothing, and a
 * change of plug-ins in the chain discards what is open.
 */
#include "controls/plugins/AutomationWriter.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "plugins/InsertChain.h"

#include "app/ContextFixture.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        // The history position is the number of steps in force, so the latest of them sits at
        // position - 1. At position 0 there is none and the name is empty.
        juce::String lastStep (const Document& document)
        {
            const auto& history = document.getHistory();
            const int position = document.getHistoryPosition();
            return position > 0 ? history[(size_t) position - 1].name : juce::String();
        }
    }

    TEST (AutomationWriter, WritesOneStepPerTouchOnlyWhilePlaying)
    {
        test::ContextFixture fixture;
        // Written before make(), so that the setting is there when the context is built.
        fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState());
        auto& context = fixture.make();
        ASSERT_NE (context.transport, nullptr);

        Document document (EditList::silence (2, 48000.0, 48000 * 20), {});
        context.attachDocument (document);
        auto chain = InsertChain::of (document);
        ASSERT_NE (chain, nullptr);
        auto owned = std::make_unique<test::SizedEditorPlugin> (200, 100);
        // The raw pointer is taken before ownership moves into the chain. It stays usable as long
        // as that plug-in remains in slot 0.
        auto* level = owned->level;
        chain->setPlugin (0, std::move (owned));

        AutomationWriter writer (context, document);
        // Switched on while the transport is still stopped, so the check below shows that being
        // stopped is enough to prevent recording.
        context.options.writeAutomation = true;
        const int before = document.getHistoryPosition();

        // Stopped: nothing is recorded.
        level->setValueNotifyingHost (0.1f);
        // The condition is never true, so messages run for the full 500 ms. That is longer than
        // the 400 ms a touch waits, so one opened by mistake would have become a step by now.
        test::runMessagesUntil ([] { return false; }, 500);
        EXPECT_EQ (document.getHistoryPosition(), before);
        EXPECT_TRUE (writer.getTouches().empty());

        context.transport->play (document, { 0, document.getState()->audio.getLength() }, false, 0, {});
        // play() may return before sound runs, so the test waits until the position has really
        // moved.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return context.transport->isPlaying() && context.transport->getPosition() > 0; }, 5000));

        // A gesture held past the 400 ms stays one touch until it ends.
        level->beginChangeGesture();
        level->setValueNotifyingHost (0.3f);
        test::runMessagesUntil ([] { return false; }, 150);
        level->setValueNotifyingHost (0.7f);
        // Twice the 400 ms limit without a change: the open gesture alone keeps the touch from
        // being written.
        test::runMessagesUntil ([] { return false; }, 800);
        EXPECT_EQ (writer.getTouches().size(), 1u);
        EXPECT_EQ (document.getHistoryPosition(), before);
        level->endChangeGesture();
        // No messages run between the end of the gesture and this check, so the step must be made
        // within endChangeGesture() itself.
        EXPECT_EQ (document.getHistoryPosition(), before + 1);
        EXPECT_EQ (lastStep (document), "Write Level Automation");
        const auto* envelope = document.getState()->automation.find (0, insertParam (0, 0));
        ASSERT_NE (envelope, nullptr);
        // At least the two moves, to 0.3 and to 0.7; the exact number is left open.
        EXPECT_GE (envelope->points.size(), 2u);

        // Without a gesture the touch ends 400 ms after its last change.
        level->setValueNotifyingHost (0.2f);
        // Read after the change, so the measured time comes out slightly short; the bound of 390
        // ms leaves room for that.
        const auto changedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return document.getHistoryPosition() == before + 2; }, 3000));
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - changedAt, 390.0);
        EXPECT_EQ (lastStep (document), "Write Level Automation");

        // A change of the slot's plug-in drops an open touch without a step.
        level->beginChangeGesture();
        level->setValueNotifyingHost (0.9f);
        EXPECT_EQ (writer.getTouches().size(), 1u);
        // The new plug-in goes into slot 1 while the open touch belongs to slot 0, so a change
        // elsewhere in the chain is enough to drop it. The parameter itself is still there for the
        // end of the gesture below.
        chain->setPlugin (1, std::make_unique<test::SizedEditorPlugin> (200, 100));
        EXPECT_TRUE (writer.getTouches().empty());
        level->endChangeGesture();
        EXPECT_EQ (document.getHistoryPosition(), before + 2);

        // The transport is playing a document local to this test, so it is stopped before that
        // document is destroyed.
        context.transport->stop();
        context.options.writeAutomation = false;
    }

    TEST (AutomationWriter, ALoopWrapCommitsThePassAndStartsANewTouch)
    {
        test::ContextFixture fixture;
        fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState());
        auto& context = fixture.make();
        ASSERT_NE (context.transport, nullptr);

        Document document (EditList::silence (2, 48000.0, 48000 * 20), {});
        context.attachDocument (document);
        auto chain = InsertChain::of (document);
        ASSERT_NE (chain, nullptr);
        auto owned = std::make_unique<test::SizedEditorPlugin> (200, 100);
        auto* level = owned->level;
        chain->setPlugin (0, std::move (owned));

        AutomationWriter writer (context, document);
        context.options.writeAutomation = true;
        const int before = document.getHistoryPosition();

        // A one-second loop, played round while one gesture is held (long enough that a loaded
        // machine cannot pass the loop start between two calls of the test).
        const juce::Range<juce::int64> loop { 48000, 48000 + 48000 };
        context.transport->play (document, loop, true, loop.getStart(), {});
        // Waits for a position between 51000 and 72000. The lower bound leaves room before the
        // first point for playback to come round to; the upper leaves at least half a second until
        // the loop ends at 96000.
        ASSERT_TRUE (test::runMessagesUntil ([&] { const auto at = context.transport->getPosition();
                                                   return context.transport->isPlaying() && at > loop.getStart() + 3000
                                                              && at < loop.getStart() + 24000; }, 5000));

        level->beginChangeGesture();
        level->setValueNotifyingHost (0.3f);
        ASSERT_EQ (writer.getTouches().size(), 1u);
        ASSERT_EQ (document.getHistoryPosition(), before);
        const auto firstAt = writer.getTouches().front().points.back().position;

        // Moved again once playback has come round to before the first pass's point.
        juce::int64 lowest = firstAt;
        // Within a pass the position only grows, so one below the first point proves a wrap. With
        // a point at 55000, playback runs on to 96000, jumps to 48000 and is then below it. The
        // lowest position is kept because playback may already have moved on when it is reported.
        ASSERT_TRUE (test::runMessagesUntil ([&] { lowest = juce::jmin (lowest, context.transport->getPosition()); return lowest < firstAt; }, 3000));
        const auto touchesBefore = writer.getTouches().size();
        level->setValueNotifyingHost (0.6f);
        EXPECT_EQ (document.getHistoryPosition(), before + 1) << "first point at " << firstAt << ", came round to " << lowest
                                                              << ", now " << context.transport->getPosition()
                                                              << ", touches before the move " << touchesBefore;
        EXPECT_EQ (lastStep (document), "Write Level Automation");
        ASSERT_EQ (writer.getTouches().size(), 1u);
        EXPECT_TRUE (writer.getTouches().front().gesture);   // the new touch still holds the gesture
        // A single point, the move to 0.6: the point of the first pass has gone into the step
        // already written and isn't carried over.
        EXPECT_EQ (writer.getTouches().front().points.size(), 1u);

        level->endChangeGesture();
        EXPECT_EQ (document.getHistoryPosition(), before + 2);
        EXPECT_EQ (lastStep (document), "Write Level Automation");
        EXPECT_TRUE (writer.getTouches().empty());

        context.transport->stop();
        context.options.writeAutomation = false;
    }
}
