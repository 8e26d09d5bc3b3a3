#pragma once

// Audio, documents and pixel reading for the tests that paint the views into images.

#include "document/Document.h"
#include "document/Workspace.h"
#include "Pictures.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace varn::test
{
    /** An edit list of one memory workspace whose samples the function gives, its overview built. */
    inline EditList makeAudio (int channels, juce::int64 length, const std::function<float (int, juce::int64)>& sample,
                               double rate = 44100.0)
    {
        juce::AudioBuffer<float> buffer (channels, (int) length);
        for (int c = 0; c < channels; ++c)
            for (juce::int64 i = 0; i < length; ++i)
                buffer.setSample (c, (int) i, sample (c, i));

        auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), rate);
        workspace->buildPeaks ({});
        return EditList::fromWorkspace (workspace);
    }

    /** A full-scale square with the half period given in samples. */
    inline EditList makeSquare (int channels, juce::int64 length, int halfPeriod)
    {
        return makeAudio (channels, length, [halfPeriod] (int, juce::int64 i) { return (i / halfPeriod) % 2 == 0 ? 1.0f : -1.0f; });
    }

    inline EditList makeConstant (int channels, juce::int64 length, float value)
    {
        return makeAudio (channels, length, [value] (int, juce::int64) { return value; });
    }

    inline juce::Image makeImage (int width, int height)
    {
        return juce::Image (juce::Image::ARGB, width, height, true);
    }

    /** The colour a fill of `colour` leaves on `under`. */
    inline juce::Colour over (juce::Colour under, juce::Colour colour)
    {
        return under.overlaidWith (colour);
    }

    /** The rows of a column whose pixel matches the colour. */
    inline std::vector<int> rowsOfColour (const juce::Image& image, int x, juce::Colour colour, int tolerance = 3)
    {
        std::vector<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            if (closeTo (image.getPixelAt (x, y), colour, tolerance))
                rows.push_back (y);

        return rows;
    }
}
