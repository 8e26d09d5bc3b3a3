#pragma once

#include "effects/builtins/BrimtonePlugin.h"
#include "controls/effects/EditorWidgets.h"

#include <functional>
#include <vector>

namespace varn
{
    /** The six-band EQ's response with a draggable point per band, over the spectra before and
        after the EQ. Drag a point for frequency and gain, Ctrl-drag or scroll for Q, double-click
        to bypass, right-click for the shape. Every edit goes through the band's parameters
        inside one gesture.

        The taps run only while a graph exists (it sets the effect's spectrumWanted). Message
        thread only. */
    class BrimtoneGraph : public juce::Component, public juce::Timer
    {
    public:
        explicit BrimtoneGraph (BrimtonePlugin& plugin);
        ~BrimtoneGraph() override;

        /** The colour of a band by index (clamped to 0 … 5). */
        static juce::Colour bandColour (int band);

        //==============================================================================
        FrequencyAxis getAxis() const;
        float gainToY (double db) const;
        int findBand (juce::Point<float> position, float radius) const;
        juce::Point<float> getPoint (const Brimtone::Settings&, int band) const;
        juce::Path responsePath (const Brimtone::Settings&) const;
        std::vector<juce::Point<float>> spectrumPoints (const std::vector<float>& spectrum, const FrequencyAxis& axis) const;
        static juce::Path line (const std::vector<juce::Point<float>>& points);

        void showShapeMenu (int band);
        /** The shape menu's choice: the shape, and Q to the shape's default when out of its range. */
        void chooseShape (int band, int shape);

        //==============================================================================
        void paint (juce::Graphics&) override;
        void timerCallback() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        //==============================================================================
        BrimtonePlugin& plugin;
        std::function<void (int)> onBandSelected;
        int selectedBand = 0, hoverBand = -1, dragBand = -1;
        juce::Point<float> dragOffset;
        bool qDragging = false;
        float qDragStartY = 0.0f;
        double qDragStartQ = 0.0;
        std::unique_ptr<Gesture> gesture;
        std::vector<float> inputDisplay, outputDisplay;
        bool hasSpectrum = false;

    private:
        void selectBand (int band);
        void setQ (int band, double q);

        std::vector<float> fresh;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimtoneGraph)
    };
}
