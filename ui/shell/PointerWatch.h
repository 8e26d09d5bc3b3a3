#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    /** The program's tooltip window and the desktop's pointer poll, both running only while the
        pointer moves over the program's windows and until it has rested a few seconds.

        The class library's tooltip window looks at the pointer eight times a second for as long
        as it exists, and while there is any global mouse listener (every text field is one) the
        desktop asks the window system for the pointer ten times a second, to tell those
        listeners of moves outside the program's windows. The tooltip window is made here at
        the first move over a window and let go once the pointer has rested with no tip
        showing; then the desktop's poll is stopped too. The next mouse event in any window
        starts the poll again (the desktop does so itself), and the next move brings the
        tooltip window back. The moves are heard through a listener on each of the program's
        windows, added again at each change of the keyboard focus (every new window brings one).
        Message thread only. */
    class PointerWatch final : public juce::MouseListener,
                               private juce::FocusChangeListener,
                               private juce::Timer
    {
    public:
        static constexpr int quietMs = 3000;

        explicit PointerWatch (int millisecondsBeforeTipAppears);
        ~PointerWatch() override;

        /** Listens to every window on the desktop (it does so at each focus change). */
        void listenToWindows();

        juce::TooltipWindow* getTooltipWindow() const noexcept { return tip.get(); }

        void mouseEnter (const juce::MouseEvent&) override                                  { moved(); }
        void mouseMove (const juce::MouseEvent&) override                                   { moved(); }
        void mouseDrag (const juce::MouseEvent&) override                                   { moved(); }
        void mouseDown (const juce::MouseEvent&) override                                   { moved(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { moved(); }

    private:
        void globalFocusChanged (juce::Component*) override;
        void timerCallback() override;
        void moved();
        void waitForRest();

        const int delayMs;
        std::unique_ptr<juce::TooltipWindow> tip;
        juce::uint32 lastMoveMs = 0;

        JUCE_DECLARE_NON_COPYABLE (PointerWatch)
    };
}
