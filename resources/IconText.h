#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The text of a Lucide-style icon (VarnIcons) made ready for JUCE 7's SVG reader, which
        takes stroke="currentColor" as transparent black and so draws such an icon blank.
        The embedded bytes stay as published; the colour becomes "#000000" in the text, so
        that the drawable made from it can be recoloured with replaceColour (black to the
        colour wanted) while "none" fills stay empty. */
    struct IconText
    {
        static juce::String forDrawing (const char* svgBytes, int size);
    };
}
