#pragma once

#include "effects/builtins/KelvanePlugin.h"
#include "controls/effects/EditorWidgets.h"

#include <functional>

namespace varn
{
    /** The multiband compressor's bands across frequency: each band's level now, the reduction
        hanging from the top, its draggable threshold, and the draggable crossovers. */
    class KelvaneBandGraph : public juce::Component, public BriefTooltip
    {
    public:
        /** What the mouse is on: kind 0 nothing, 1 a band's threshold, 2 a crossover. */
        struct Target
        {
            int kind = 0, index = -1;
            bool operator== (const Target&) const = default;
        };

        explicit KelvaneBandGraph (KelvanePlugin& plugin);

        FrequencyAxis getAxis() const;
        float levelToY (double db) const;
        juce::Rectangle<float> getBandArea (const Kelvane::Settings&, int band) const;
        Target findTarget (juce::Point<float>) const;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        KelvanePlugin& plugin;
        std::function<void (int)> onBandSelected;
        int selected = 0;
        Target hover, drag;
        std::unique_ptr<Gesture> gesture;
    };

    /** The selected band's transfer curve, input level across and output level up, with a
        threshold handle and a ratio handle at the right. */
    class KelvaneCurve : public juce::Component, public BriefTooltip
    {
    public:
        explicit KelvaneCurve (KelvanePlugin& plugin);

        /** The plot square's side. */
        float side() const;
        float inputToX (double db) const;
        float outputToY (double db) const;
        /** The handle under a point: 0 none, 1 the threshold's, 2 the ratio's. */
        int findHandle (juce::Point<float>) const;
        juce::Point<float> handlePosition (int handle) const;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        KelvanePlugin& plugin;
        int shownBand = 0;
        int hover = 0, drag = 0;
        juce::Point<float> grabOffset;
        std::unique_ptr<Gesture> gesture;
    };

    /** "Low", "Mid", "High" (translated). */
    juce::String kelvaneBandName (int band);
}
