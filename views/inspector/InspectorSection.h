#pragma once

#include "views/inspector/Inspector.h"

namespace varn
{
    /** The base of every Inspector section: a 24-pixel title bar that collapses the section on
        a click and starts a drag (reorder, tear-off, or a floating palette's move) once the
        pointer has moved 4 pixels. It knows nothing of the Inspector; the Inspector installs
        the three callbacks and sets `collapsed`, `floating` and `minimumFloatingHeight`.

        Sections lay out below the title bar, 10 pixels in from both sides, in rows of 24.
    */
    class Inspector::Section : public juce::Component
    {
    public:
        static constexpr int headerHeight = 24;

        explicit Section (const juce::String& key);

        std::function<void()> onToggle;
        std::function<void (Section&, const juce::MouseEvent&)> onHeaderDrag;
        std::function<void (Section&, const juce::MouseEvent&)> onHeaderDrop;

        juce::String title;
        const juce::String key;
        bool collapsed = false;
        bool floating = false;
        bool pressed = false;
        bool dragging = false;
        bool hover = false;
        int minimumFloatingHeight = 0;

        /** The full height when expanded, title bar included. */
        virtual int getPreferredHeight() const = 0;

        /** The area below the title bar, 10 in from the sides and 6 from top and bottom. */
        juce::Rectangle<int> getContentArea() const;
        /** Cuts a row off the top of an area, then a gap, each clamped to what is left. */
        static juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int height, int gapAfter = 0);
        /** Cuts a width off the left (or right) of a row, clamped to what is left. */
        static juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width, int gapAfter = 0);
        static juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int width, int gapAfter = 0);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        void setHover (bool newHover);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Section)
    };

    //==============================================================================
    /** A circular arrow; the owning section advances `angle` to spin it while work runs. */
    class Inspector::RefreshButton : public juce::Button
    {
    public:
        explicit RefreshButton (const juce::String& name) : juce::Button (name) {}

        float angle = 0.0f;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };
}
