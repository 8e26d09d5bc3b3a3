#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    struct FFmpegFormat;

    /** One format that documents can be saved to right now: its name and extension, the bit
        depths or quality choices it offers, whether it carries markers and regions, and which
        writer produces it. A plain record; AudioFileIO keeps the offered list. */
    struct SaveFormat
    {
        juce::String name;                      // what FileSettings::format refers to (exact match)
        juce::String extension;                 // with its dot
        std::vector<int> bitDepths;             // ascending; empty for formats with qualities
        bool writesMarkers = false;
        bool writesRegions = false;             // false: a region is written as two markers
        bool writesLoop = false;                // with its markers; only where writesMarkers
        juce::StringArray qualities;
        int defaultQuality = 0;
        const FFmpegFormat* ffmpegFormat = nullptr;   // not owned; lives for the process
        juce::String afconvertFormat;           // "aac" or "alac", else empty

        /** Written by the class library's own writer. */
        bool isNative() const noexcept          { return ffmpegFormat == nullptr && afconvertFormat.isEmpty(); }
    };
}
