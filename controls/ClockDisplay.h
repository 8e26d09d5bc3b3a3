#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** A time shown in large digits that keep their places while the time runs (each digit in
        a cell as wide as the widest digit). The owner sets `text` and `colour` and repaints.
        Message thread only. */
    class ClockDisplay : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        ClockDisplay() = default;

        std::function<void()> onDoubleClick;
        juce::String text;
        juce::Colour colour { 0xffeef0f3 };
        float maxFontHeight = 24.0f;

        void paint (juce::Graphics&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClockDisplay)
    };

    /** The master volume slider's look: a thin track, a green level, orange above 0 dB with a
        0 dB mark, and a round thumb. */
    class MasterVolumeLook : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
        int getSliderThumbRadius (juce::Slider&) override     { return 7; }
    };
}
