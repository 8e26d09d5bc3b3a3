#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    /** A slider that shows its value in a bubble beside the thumb while the mouse button is down.

        The component property "marks" ("left", "right" or absent) says on which side the look
        and feel draws the scale; the bubble then points at the 16 px track column on the other
        side. Used by the effect editors' level faders and the track headers. Message thread. */
    class BubbleFader : public juce::Slider
    {
    public:
        BubbleFader();
        BubbleFader (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox);
        ~BubbleFader() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void valueChanged() override;

        /** True while the value bubble is up. */
        bool isShowingBubble() const noexcept   { return bubble != nullptr; }

    private:
        class Bubble;

        void showValue();

        std::unique_ptr<Bubble> bubble;
        juce::Point<int> mousePosition;
    };
}
