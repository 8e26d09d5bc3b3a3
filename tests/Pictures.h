#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace varn::test
{
    /** Writes a drawing into the build folder's "pictures", for a person to look at. The test
        target defines VARN_PICTURES_DIR. */
    inline juce::File savePicture (const juce::Image& image, const juce::String& fileName)
    {
        const juce::File folder (VARN_PICTURES_DIR);
        EXPECT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (fileName);
        file.deleteFile();

        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }

    /** Two colours equal within a little rounding, for pixels of anti-aliased drawing. */
    inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}
