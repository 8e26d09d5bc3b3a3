#pragma once

#include <juce_graphics/juce_graphics.h>

#include "TestPaths.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** The build folder's folder for this binary's pictures: the test target defines
        VARN_PICTURES_FOLDER, relative to the build folder (so that its objects hold no path of
        the clone). */
    inline juce::File picturesFolder()
    {
        return juce::File (buildFolder()).getChildFile (VARN_PICTURES_FOLDER);
    }

    /** Writes a drawing into the binary's pictures folder, for a person to look at. */
    inline juce::File savePicture (const juce::Image& image, const juce::String& fileName)
    {
        const auto folder = picturesFolder();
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
