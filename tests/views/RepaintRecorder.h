#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn::test
{
    /** A desktop window that only records the areas its content asks to repaint: the view
        inside counts as showing, and a test sees exactly which strips a repaint covers,
        without a display or a paint. */
    class RepaintRecorder : public juce::Component
    {
    public:
        explicit RepaintRecorder (juce::Component& content)
        {
            /* The window takes the content's size, and both sit at 0, 0, so recorded areas can be
               compared with the content's own coordinates. The content is not owned. */
            setBounds (content.getBounds().withPosition (0, 0));
            content.setTopLeftPosition (0, 0);
            addAndMakeVisible (content);
            setVisible (true);
            /* Calls createNewPeer() below. It comes last, when the content is inside and the
               window visible, because JUCE passes on repaints only from visible components that
               have a peer. */
            addToDesktop (0);
        }

        ~RepaintRecorder() override
        {
            /* Removes the peer while the list it writes to still exists. The base class would do
               so only after the members are gone. */
            removeFromDesktop();
        }

        /** The areas asked for since the last call, and forgets them. */
        std::vector<juce::Rectangle<int>> take()
        {
            /* Hands over the list and leaves an empty one, so no request is returned twice. */
            return std::exchange (areas, {});
        }

    private:
        /* Most overrides do nothing or give a neutral answer. The ones that matter are repaint(),
           the stored bounds and isMinimised(). */
        struct Peer final : juce::ComponentPeer
        {
            Peer (RepaintRecorder& r) : juce::ComponentPeer (r, 0), recorder (r) {}

            void* getNativeHandle() const override                                  { return nullptr; }
            void setVisible (bool) override                                         {}
            void setTitle (const juce::String&) override                            {}
            /* Only remembers the bounds, which getBounds() and the conversions between window and
               screen positions then use. */
            void setBounds (const juce::Rectangle<int>& b, bool) override           { bounds = b; }
            juce::Rectangle<int> getBounds() const override                         { return bounds; }
            juce::Point<float> localToGlobal (juce::Point<float> p) override        { return p + bounds.getPosition().toFloat(); }
            juce::Point<float> globalToLocal (juce::Point<float> p) override        { return p - bounds.getPosition().toFloat(); }
            void setMinimised (bool) override                                       {}
            /* JUCE counts a component as showing only if its window is not minimised, so this must
               stay false. */
            bool isMinimised() const override                                       { return false; }
            void setFullScreen (bool) override                                      {}
            bool isFullScreen() const override                                      { return false; }
            void setIcon (const juce::Image&) override                              {}
            bool contains (juce::Point<int> p, bool) const override                 { return bounds.withZeroOrigin().contains (p); }
            OptionalBorderSize getFrameSizeIfPresent() const override               { return {}; }
            juce::BorderSize<int> getFrameSize() const override                     { return {}; }
            bool setAlwaysOnTop (bool) override                                     { return false; }
            void toFront (bool) override                                            {}
            void toBehind (juce::ComponentPeer*) override                           {}
            bool isFocused() const override                                         { return false; }
            void grabFocus() override                                               {}
            /* Areas are kept in the order they are asked for, neither merged nor clipped. */
            void repaint (const juce::Rectangle<int>& area) override                { recorder.areas.push_back (area); }
            /* No painting is pending here, so a forced repaint leaves the list as it is. */
            void performAnyPendingRepaintsNow() override                            {}
            void setAlpha (float) override                                          {}
            juce::StringArray getAvailableRenderingEngines() override               { return { "Software Renderer" }; }
            void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

            RepaintRecorder& recorder;
            juce::Rectangle<int> bounds;
        };

        juce::ComponentPeer* createNewPeer (int, void*) override
        {
            /* The component takes ownership of the peer and deletes it when it leaves the desktop.
               The style flags and native parent are not needed. */
            return new Peer (*this);
        }

        std::vector<juce::Rectangle<int>> areas;
    };
}
