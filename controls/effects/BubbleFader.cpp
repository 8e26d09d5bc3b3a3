/*
 * Shows a slider's value in a bubble beside the pointer while the mouse is held down. mouseDown()
 * creates the bubble as its own desktop window, mouseUp() destroys it, and in between showValue()
 * updates its text and place. A null bubble means no press is being shown.
 */
#include "controls/effects/BubbleFader.h"

#include <cmath>

namespace varn
{
    class BubbleFader::Bubble final : public juce::BubbleComponent
    {
    public:
        explicit Bubble (juce::Slider& owner)
            : slider (owner), font (owner.getLookAndFeel().getSliderPopupFont (owner))
        {
            // A desktop window has no parent to inherit scaling from, so it takes on the slider's
            // scale here.
            setTransform (juce::AffineTransform::scale (juce::Component::getApproximateScaleFactorForComponent (&owner)));
            setAlwaysOnTop (true);
            setLookAndFeel (&owner.getLookAndFeel());

            const auto marks = owner.getProperties()["marks"].toString();
            // The bubble goes to the side named by the marks property, or to either side without
            // one. Horizontal sliders ignore the property.
            if (owner.isHorizontal())
                setAllowedPlacement (below);
            else if (marks == "left")
                setAllowedPlacement (left);
            else if (marks == "right")
                setAllowedPlacement (right);
            else
                setAllowedPlacement (left | right);
        }

        ~Bubble() override   { setLookAndFeel (nullptr); }

        void getContentSize (int& width, int& height) override
        {
            // Leaves 9 pixels either side of the text.
            width = (int) std::ceil (font.getStringWidthFloat (text)) + 18;
            height = (int) (font.getHeight() * 1.6f);
        }

        void paintContent (juce::Graphics& g, int width, int height) override
        {
            g.setFont (font);
            g.setColour (slider.getLookAndFeel().findColour (juce::TooltipWindow::textColourId));
            g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1);
        }

        juce::Slider& slider;
        juce::Font font;
        juce::String text;
    };

    // The constructors and destructor are defined after Bubble because the owning pointer needs
    // the complete type to delete it.
    BubbleFader::BubbleFader() = default;

    BubbleFader::BubbleFader (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox)
        : juce::Slider (style, textBox)
    {
    }

    BubbleFader::~BubbleFader() = default;

    void BubbleFader::mouseDown (const juce::MouseEvent& e)
    {
        juce::Slider::mouseDown (e);
        mousePosition = e.getPosition();

        if (! isEnabled() || e.mods.isPopupMenu())
            return;

        bubble = std::make_unique<Bubble> (*this);
        // The window ignores clicks and keys, so it can't take the drag or the typing away from
        // the slider.
        bubble->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                              | juce::ComponentPeer::windowIgnoresKeyPresses);
        // Text and position are set before the window is shown, so it doesn't appear empty or in
        // the wrong place.
        showValue();
        bubble->setVisible (true);
    }

    void BubbleFader::mouseDrag (const juce::MouseEvent& e)
    {
        // Stored first because the base class can call valueChanged(), and so showValue(), during
        // the drag.
        mousePosition = e.getPosition();
        juce::Slider::mouseDrag (e);
        // Called again because the pointer can move without changing the value, for instance past
        // the end of the range.
        showValue();
    }

    void BubbleFader::mouseUp (const juce::MouseEvent& e)
    {
        juce::Slider::mouseUp (e);
        bubble.reset();
    }

    void BubbleFader::valueChanged()
    {
        showValue();
    }

    void BubbleFader::showValue()
    {
        // The value can also change with no press under way.
        if (bubble == nullptr)
            return;

        bubble->text = getTextFromValue (getValue());

        const auto marks = getProperties()["marks"].toString();
        juce::Rectangle<int> target;
        if (marks == "left")
            target = { getWidth() - 16, 0, 16, getHeight() };
        else if (marks == "right")
            target = { 0, 0, 16, getHeight() };
        else
            target = getLocalBounds();

        // Narrows the target to one pixel at the pointer, held inside the slider: at 100 wide, a
        // pointer at 130 gives x = 99.
        if (isHorizontal())
            target = { juce::jlimit (0, std::max (0, getWidth() - 1), mousePosition.x), 0, 1, getHeight() };
        else
            target = target.withY (juce::jlimit (0, std::max (0, getHeight() - 1), mousePosition.y)).withHeight (1);

        // The bubble's transform will scale its position, so the target is divided by it first: at
        // 1.5, a screen x of 300 is passed as 200.
        const auto onScreen = localAreaToGlobal (target).toFloat()
                                  .transformedBy (bubble->getTransform().inverted())
                                  .getSmallestIntegerContainer();
        // Also sizes the bubble through getContentSize(), so the text must be set by now.
        bubble->setPosition (onScreen, 2, 6);
        bubble->repaint();
    }
}
