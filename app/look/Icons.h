#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    /** The program's line icons (VarnIcons: Lucide's and its own, all 24 × 24 strokes in the
        current colour), as drawables in a chosen colour. Message thread. */
    struct Icons
    {
        /** The icon whose file is name + ".svg", black replaced by `colour`; null when there is none. */
        static std::unique_ptr<juce::Drawable> get (const juce::String& name, juce::Colour colour);
    };
}
