#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** One export format written through FFmpeg. */
    struct FFmpegFormat
    {
        juce::String name;
        juce::String extension;                 // with its dot
        juce::String encoder;
        juce::String fallbackEncoder;           // empty when there is none
        juce::StringArray qualities;
        std::vector<juce::StringArray> qualityArguments;
        int defaultQuality = 0;
        juce::StringArray extraArguments;
    };

    /** A user-installed ffmpeg program, run as a child process.

        Only the surface that the audio-file reader and writer call is here so far: it reports
        no export formats, no encoders and no extra extensions, and decoding fails with a
        message, so every caller takes its native path. */
    class FFmpeg
    {
    public:
        explicit FFmpeg (juce::File executable = {});

        const juce::File& getExecutable() const noexcept   { return executable; }
        /** True when the program file exists. */
        bool exists() const                                 { return executable.existsAsFile(); }

        static const std::vector<FFmpegFormat>& getExportFormats();
        static juce::StringArray getImportExtensions();

        bool hasEncoder (const juce::String& name) const;
        /** The codec of the file's first audio stream, or empty. */
        juce::String probeCodec (const juce::File& file) const;
        /** Decodes any readable file into a WAV file. */
        bool decode (const juce::File& input, const juce::File& wavOutput, const ProgressCallback& progress,
                     juce::String& error) const;

    private:
        juce::File executable;
    };
}
