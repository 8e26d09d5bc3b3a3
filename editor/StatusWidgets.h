#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;

    // The widgets of a document's status strip: its look, its clickable labels, the time
    // unit's button and the selection's readout.

    /** The static look of the status strip. */
    struct StatusLook
    {
        static juce::Font font()                { return juce::Font (14.0f); }
        static constexpr juce::uint32 dim = 0xff9a9ea6;
        static constexpr juce::uint32 bright = 0xfff2f4f7;
        static constexpr juce::uint32 strip = 0xff1d1e21;
        static constexpr juce::uint32 stripLine = 0xff2c2e33;
    };

    /** A label that calls onClick when released over itself. */
    class ClickLabel : public juce::Label
    {
    public:
        std::function<void()> onClick;
        void mouseUp (const juce::MouseEvent&) override;
    };

    /** The time unit's name with a menu of the units. */
    class UnitsButton : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        explicit UnitsButton (AppContext& context);
        int getIdealWidth() const;
        /** The menu a press shows. */
        juce::PopupMenu buildMenu();

        void mouseEnter (const juce::MouseEvent&) override     { repaint(); }
        void mouseExit (const juce::MouseEvent&) override      { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        AppContext& context;
    };

    /** The position, or the selection's length and range; a double-click opens the
        selection dialog on the field under the mouse (0 start, 1 end, 2 length). */
    class SelectionReadout : public juce::Component,
                             public juce::SettableTooltipClient
    {
    public:
        juce::String title, value, rangeText, startText;
        std::function<void (int field)> onDoubleClick;

        int getIdealWidth() const;
        /** The field a double-click at x opens. */
        int fieldAt (int x) const;

        /** Only the text takes the mouse: the readout spans the rest of the strip. */
        bool hitTest (int x, int y) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };
}
