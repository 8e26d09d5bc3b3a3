/*
 * Decodes an icon's bytes as UTF-8 and turns its currentColor into plain black.
 */
#include "resources/IconText.h"

namespace varn
{
    juce::String IconText::forDrawing (const char* svgBytes, int size)
    {
        if (svgBytes == nullptr || size <= 0)
            return {};

        return juce::String::fromUTF8 (svgBytes, size).replace ("currentColor", "#000000");
    }
}
