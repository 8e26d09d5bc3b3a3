#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;
    class MainComponent;

    /** A main window: a document window with the menu bar in it and a MainComponent of tabs.

        With `restoreState` it comes back where the user last left a main window (kept on a
        screen); otherwise, or when nothing is saved, it is centred at 1200 × 760. The
        application sets the two hooks. Message thread only. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (AppContext& context, juce::MenuBarModel* menu, bool restoreState);
        ~MainWindow() override;

        /** While above 0, resizing a main window is not taken as the user's window size. */
        static int arranging;
        /** The user's last main window size ("documentWindowSize"), or 0 × 0. */
        static juce::Rectangle<int> getUserSize (AppContext& context);

        MainComponent& getMainComponent() const noexcept { return *mainComponent; }

        /** The title: the current document's name, or "Varn 8" without one. */
        void updateTitle();

        std::function<void()> onActivated;
        std::function<void()> onCloseButton;

        void closeButtonPressed() override;
        void activeWindowStatusChanged() override;
        void resized() override;
        void moved() override;

        static constexpr int defaultWidth = 1200, defaultHeight = 760;

    private:
        void saveState();

        AppContext& context;
        MainComponent* mainComponent = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };
}
