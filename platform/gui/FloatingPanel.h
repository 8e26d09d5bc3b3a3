#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace varn
{
    /** Moves a top-level window so its client area's top-left lands on the point. An X11
        window manager that frames a window just mapped may move it by its frame, so the move
        is made once more when the window has settled. */
    void moveWindowTo (juce::Component& window, juce::Point<int> clientTopLeft);

    /** Takes an always-on-top window off the top level (true) or puts it back (false) without
        moving it; a window that is not always-on-top is left alone. Message thread only. */
    void setLoweredFromTop (juce::Component& window, bool lowered);
    /** Whether `setLoweredFromTop` has the window off the top level now. */
    bool isLoweredFromTop (const juce::Component& window);

    /** A floating utility panel around a component it does not own: titled, with a close
        button that only hides it, above the document windows, and hidden while the program is
        in the background (shown again when it comes back). The background test needs two
        inactive checks 250 ms apart, so focus passing between our own windows never makes a
        panel flicker. It follows the content's size, keeping its top edge; one that is not
        resizable snaps back to the content when the window manager resizes it.

        X11 has no floating window level: always-on-top stands in for it, and `lowerAll`
        takes it off the visible panels while a modal window is up.

        Positions are those of the content's top-left corner in top-down screen coordinates.
        The destructor closes the panel and detaches the content. Message thread only. */
    class FloatingPanel
    {
    public:
        /** With `keepsKeyboard` the panel keeps the keyboard when clicked, like any window;
            without, it gives the keyboard back to the front main window right after a click,
            unless the click put the focus into one of its text fields. */
        FloatingPanel (juce::Component& content, const juce::String& title, bool resizable, bool keepsKeyboard);
        ~FloatingPanel();

        /** Called after the user pressed the close button (the panel is already hidden). */
        std::function<void()> onClose;

        //==============================================================================
        bool isVisible() const;
        /** Orders the panel front (true) or out (false). */
        void setVisible (bool shouldBeVisible);
        /** Makes it the key window and orders it front. */
        void toFront();
        void centre();
        juce::Point<int> getTopLeft() const;
        void setTopLeft (juce::Point<int> contentTopLeft);
        /** The whole frame, title bar included, as far as the window manager has told it. */
        juce::Rectangle<int> getFrameBounds() const;
        /** Moves the panel so the frame's top-left (not the content's) is at the point. */
        void setFrameTopLeft (juce::Point<int> frameTopLeft);
        /** Limits the content's size when the user resizes the panel. */
        void setSizeLimits (int minWidth, int minHeight, int maxWidth, int maxHeight);

        /** The panel's own window, for tests and screenshots. */
        juce::DocumentWindow& getWindow() const;

        /** Takes every visible panel off the floating level; the function returned puts exactly
            those back (empty when none was lowered). Callers wrap modal windows in it. */
        static std::function<void()> lowerAll();

        /** Whether the window is one of the panels' own. */
        static bool isPanelWindow (const juce::Component* window);

        /** The window the keyboard goes back to (the front main window); set by the program.
            Unset, the last visible top-level window that is no panel. */
        static std::function<juce::Component*()> getMainWindow;

        //==============================================================================
        /** Whether the program has the foreground: one of its windows has the focus. Tests on
            a display without a window manager may replace the test. */
        static bool isProgramInForeground();
        static std::function<bool()> foregroundTestForTesting;

    private:
        class Window;
        std::unique_ptr<Window> window;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingPanel)
    };
}
