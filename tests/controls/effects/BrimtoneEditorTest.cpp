// The six-band EQ's editor: its picture, and the graph under a synthetic mouse.
#include "EditorTestSupport.h"

#include "controls/effects/BrimtoneEditor.h"
#include "controls/effects/BuiltInEditors.h"

namespace varn
{
    namespace
    {
        // Runs the equalizer's editor without a message loop: synthetic mouse events go straight
        // to the graph's handlers, and timer callbacks are called by hand where a test needs them.
        // Most results are read back from the effect's settings or parameters, so a test covers
        // the way from pixel to parameter. A press has to come before a drag or release, because
        // it stores the down position that both of them pass on. Bands count from zero here, while
        // parameter ids count from one, so band 2 is "b3Gain".
        struct BrimtoneEditorTest : ::testing::Test
        {
            BrimtoneEditorTest()
            {
                // The cast gives null when the factory returns another editor type; graph()
                // dereferences the result, so a null editor must be caught before it is used.
                editor = std::unique_ptr<BrimtoneEditor> (dynamic_cast<BrimtoneEditor*> (createBuiltInEditor (eq).release()));
            }

            BrimtoneGraph& graph()   { return editor->graph; }
            // Worked out from the settings at the time of the call; a point kept from before a
            // drag does not follow the band.
            juce::Point<float> pointOf (int band)   { return graph().getPoint (eq.getSettings(), band); }
            double q (int band)      { return eq.getSettings().bands[(size_t) band].q; }

            void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
            {
                graph().mouseDown (test::mouseAt (graph(), at, mods));
                downAt = at;
            }
            void drag (juce::Point<float> to, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
            {
                graph().mouseDrag (test::mouseAt (graph(), to, mods, 1, downAt));
            }
            void release (juce::Point<float> at)   { graph().mouseUp (test::mouseAt (graph(), at, {}, 1, downAt)); }

            test::InstalledLook look;
            // Declared before the editor, so the effect is destroyed after the editor that refers
            // to it.
            BrimtonePlugin eq;
            std::unique_ptr<BrimtoneEditor> editor;
            juce::Point<float> downAt;
        };

        // The left button stays in the flags because a ctrl-drag is still a drag with that button
        // held.
        const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    }

    TEST_F (BrimtoneEditorTest, PictureAtItsSize)
    {
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 984);
        EXPECT_EQ (editor->getHeight(), 610);
        eq.set ("b2Gain", 6.0f);
        eq.set ("b4Shape", 2.0f);
        eq.set ("b4Gain", -4.5f);
        eq.set ("b6Bypass", 1.0f);
        // Two sines, near 382 Hz and 9.9 kHz at 48 kHz, give the spectrum something low and high.
        // The audio has to run before the two timer callbacks that pick it up.
        test::play (eq, [] (int t) { return 0.3f * std::sin (0.05f * (float) t) + 0.05f * std::sin (1.3f * (float) t); });
        editor->timerCallback();
        // The graph has a timer callback of its own; the editor's callback is a separate call.
        graph().timerCallback();
        EXPECT_TRUE (graph().hasSpectrum);

        const auto image = test::snapshot (*editor);
        test::savePicture (image, "editor-brimtone-6.png");
        EXPECT_TRUE (test::closeTo (image.getPixelAt (1, 1), VarnLookAndFeel::window));
        const auto strip = editor->columnAreas[0];
        EXPECT_TRUE (test::closeTo (image.getPixelAt (strip.getCentreX(), strip.getY() + 1), juce::Colour (0xFFB07CFF)))
            << image.getPixelAt (strip.getCentreX(), strip.getY() + 1).toDisplayString (true);
        const auto meter = editor->inputMeter.getBounds();
        // The signal peaks at no more than 0.35, about -9 dB, so the bar does not reach this spot
        // near the top and the empty field shows.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (meter.getCentreX(), meter.getY() + 10), VarnLookAndFeel::field));
        EXPECT_NE (editor->inputFader, nullptr);
        EXPECT_EQ (editor->columns[5]->frequency.getAlpha(), 0.4f) << "a bypassed band's controls are dimmed";
        EXPECT_EQ (editor->columns[5]->power.getAlpha(), 1.0f);
    }

    TEST_F (BrimtoneEditorTest, TheMetersReadTrueAgainstTheFadersMarksBesideThem)
    {
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (editor->inputFader, nullptr);
        // A sine peaking at -1 dBFS: the input meter's bar ends where the fader beside it marks -1 dB.
        const auto peak = juce::Decibels::decibelsToGain (-1.0f);
        // At 0.05 radians per sample some sample falls within 0.025 radians of a crest, so the
        // sampled peak is less than 0.01 dB below the true one.
        test::play (eq, [peak] (int t) { return peak * std::sin (0.05f * (float) t); });
        editor->timerCallback();
        const auto& meter = editor->inputMeter;
        EXPECT_NEAR (meter.levelDb, -1.0f, 0.1f);

        // The meter is linear in dB: 0 is the bottom of its scale, 1 the top, and a level halfway
        // between gives 0.5.
        const auto share = (meter.levelDb - meter.scaleBottom) / (meter.scaleTop - meter.scaleBottom);
        // Y grows downwards, so the bar's top is its share of the height subtracted from the
        // bottom edge.
        const auto barTop = (double) meter.getBottom() - share * meter.getHeight();
        const auto& fader = *editor->inputFader;
        // The slider's position is relative to the fader itself; adding its Y makes it comparable
        // with the meter's bounds.
        const auto markOfLevel = fader.getY() + fader.getPositionOfValue (-1.0);
        EXPECT_NEAR (barTop, markOfLevel, 2.0) << "scale " << meter.scaleBottom << " .. " << meter.scaleTop;
    }

    TEST_F (BrimtoneEditorTest, CtrlDragChangesQWithinTheShapesRange)
    {
        const auto p = pointOf (2);
        press (p);
        // A ctrl-drag without movement, so that the press and the start of the Q change share one
        // point and the distances below count from it.
        drag (p, ctrl);
        drag (p.translated (0.0f, -60.0f), ctrl);
        EXPECT_NEAR (q (2), 4.0, 0.01) << "up 60 px doubles Q";
        // Doubling per 60 px would give ten doublings here, from 2 to 2048, so the upper limit has
        // to hold.
        drag (p.translated (0.0f, -600.0f), ctrl);
        EXPECT_NEAR (q (2), 30.0, 0.01) << "a bell stops at 30";
        release (p);
    }

    TEST_F (BrimtoneEditorTest, DragSnapsToZeroAndMakesOneGesturePerParameter)
    {
        test::GestureCounter counter (eq);
        const auto p = pointOf (2);
        const float middle = graph().gainToY (0.0);
        press (p);
        drag (p.translated (15.0f, -30.0f));
        EXPECT_GT (eq.get ("b3Gain"), 1.0f);
        // Smaller Y is higher: 3.5 px above the line would be a small positive gain without the
        // snap, and the 6 px below shows that such a gain is still reachable.
        drag ({ p.x + 20.0f, middle - 3.5f });
        EXPECT_EQ (eq.get ("b3Gain"), 0.0f) << "within 4 px of the 0 dB line";
        drag ({ p.x + 20.0f, middle - 6.0f });
        EXPECT_GT (eq.get ("b3Gain"), 0.0f);
        // The height stays on the 0 dB line while X goes far outside the graph, so the frequency
        // limit is tested alone.
        drag ({ -500.0f, middle });
        EXPECT_NEAR (eq.get ("b3Freq"), 20.0f, 0.01f) << "beyond the left edge stops at 20 Hz";
        release (p);

        // Read after the release, since an open gesture would count as -1. Shape and Q get their
        // gesture too, although this drag moves neither of them.
        for (const auto* suffix : { "Freq", "Gain", "Shape", "Q" })
            EXPECT_EQ (counter.pairsOn (eq, band (2, suffix)), 1) << suffix;
        EXPECT_EQ (counter.total(), 4);
    }

    TEST_F (BrimtoneEditorTest, ClickingAnOffBandTurnsItIntoABellAndDragsIt)
    {
        eq.set ("b4Shape", 0.0f);
        // Taken after the shape is set to Off, because the point's height depends on the shape.
        const auto p = pointOf (3);
        EXPECT_FLOAT_EQ (p.y, graph().gainToY (0.0)) << "an Off point sits on the 0 dB line";
        press (p);
        // The shape changes on the press itself, before any movement.
        EXPECT_EQ (eq.getSettings().bands[3].shape, Brimtone::Shape::bell);
        EXPECT_EQ (graph().dragBand, 3);
        EXPECT_EQ (graph().selectedBand, 3);
        drag (p.translated (0.0f, -40.0f));
        EXPECT_GT (eq.get ("b4Gain"), 0.0f);
        release (p);
    }

    TEST_F (BrimtoneEditorTest, RightClickOpensTheMenuAndStartsNoDrag)
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "the shape menu is a window of its own and needs a display";
        test::GestureCounter counter (eq);
        press (pointOf (1), juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (graph().dragBand, -1);
        EXPECT_EQ (graph().gesture, nullptr);
        EXPECT_EQ (graph().selectedBand, 1);
        // Returns true when a menu was open, so this line both proves that the menu appeared and
        // closes it for the tests that follow.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), true);
        EXPECT_EQ (counter.total(), 0);
    }

    TEST_F (BrimtoneEditorTest, ShapesKeepOrResetQ)
    {
        eq.set ("b1Q", 5.0f);
        graph().chooseShape (0, (int) Brimtone::Shape::lowShelf);
        // 5 lies outside the shelf's range, so Q falls back to 0.9 instead of stopping at the
        // nearest limit.
        EXPECT_NEAR (q (0), 0.9, 1e-6);
        graph().chooseShape (0, (int) Brimtone::Shape::bell);
        EXPECT_NEAR (q (0), 0.9, 1e-6) << "inside the bell's range Q stays";

        eq.set ("b2Q", 5.0f);
        // Combo box ids cannot be 0, so each item's id is its shape's number plus one. The
        // synchronous notification runs the handler before the next line reads the settings.
        editor->columns[1]->shape.setSelectedId ((int) Brimtone::Shape::highShelf + 1, juce::sendNotificationSync);
        EXPECT_EQ (eq.getSettings().bands[1].shape, Brimtone::Shape::highShelf);
        EXPECT_NEAR (q (1), 0.9, 1e-6) << "the column's chooser does the same";
    }

    TEST_F (BrimtoneEditorTest, DoubleClickBypassesAndTheWheelCatchesWider)
    {
        const auto p = pointOf (4);
        graph().mouseDoubleClick (test::mouseAt (graph(), p, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_TRUE (eq.getSettings().bands[4].bypass);

        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.25f;
        graph().mouseWheelMove (test::mouseAt (graph(), p.translated (30.0f, 0.0f), {}), wheel);
        EXPECT_NEAR (q (4), 2.5, 0.01) << "30 px away still reaches the point";
        EXPECT_EQ (graph().selectedBand, 4);

        // The distance equals the radius passed in, so a point exactly on the radius counts as a
        // miss.
        EXPECT_EQ (graph().findBand (p.translated (12.0f, 0.0f), 12.0f), -1) << "a click 12 px away misses";
    }
}
