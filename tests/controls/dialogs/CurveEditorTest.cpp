/*
 * Tests the curve editor's mouse handling and its conversion between pixels and values. Mouse
 * events are built by hand and passed straight to the handlers, so no window is involved, and
 * positions come from the editor's own toScreen. Results are read from the point list, the curve's
 * text and a count of onChange calls.
 */
#include "controls/dialogs/CurveEditor.h"

#include "app/look/VarnLookAndFeel.h"

#include "DisplaySupport.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // A range of 72 dB with the default at 0, so the default line lies inside the plot and not
        // at its edge, which the snapping test needs.
        ParameterSpec gain (double step = 0.1)
        {
            auto spec = ParameterSpec::number ("gain", "Gain", "dB", -60.0, 12.0, 0.0, step);
            spec.isCurve = true;
            return spec;
        }

        /** An editor 400 x 172 (plot 388 x 160 from 6, 6) with the curve given as text. */
        struct Editor
        {
            explicit Editor (const ParameterSpec& spec, const juce::String& curve = "0:0;1:0") : editor (spec)
            {
                editor.setSize (400, 172);
                editor.setCurve (ParameterCurve::fromVar (curve, spec.defaultValue));
                // Connected after setCurve, so changes counts only what the test does with the
                // mouse. It captures this, so an Editor must stay where it was built.
                editor.onChange = [this] { ++changes; };
            }

            // Gives the same point as the position and as the mouse-down position. The editor
            // therefore can't learn from a drag event where the drag began; it has to remember the
            // point grabbed in mouseDown.
            juce::MouseEvent event (juce::Point<float> at, int clicks = 1)
            {
                return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &editor, &editor, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(),
                                         clicks, false);
            }

            void drag (juce::Point<float> from, juce::Point<float> to)
            {
                editor.mouseDown (event (from));
                editor.mouseDrag (event (to));
                editor.mouseUp (event (to));
            }

            /** The height at which the value is drawn. */
            float yOf (double value) const { return editor.toScreen ({ 0.5, value }).y; }
            // The value passed along with the time plays no part in x, just as the 0.5 above plays
            // none in y.
            float xOf (double time) const  { return editor.toScreen ({ time, 0.0 }).x; }

            CurveEditor editor;
            int changes = 0;
        };
    }

    TEST (CurveEditor, AClickNearAPointGrabsItAndElsewhereAddsOne)
    {
        Editor e (gain(), "0:0;0.5:-30;1:0");
        const auto middle = e.editor.toScreen ({ 0.5, -30.0 });

        // 6 px away grabs the middle point: dragging it moves it, nothing is added.
        e.drag (middle + juce::Point<float> (6.0f, 0.0f), { e.xOf (0.6), e.yOf (-20.0) });
        ASSERT_EQ (e.editor.getPoints().size(), 3u);
        // The plot is 388 px wide for times 0 to 1, about 0.0026 per pixel, so the tolerance is
        // roughly one pixel. The 0.1 for the value is one step.
        EXPECT_NEAR (e.editor.getPoints()[1].first, 0.6, 0.003);
        EXPECT_NEAR (e.editor.getPoints()[1].second, -20.0, 0.1);

        // 8 px from any point adds one there, in time order.
        const juce::Point<float> empty { e.xOf (0.25), e.yOf (-40.0) };
        e.editor.mouseDown (e.event (empty));
        e.editor.mouseUp (e.event (empty));
        ASSERT_EQ (e.editor.getPoints().size(), 4u);
        EXPECT_NEAR (e.editor.getPoints()[1].first, 0.25, 0.003);
        EXPECT_NEAR (e.editor.getPoints()[1].second, -40.0, 0.1);
        // Two gestures, two changes: the drag's press, move and release don't each count.
        EXPECT_EQ (e.changes, 2);

        // A double-click removes an inner point, never an end.
        e.editor.mouseDoubleClick (e.event (e.editor.toScreen (e.editor.getPoints()[1]), 2));
        EXPECT_EQ (e.editor.getPoints().size(), 3u);
        e.editor.mouseDoubleClick (e.event (e.editor.toScreen (e.editor.getPoints()[0]), 2));
        EXPECT_EQ (e.editor.getPoints().size(), 3u);
        EXPECT_EQ (e.editor.getCurve().toString(), "0:0;0.6:-20;1:0");
    }

    TEST (CurveEditor, ValuesSnapToTheDefaultAndKeepToTheStep)
    {
        Editor e (gain());
        // Within 4 px of the default line the value is the default exactly.
        for (const float off : { -3.5f, 3.5f })
            EXPECT_DOUBLE_EQ (e.editor.fromY (e.yOf (0.0) + off), 0.0) << off;
        // The plot shows 72 dB in 160 px, or 0.45 dB per pixel, so 5 px above the line is about
        // 2.25 dB, well clear of rounding back to the default.
        EXPECT_NE (e.editor.fromY (e.yOf (0.0) - 5.0f), 0.0);

        auto stepped = ParameterSpec::number ("v", "V", "", 0.0, 10.0, 5.0, 0.5);
        Editor s (stepped, "0:5;1:5");
        // Covers the plot's height from 6 to 166. A step of 0.5 in a range of 10 is 8 px high, so
        // moves of 3.7 px land at varied places within the steps.
        for (float y = 6.0f; y < 166.0f; y += 3.7f)
        {
            const auto v = s.editor.fromY (y);
            // Dividing by the step gives a whole number when the value lies on the grid; the
            // tolerance is for floating-point error only.
            EXPECT_NEAR (v / 0.5, std::round (v / 0.5), 1.0e-9) << y;
            EXPECT_GE (v, 0.0);
            EXPECT_LE (v, 10.0);
        }
        EXPECT_DOUBLE_EQ (s.editor.fromY (-50.0f), 10.0) << "held to the range";
    }

    TEST (CurveEditor, EndsMoveOnlyUpAndDownAndInnerPointsStayBetweenTheirNeighbours)
    {
        Editor e (gain(), "0:0;0.5:-30;1:0");
        // The drag also goes sideways, to time 0.3, but an end keeps its time and takes only the
        // new height.
        e.drag (e.editor.toScreen ({ 0.0, 0.0 }), { e.xOf (0.3), e.yOf (-12.0) });
        EXPECT_DOUBLE_EQ (e.editor.getPoints()[0].first, 0.0);
        EXPECT_NEAR (e.editor.getPoints()[0].second, -12.0, 0.1);
        e.drag (e.editor.toScreen ({ 1.0, 0.0 }), { e.xOf (0.7), e.yOf (6.0) });
        EXPECT_DOUBLE_EQ (e.editor.getPoints()[2].first, 1.0);
        EXPECT_NEAR (e.editor.getPoints()[2].second, 6.0, 0.1);
        // Time 1.2 lies beyond the right end, so the point stops at 1.0 and shares that time with
        // the end point. It neither passes it nor changes places with it.
        e.drag (e.editor.toScreen ({ 0.5, -30.0 }), { e.xOf (1.2), e.yOf (-30.0) });
        EXPECT_DOUBLE_EQ (e.editor.getPoints()[1].first, 1.0) << "stopped at its right neighbour";
    }

    TEST (CurveEditor, TheReadoutNamesTheValueAndTheTime)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        Editor e (gain(), "0:0;0.25:3;1:0");
        // Before the mouse has been over the editor there is nothing to read out.
        EXPECT_EQ (e.editor.getReadout(), juce::String());
        e.editor.mouseMove (e.event (e.editor.toScreen ({ 0.25, 3.0 })));
        EXPECT_EQ (e.editor.getReadout(), "3 dB at 25%");
        // Whole numbers lose the decimal point, and fractions keep only the digits they need.
        EXPECT_EQ (CurveEditor::format (1.5), "1.5");
        EXPECT_EQ (CurveEditor::format (2.0), "2");
        EXPECT_EQ (CurveEditor::format (-0.25), "-0.25");
        test::savePicture (e.editor.createComponentSnapshot (e.editor.getLocalBounds()), "curve-editor.png");
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
