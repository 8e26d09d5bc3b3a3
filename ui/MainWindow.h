#pragma once

#include "document/TimedCallback.h"

#include <juce_gui_basics/juce_gui_basics.h>


namespace varn
{
    class AppContext;
    class MainComponent;

    /** Logs a key press that maps to a command but was not taken, and lets it pass on. */
    class UnhandledKeys final : public juce::KeyListener
    {
    public:
        explicit UnhandledKeys (juce::ApplicationCommandManager& manager) : commandManager (manager) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

        /** How the log line names a component; the application sets its focus log's describer.
            Until then a component is named by its name alone. */
        static inline std::function<juce::String (const juce::Component*)> describeComponent;

    private:
        juce::ApplicationCommandManager& commandManager;
    };

    /** Esc while a menu is open, or with the mouse over the window's menu bar, only leaves the
        menu: it is not passed on to the Esc shortcut (Next Tool). */
    class MenuEscape final : public juce::KeyListener
    {
    public:
        explicit MenuEscape (juce::DocumentWindow& w) : window (w) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    private:
        juce::DocumentWindow& window;
    };

    /** A main window: one document window holding a MainComponent, with the menu bar in it.

        Its title follows the front document; it remembers its bounds ("mainWindowState") and
        the size the user last dragged it to ("documentWindowSize"); the first window without a
        saved state fills the screen when first shown. The application sets the two hooks.
        Message thread only. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (AppContext& context, juce::MenuBarModel* menuModel, bool restoreState);
        ~MainWindow() override;

        std::function<void()> onCloseButton;
        std::function<void()> onBecameActive;

        /** While above 0 no window records its size: the program is moving or sizing windows. */
        static int arranging;
        /** The width and height last stored under "documentWindowSize" (as a size at 0, 0), or 0 × 0. */
        static juce::Rectangle<int> getUserSize (AppContext& context);

        MainComponent& getMainComponent() const noexcept { return *mainComponent; }

        /** The title from the front document: its name and " *" while unsaved, else "Varn 8". */
        void updateTitle();

        void visibilityChanged() override;
        void resized() override;
        void activeWindowStatusChanged() override;
        int getDesktopWindowStyleFlags() const override;
        void closeButtonPressed() override;

        static constexpr int defaultWidth = 1200, defaultHeight = 760;

    private:
        /** Gives the window the bounds `placement` asks for now, and again once the window
            manager's frame is known (attempt 0 the first time). */
        void settlePlacement (int attempt);

        // The client bounds the window is to take with a frame of this size.
        std::function<juce::Rectangle<int> (juce::BorderSize<int>)> placement;

        bool fillScreenOnFirstShow = false;
        // While the user drags the frame: notes the last moment the button was seen held.
        TimedCallback dragWatch;
        AppContext& context;
        MainComponent* mainComponent = nullptr;
        UnhandledKeys unhandledKeys;
        MenuEscape menuEscape { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };
}
