#pragma once

#include "processing/ParameterCurve.h"
#include "processing/ProcessInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    /** The process dialog's editor of a curve parameter: breakpoints over the selection from
        its start (time 0) to its end (time 1). A click on empty space adds a point and drags
        it, a click within 7 px grabs the point there, a double-click removes an inner one; the
        end points move up and down only. Values keep to the parameter's step and snap to its
        default within 4 px. Message thread only. */
    class CurveEditor : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        explicit CurveEditor (const ParameterSpec& parameter);

        /** Called after every edit by the mouse. */
        std::function<void()> onChange;

        void setCurve (const ParameterCurve& curve);
        ParameterCurve getCurve() const                 { return ParameterCurve (points); }
        const std::vector<ParameterCurve::Point>& getPoints() const noexcept { return points; }

        /** The point drawn within 7 px of the position, or -1. */
        int findPoint (juce::Point<float> position) const;
        /** Where the point is drawn. */
        juce::Point<float> toScreen (ParameterCurve::Point point) const;
        /** The value a mouse height stands for: on the step, snapped to the default, in range. */
        double fromY (float y) const;
        /** What the editor says of the dragged (else the hovered) point: "3 dB at 25%"; empty
            when there is none. */
        juce::String getReadout() const;
        /** Two decimals without trailing zeros: 1.5, 2. */
        static juce::String format (double value);

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        juce::Rectangle<float> getPlot() const;
        double toTime (float x) const;
        float toY (double value) const;
        void changed();

        ParameterSpec parameter;
        std::vector<ParameterCurve::Point> points;
        int dragged = -1, hovered = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
    };
}
