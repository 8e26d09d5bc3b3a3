// The Loop Tuner: the zero-crossing search, the steps, drags, playback and the join.

#include "controls/dialogs/LoopTuner.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "document/Workspace.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        // Builds an edit list over memory: the formula is asked for each sample of each channel,
        // and the filled buffer is moved into a workspace, so a test can describe its audio in one
        // line. The length is narrowed to int because AudioBuffer counts its samples in ints.
        EditList makeAudio (int channels, int64 length, double rate, const std::function<float (int, int64)>& sample)
        {
            juce::AudioBuffer<float> buffer (channels, (int) length);
            for (int c = 0; c < channels; ++c)
                for (int64 i = 0; i < length; ++i)
                    buffer.setSample (c, (int) i, sample (c, i));
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate));
        }

        // A sine of 100 samples a period: rising crossings at every multiple of 100.
        float sine100 (int, int64 i)
        {
            // The phase offset of 1e-3 keeps rounding out of the crossings. Without it sample 200
            // would lie a hair above or below zero; with it sample 199 is about -0.062 and sample
            // 200 about 0.001, so the rise falls on 200 itself.
            return (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / 100.0 + 1e-3);
        }

        // Asks the desktop afresh on each call and holds on to nothing, so a null result doubles
        // as the sign that the dialog has closed, which the tests wait for.
        juce::DialogWindow* findTuner()
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    if (w->getName() == "Loop Tuner" && w->isShowing())
                        return w;
            return nullptr;
        }

        // Searches the direct children only, in their order, and returns the first match, or null.
        // A control nested deeper would not be found.
        juce::Component* findChild (juce::Component& parent, const std::function<bool (juce::Component&)>& match)
        {
            for (auto* child : parent.getChildren())
                if (match (*child))
                    return child;
            return nullptr;
        }

        // A tooltip need only begin with the given words, since it may go on with a hint such as
        // the one about Shift-click. The button's text has to match as a whole, so OK or Cancel
        // cannot hit a longer text.
        juce::Button& button (juce::Component& content, const juce::String& tooltipOrText)
        {
            auto* found = findChild (content, [&] (juce::Component& c)
            {
                auto* b = dynamic_cast<juce::Button*> (&c);
                return b != nullptr && (b->getTooltip().startsWith (tooltipOrText) || b->getButtonText() == tooltipOrText);
            });
            EXPECT_NE (found, nullptr) << tooltipOrText;
            return *dynamic_cast<juce::Button*> (found);
        }

        // Returns the whole text of the first label with this prefix, so the caller compares the
        // number after it too. With no such label the empty text makes the comparison fail with a
        // readable message.
        juce::String label (juce::Component& content, const juce::String& prefix)
        {
            auto* found = findChild (content, [&] (juce::Component& c)
            {
                auto* l = dynamic_cast<juce::Label*> (&c);
                return l != nullptr && l->getText().startsWith (prefix);
            });
            return found != nullptr ? dynamic_cast<juce::Label*> (found)->getText() : juce::String();
        }

        // Both points are relative to the component. The event counts as dragged as soon as its
        // position differs from that of the press, so a plain click passes the same point twice.
        juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> down, juce::ModifierKeys mods)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, at.toFloat(), mods, 0, 0, 0, 0, 0, &c, &c, now, down.toFloat(), now, 1, at != down);
        }

        /** A click as the mouse makes it, with modifiers (Alt-clicks never reach the window
            through openbox). */
        void click (juce::Button& b, juce::ModifierKeys extra = {})
        {
            const auto centre = b.getLocalBounds().getCentre();
            const auto mods = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
            // Button declares its mouse handlers protected while Component has them public, so the
            // calls go through the base class.
            auto& c = static_cast<juce::Component&> (b);
            c.mouseDown (mouseAt (b, centre, centre, mods));
            // The button triggers on the release, and the modifiers given here are the ones its
            // handler sees. The handler has run by the time click returns, so the tests read the
            // labels straight away.
            c.mouseUp (mouseAt (b, centre, centre, extra));
        }

        // Opens the tuner on a document of its own and gathers each range the dialog confirms in
        // results, so a test can tell one confirmation from none or several.
        struct TunerFixture
        {
            TunerFixture (EditList audio, Range loop) : document (std::move (audio), MarkerList())
            {
                prepareDisplay();
                // With samples as the unit the labels show plain sample numbers, which the tests
                // compare as text.
                context.setTimeUnit (TimeUnit::samples);
                showLoopTuner (context, document, loop, [this] (Range r) { results.push_back (r); });
                // The window is awaited through the message loop, for up to five seconds, before
                // its content is taken.
                runMessagesUntil ([] { return findTuner() != nullptr; }, 5000);
                window = findTuner();
                EXPECT_NE (window, nullptr);
                content = window != nullptr ? window->getContentComponent() : nullptr;
            }

            // A test may have closed the dialog already, so it is only dismissed when still found.
            // The transport may still point to the document, which goes with the members right
            // after this body, so playback is stopped and the document taken leave of first.
            ~TunerFixture()
            {
                if (auto* w = findTuner())
                    w->exitModalState (0);
                runMessagesUntil ([] { return findTuner() == nullptr; }, 5000);
                context.transport->stop();
                context.transport->documentClosing (document);
            }

            // Members are built in this order and destroyed in reverse: context refers to what
            // fixture makes, so fixture has to come before it and outlive the document.
            test::InstalledLook look;
            test::ContextFixture fixture;
            AppContext& context = fixture.make();
            Document document;
            std::vector<Range> results;
            juce::DialogWindow* window = nullptr;
            juce::Component* content = nullptr;
        };
    }

    //==============================================================================
    TEST (LoopTuner, FindsTheNearestRisingCrossingWithinASecond)
    {
        const auto audio = makeAudio (1, 1000, 48000.0, sine100);
        const auto silent = EditList::silence (1, 48000.0, 1000);
        // The search hands back the position it was given when it finds nothing, so rows without a
        // crossing expect their own position.
        struct Case { const EditList* list; int64 position; bool forward; int64 expected; };
        // The row for 50 going back shows that sample 0 is no crossing: it is above zero, but no
        // sample comes before it to rise from.
        const Case cases[] = {
            { &audio, 150, true, 200 },   { &audio, 150, false, 100 },
            { &audio, 200, true, 300 },   { &audio, 200, false, 100 },  // strictly after, strictly before
            { &audio, 999, true, 999 },   { &audio, 1000, true, 1000 }, // at the end and one before: nothing to search
            { &audio, 50, false, 50 },    // no crossing before
            { &silent, 500, true, 500 },  { &silent, 500, false, 500 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (findZeroCrossing (*c.list, c.position, c.forward), c.expected) << c.position << (c.forward ? " forward" : " back");

        // A single crossing 1.5 s away is beyond reach.
        const auto far = makeAudio (1, 96000, 48000.0, [] (int, int64 i) { return i < 72000 ? -0.5f : 0.5f; });
        // From 1000 the step at 72000 is 71,000 samples off, about 1.48 s at 48 kHz, so the
        // position stays. From 30000 it is 42,000 samples or 0.875 s, and is found.
        EXPECT_EQ (findZeroCrossing (far, 1000, true), 1000);
        EXPECT_EQ (findZeroCrossing (far, 30000, true), 72000);
    }

    TEST (LoopTuner, StepsDragsAndConfirms)
    {
        // Both ends start halfway between two crossings, so the first step in either direction has
        // a crossing 50 samples away.
        TunerFixture f (makeAudio (2, 48000, 48000.0, sine100), { 10050, 20050 });
        ASSERT_NE (f.content, nullptr);
        auto& content = *f.content;
        // 860 by 440 inside the window, whatever frame it has.
        EXPECT_EQ (content.getWidth(), 860);
        EXPECT_EQ (content.getHeight(), 440);
        EXPECT_EQ (label (content, "End "), "End 20050");
        EXPECT_EQ (label (content, "Start "), "Start 10050");

        click (button (content, "Loop end to the next"));
        EXPECT_EQ (label (content, "End "), "End 20100");
        click (button (content, "Loop start to the previous"));
        EXPECT_EQ (label (content, "Start "), "Start 10000");

        // One sample with a modifier the window managers leave alone (Alt-click moves windows).
        for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                     juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier })
            click (button (content, "Loop start to the next"), modifier);
        // Four steps of one sample from 10000, two with Shift and two with Ctrl. A single plain
        // step would have gone to 10100 instead.
        EXPECT_EQ (label (content, "Start "), "Start 10004");
        EXPECT_TRUE (button (content, "Loop start to the next").getTooltip().contains ("Shift-click"));

        // The arrows, as the window delivers them wherever its keyboard is: the end alone, the
        // start with Ctrl, one sample with Shift.
        auto* peer = f.window->getPeer();
        ASSERT_NE (peer, nullptr);
        // Each row holds the labels expected after its key, and starts from where the row before
        // left the loop, so the order of the rows matters.
        struct Key { int code; int modifiers; const char* end; const char* start; };
        // The rows begin at 10004 and 20100. From 10099 the previous crossing is 10000, not 10100,
        // which lies after it. The four single steps and the last row bring both ends back to
        // 10004 and 20100, from which the drag below is reckoned.
        const Key keys[] = {
            { juce::KeyPress::rightKey, 0, "End 20200", "Start 10004" },
            { juce::KeyPress::leftKey, 0, "End 20100", "Start 10004" },
            { juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, "End 20099", "Start 10004" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, "End 20099", "Start 10100" },
            { juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, "End 20099", "Start 10099" },
            { juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier, "End 20099", "Start 10000" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, "End 20099", "Start 10001" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, "End 20099", "Start 10002" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, "End 20099", "Start 10003" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, "End 20099", "Start 10004" },
            { juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, "End 20100", "Start 10004" },
        };
        for (const auto& k : keys)
        {
            peer->handleKeyPress (juce::KeyPress (k.code, juce::ModifierKeys (k.modifiers), 0));
            // Both labels are checked after each key, so a key that moved the wrong end, or both,
            // would show.
            EXPECT_EQ (label (content, "End "), k.end) << k.code << " " << k.modifiers;
            EXPECT_EQ (label (content, "Start "), k.start) << k.code << " " << k.modifiers;
        }

        // A drag of the end far to the right stops 16 samples after the start.
        const juce::Point<int> from (200, 150);
        // The press at x 200 is left of the join, which is drawn at x 430, and there the drag
        // moves the end.
        content.mouseDown (mouseAt (content, from, from, juce::ModifierKeys::leftButtonModifier));
        content.mouseDrag (mouseAt (content, { 800, 150 }, from, juce::ModifierKeys::leftButtonModifier));
        // 600 pixels to the right take 600 samples off the end, 20100 to 19500: one sample a pixel
        // at the opening zoom, against the direction of the mouse.
        EXPECT_EQ (label (content, "End "), "End 19500");
        content.mouseDrag (mouseAt (content, { 200 + 20000, 150 }, from, juce::ModifierKeys::leftButtonModifier));
        // 20,000 pixels would carry the end far before the start, so it is held at 10004 + 16.
        EXPECT_EQ (label (content, "End "), "End 10020");
        content.mouseUp (mouseAt (content, { 200 + 20000, 150 }, from, {}));

        click (button (content, "OK"));
        // The callback has run once by the time the click on OK returns, with the values of the
        // drag; only the closing of the window has to be waited for.
        EXPECT_EQ (f.results, std::vector<Range> ({ { 10004, 10020 } }));
        runMessagesUntil ([] { return findTuner() == nullptr; }, 5000);
        EXPECT_EQ (findTuner(), nullptr);
    }

    TEST (LoopTuner, CancelCallsNothing)
    {
        TunerFixture f (makeAudio (1, 48000, 48000.0, sine100), { 1000, 2000 });
        ASSERT_NE (f.content, nullptr);
        // The loop is changed first, so the empty results below show that Cancel drops a real
        // edit.
        click (button (*f.content, "Loop end to the next"));
        click (button (*f.content, "Cancel"));
        runMessagesUntil ([] { return findTuner() == nullptr; }, 5000);
        EXPECT_EQ (findTuner(), nullptr);
        EXPECT_TRUE (f.results.empty());
    }

    TEST (LoopTuner, ShowsTheJumpAtTheJoin)
    {
        // The straight line: the samples before the end head for 0.1, which the start holds.
        const auto line = [] (int, int64 k) { return 0.1f + (float) (k - (k < 1500 ? 1000 : 2000)) * 1e-4f; };
        // std::function gives the different lambdas one type, so they fit in a single table.
        struct Case { std::function<float (int, int64)> sample; const char* join; };
        // Silence reads -96.0 dB, the bottom of the scale here. On the line, sample 1999 is 0.0999
        // and sample 1000 is 0.1; their bare difference of 1e-4 would read -80 dB, so the slope
        // before the end is taken into account. The last row jumps by 0.5 in the second channel
        // alone: 20 log10 (0.5) is -6.0 dB, where an average of both channels would give -12.0.
        const Case cases[] = {
            { [] (int, int64) { return 0.0f; }, "Join: -96.0 dB jump   Length 1000" },
            { line, "Join: -96.0 dB jump   Length 1000" },
            { [] (int c, int64 i) { return c == 1 && i == 1000 ? 0.5f : 0.0f; }, "Join: -6.0 dB jump   Length 1000" },
        };
        for (const auto& c : cases)
        {
            TunerFixture f (makeAudio (2, 4000, 48000.0, c.sample), { 1000, 2000 });
            ASSERT_NE (f.content, nullptr);
            EXPECT_EQ (label (*f.content, "Join: "), c.join);
        }
    }

    TEST (LoopTuner, PlaysTheLoopFromShortlyBeforeItsEnd)
    {
        struct Case { Range loop; int64 expectedFirst; };
        // 1.5 s are 72,000 samples at 48 kHz. The short loop has no room for that, so playback
        // begins just inside it; the long one begins at 528000 - 72000 = 456000.
        const Case cases[] = {
            { { 5000, 6000 }, 5001 },                    // 1,000 samples: one after the start
            { { 48000, 48000 * 11 }, 48000 * 11 - 72000 },  // 10 s: 1.5 s before the end
        };
        for (const auto& c : cases)
        {
            TunerFixture f (makeAudio (1, 48000 * 12, 48000.0, sine100), c.loop);
            ASSERT_NE (f.content, nullptr);
            auto& play = button (*f.content, "Play Loop");
            click (play);
            EXPECT_TRUE (play.getToggleState());
            EXPECT_TRUE (f.context.transport->isPlaying());
            EXPECT_EQ (f.context.transport->getDocument(), &f.document);
            // Playback may have moved on between the click and this reading, hence the tolerance
            // of 2,048 samples. The next check rules out a start that is too early.
            EXPECT_NEAR ((double) f.context.transport->getPosition(), (double) c.expectedFirst, 2048.0);
            EXPECT_GE (f.context.transport->getPosition(), c.expectedFirst);
            // The same button stops what it started.
            click (play);
            EXPECT_FALSE (f.context.transport->isPlaying());
        }
    }

    TEST (LoopTuner, Pictures)
    {
        // The two channels differ in height, 0.6 against 0.3, so they can be told apart in the
        // pictures.
        TunerFixture f (makeAudio (2, 48000, 48000.0, [] (int c, int64 i)
        {
            return (c == 0 ? 0.6f : 0.3f) * (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / 37.0);
        }), { 10010, 20030 });
        ASSERT_NE (f.content, nullptr);
        auto& content = *f.content;
        // The content is taken apart from the window, so the pixel positions checked below count
        // from its own corner whatever frame the window has. It is taken before the zoom changes.
        const auto zoom1 = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
        test::savePicture (f.window->createComponentSnapshot (f.window->getLocalBounds(), true, 1.0f), "loop-tuner-zoom1.png");
        for (int i = 0; i < 3; ++i)
            click (button (content, "-"));
        test::savePicture (f.window->createComponentSnapshot (f.window->getLocalBounds(), true, 1.0f), "loop-tuner-zoom8.png");

        EXPECT_TRUE (test::closeTo (zoom1.getPixelAt (30, 300), juce::Colour (0xff0b0c0e)));      // the well
        // The middle of the view between margins of 16 pixels: 16 + (860 - 32) / 2 = 430.
        EXPECT_TRUE (test::closeTo (zoom1.getPixelAt (16 + (content.getWidth() - 32) / 2, 100), juce::Colour (0xffffc94a)));   // the join
    }
}
