#pragma once

#include "document/TimedCallback.h"
#include "platform/gui/FloatingPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    class AppContext;

    /** The toolbar and the transport panel as two floating palettes shared by every main
        window, shown while the `floatingBars` option is on. Each palette remembers its place on
        the screen, comes back onto a screen when the screens change, and reports the area it
        covers so that windows are placed around it. Made by the application after its first
        window and kept until shut-down. Message thread only. */
    class FloatingBars final : private juce::ChangeListener
    {
    public:
        FloatingBars (AppContext& context, std::function<juce::String()> clockText);
        ~FloatingBars() override;

        /** Shows and hides the palettes from the options. */
        void update();
        /** Moves the visible palettes back onto a screen. */
        void keepOnScreen();
        /** The part of a screen area that the toolbar at its top and the transport at its
            bottom do not cover. */
        juce::Rectangle<int> getFreeArea (juce::Rectangle<int> area) const;

        //==============================================================================
        /** One palette: a floating panel around a holder that routes commands to the front
            document. */
        class Palette
        {
        public:
            Palette (AppContext& context, std::unique_ptr<juce::Component> content, int height, int width,
                     const juce::String& title, const juce::String& settingsKey, bool atTop);
            ~Palette();

            /** Called when the user closes the palette with its close button. */
            std::function<void()> onClosed;
            /** Called once a shown palette stands at its place. */
            std::function<void()> onPlaced;

            /** Writes "x y width" of the frame under the settings key. */
            void savePlace();
            /** Puts the palette at its saved place, or spans the primary display's top or bottom. */
            void restorePlace (bool atTop);
            void keepOnScreen();
            /** The ideal width changed (the toolbar's buttons did). */
            void setIdealWidth (int newWidth);
            /** Shows the palette; the first time, it is placed again once the window manager has
                framed it, since only then is the frame's size known. */
            void show();
            /** Saves the place and hides the palette. */
            void hide();

            FloatingPanel& getPanel() const noexcept         { return *panel; }
            juce::Component& getContent() const noexcept     { return *content; }
            juce::Component& getHolder() noexcept;

        private:
            class Holder;

            AppContext& context;
            std::unique_ptr<juce::Component> content;
            int idealWidth, height;
            std::unique_ptr<Holder> holder;
            juce::String settingsKey;
            std::unique_ptr<FloatingPanel> panel;
            const bool atTop;
            bool placedInFrame = false;
            juce::Point<int> hiddenAt;      // the frame's top-left when last hidden
            TimedCallback frameWatch;

            JUCE_DECLARE_NON_COPYABLE (Palette)
        };

        Palette& getToolbarPalette() const noexcept      { return *toolbarPalette; }
        Palette& getTransportPalette() const noexcept    { return *transportPalette; }

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override    { update(); }
        /** Fits the main windows that the palettes cover into the free area, and gives the
            windows fitted before their bounds back once nothing covers them. */
        void fitWindows();
        juce::Rectangle<int> fitIntoFreeArea (juce::ResizableWindow& window, juce::Rectangle<int> bounds) const;

        struct Fitted
        {
            juce::Component::SafePointer<juce::ResizableWindow> window;
            juce::Rectangle<int> before, after;
        };

        AppContext& context;
        std::unique_ptr<Palette> toolbarPalette, transportPalette;
        std::vector<Fitted> fitted;

        JUCE_DECLARE_NON_COPYABLE (FloatingBars)
    };
}
