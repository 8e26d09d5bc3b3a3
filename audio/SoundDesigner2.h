#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace varn
{
    /** Sound Designer II files: headerless big-endian integer frames in the data fork,
        described by three "STR " resources ("sample-size", "channels", "sample-rate") in the
        resource fork. Linux keeps no named forks, so the fork is read from the AppleDouble
        companion ("._" + name) that copying from a Mac leaves beside the file. */
    namespace SoundDesigner2
    {
        struct Format
        {
            int bytesPerSample = 0;     // 1 to 4
            int numChannels = 0;        // 1 to 64
            double sampleRate = 0.0;    // 1000 to 1000000

            bool operator== (const Format&) const = default;
        };

        /** The whole resource fork: the file's named fork where the system has one, else its
            AppleDouble companion; empty when neither exists. */
        juce::MemoryBlock readResourceFork (const juce::File& file);

        /** The format described by a resource fork, or an AppleDouble file holding one. Every
            offset is checked against the block, so damaged forks give nothing. */
        std::optional<Format> parseResourceFork (const juce::MemoryBlock& block);

        /** A reader over the data fork, or null when the file is no readable SD2 file. */
        std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);
    }
}
