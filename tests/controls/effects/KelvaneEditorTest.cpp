// The multiband compressor's editor: its pictures in both forms and its two graphs under a
// synthetic mouse.
#include "EditorTestSupport.h"

#include "controls/effects/BuiltInEditors.h"
#include "controls/effects/KelvaneEditor.h"

namespace varn
{
    namespace
    {
        // Builds the multiband compressor's editor through the common factory, for tests of its
        // one-band and three-band forms. The tests hand mouse events directly to the transfer
        // curve, the band graph or the editor, then read the effect's parameters and the band that
        // the graphs show. Selection is shared: a press in the band graph or in a column moves
        // both graphs to that band. The caller owns the editor and must destroy it before the
        // effect. The result is null when the factory returns another type.
        std::unique_ptr<KelvaneEditor> open (KelvanePlugin& effect)
        {
            return std::unique_ptr<KelvaneEditor> (dynamic_cast<KelvaneEditor*> (createBuiltInEditor (effect).release()));
        }
    }

    TEST (KelvaneEditor, PicturesOfBothForms)
    {
        test::InstalledLook look;
        for (const int bands : { 1, 3 })
        {
            KelvanePlugin effect (bands);
            effect.set ("b1Threshold", -24.0f);
            effect.set ("b1Ratio", 4.0f);
            // An amplitude of 0.4 peaks near -8 dB, well above the -24 dB threshold, so there is
            // compression to show. It has to play before the timer callback below.
            test::play (effect, test::tone (bands == 1 ? 440.0f : 150.0f, 0.4f));
            auto editor = open (effect);
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), 984);
            EXPECT_EQ (editor->getHeight(), bands == 1 ? 480 : 600);
            editor->timerCallback();

            const auto image = test::snapshot (*editor);
            test::savePicture (image, "editor-kelvane-" + juce::String (bands) + ".png");
            EXPECT_TRUE (test::closeTo (image.getPixelAt (1, 1), VarnLookAndFeel::window));

            // Both forms have a first column; what differs is its controls and how they are laid
            // out.
            auto& column = *editor->columns[0];
            if (bands == 1)
            {
                EXPECT_EQ (column.solo, nullptr);
                EXPECT_FALSE (column.isVisible()) << "one band has no name";
                EXPECT_EQ (column.bypass.getWidth(), 120);
                EXPECT_EQ (column.bypass.getHeight(), 24);
                EXPECT_EQ (column.knobs[6]->getY(), column.knobs[0]->getY()) << "seven knobs in one row";
            }
            else
            {
                ASSERT_NE (column.solo, nullptr);
                // Knob 4 is the fifth, so it starts the second row directly under knob 0.
                EXPECT_EQ (column.knobs[4]->getX(), column.knobs[0]->getX()) << "rows of four";
                EXPECT_GT (column.knobs[4]->getY(), column.knobs[0]->getY());
            }
        }
    }

    TEST (KelvaneEditor, TheRatioHandleAtTheThresholdsLevelGivesFifty)
    {
        test::InstalledLook look;
        KelvanePlugin effect (1);
        effect.set ("b1Threshold", -20.0f);
        effect.set ("b1Ratio", 2.0f);
        auto editor = open (effect);
        auto& curve = editor->transferCurve;
        test::GestureCounter counter (effect);

        const auto handle = curve.handlePosition (2);
        // Being 5 px off in both directions, about 7 px in all, still catches the handle.
        EXPECT_EQ (curve.findHandle (handle.translated (5.0f, 5.0f)), 2);
        curve.mouseDown (test::mouseAt (curve, handle));
        // The ratio follows from the output at 0 dB input: 20 dB above the threshold go in, and
        // the ratio is 20 divided by what comes out above it. With the output at the threshold
        // that is a division by zero, so the ratio stops at its limit of 50.
        curve.mouseDrag (test::mouseAt (curve, { handle.x, curve.outputToY (-20.0) }, juce::ModifierKeys::leftButtonModifier, 1, handle));
        EXPECT_FLOAT_EQ (effect.get ("b1Ratio"), 50.0f);

        // An output of -5 dB is 15 dB above the threshold, which gives 20 / 15, about 1.33.
        curve.mouseDrag (test::mouseAt (curve, { handle.x, curve.outputToY (-5.0) }, juce::ModifierKeys::leftButtonModifier, 1, handle));
        EXPECT_NEAR (effect.get ("b1Ratio"), 20.0 / 15.0, 0.02) << "above the threshold's level: -T / e";
        // Above the 0 dB line more than 20 dB come out, so the quotient drops below 1.
        curve.mouseDrag (test::mouseAt (curve, { handle.x, curve.outputToY (0.0) - 60.0f }, juce::ModifierKeys::leftButtonModifier, 1, handle));
        EXPECT_LT (effect.get ("b1Ratio"), 1.0f) << "above the diagonal it expands";
        curve.mouseUp (test::mouseAt (curve, handle, {}));
        // The three drags belong to one press, so they make a single gesture.
        EXPECT_EQ (counter.pairsOn (effect, "b1Ratio"), 1);
        EXPECT_EQ (counter.total(), 1);
    }

    TEST (KelvaneEditor, BandGraphSelectsAndDragsThresholdsAndCrossovers)
    {
        test::InstalledLook look;
        KelvanePlugin effect (3);
        auto editor = open (effect);
        auto& graph = editor->bandGraph;
        // A copy from before the mouse events. Its crossovers are still right further down,
        // because the first drag moves just a threshold.
        const auto settings = effect.getSettings();

        const auto high = graph.getBandArea (settings, 2);
        const juce::Point<float> inside (high.getCentreX(), graph.levelToY (-36.0));
        graph.mouseDown (test::mouseAt (graph, inside));
        EXPECT_EQ (graph.selected, 2);
        EXPECT_EQ (editor->transferCurve.shownBand, 2);
        EXPECT_NEAR (effect.get ("b3Threshold"), -36.0f, 0.1f) << "a press inside a band sets its threshold there";
        // Far below the graph the threshold stops at its lowest value instead of following the
        // mouse.
        graph.mouseDrag (test::mouseAt (graph, { inside.x, (float) graph.getHeight() + 200.0f }, juce::ModifierKeys::leftButtonModifier, 1, inside));
        EXPECT_FLOAT_EQ (effect.get ("b3Threshold"), -90.0f);
        graph.mouseUp (test::mouseAt (graph, inside, {}));

        const auto axis = graph.getAxis();
        // A point on the first crossover's line, close to the bottom of the plot.
        const juce::Point<float> crossover (axis.xOf (settings.crossovers[0]), axis.bottom() - 10.0f);
        EXPECT_EQ (graph.findTarget (crossover).kind, 2);
        graph.mouseDown (test::mouseAt (graph, crossover));
        graph.mouseDrag (test::mouseAt (graph, { -100.0f, crossover.y }, juce::ModifierKeys::leftButtonModifier, 1, crossover));
        // The mouse is left of the graph, so the crossover stops at the axis's low end.
        EXPECT_NEAR (effect.get ("x1Freq"), 20.0f, 0.5f);
        graph.mouseUp (test::mouseAt (graph, crossover, {}));

        const auto lowColumn = editor->columns[0]->area;
        // This press goes to the editor itself, in its own coordinates, and has to reach both
        // graphs from there.
        editor->mouseDown (test::mouseAt (*editor, lowColumn.getCentre().toFloat()));
        EXPECT_EQ (graph.selected, 0) << "a press in a column selects its band";
        EXPECT_EQ (editor->transferCurve.shownBand, 0);
    }
}
