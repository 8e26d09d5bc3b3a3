#pragma once

#include "effects/builtins/HumAndRumblePlugin.h"
#include "controls/effects/EditorWidgets.h"

#include <array>

namespace varn
{
    /** The hum remover's Advanced view: the spectrum in and out, a bar per harmonic with the hum
        heard and the reduction hanging from the top, and the draggable amount line, harmonics
        (to tune the frequency) and rumble edge. */
    class HumGraph : public juce::Component, public BriefTooltip
    {
    public:
        static constexpr float floorDb = -140.0f;
        static inline const juce::Colour rumbleColour { 0xff9aa3b5 };
        static inline const juce::Colour humColour { 0xff5fbf8f };
        static inline const juce::Colour takenColour { 0xffe8a33d };

        /** What the mouse is on. */
        enum Target { none = 0, amountLine, harmonicColumn, rumbleEdge };

        explicit HumGraph (HumAndRumblePlugin& plugin);

        juce::Rectangle<float> getPlot() const;
        /** 2000 Hz when the harmonics reach past 1000 Hz, else 1000 Hz. */
        double topHz() const;
        /** How many harmonics fit under topHz (at most the "harmonics" setting). */
        int shownHarmonics() const;
        float xOf (double hz) const;
        double frequencyAt (float x) const;
        float levelToY (float db) const;
        float amountY() const;
        Target findTarget (juce::Point<float>) const;
        juce::Path curve (const std::vector<float>& values) const;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        HumAndRumblePlugin& plugin;
        std::vector<float> inputDisplay, outputDisplay;
        std::array<float, HumRemoval::maxHarmonics> heard, reduction;
        double binHz = 1.0;
        int hover = none, drag = none;
        int harmonic = 1;
        std::unique_ptr<Gesture> gesture;
    };

    /** The Easy view's meter: the hum coming in and what's left going out. */
    class HumMeter : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit HumMeter (HumAndRumblePlugin& plugin);
        void paint (juce::Graphics&) override;

        HumAndRumblePlugin& plugin;
        float in = -100.0f, out = -100.0f;
        juce::Rectangle<float> barArea;
    };
}
