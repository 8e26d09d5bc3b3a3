#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace varn
{
    /** How a WAV or AIFF file stores its samples, in the terms a document's FileSettings keeps
        them (its bitDepth and encoding), read from the file's header by libsndfile, which
        knows every kind of samples these files hold. Any thread.
    */
    struct SampleEncoding
    {
        int bitDepth = 24;          // 32 and 64 floating point, but with encoding "integer"
        juce::String encoding;      // as FileSettings::encoding

        /** The samples of a WAV (also RF64) or AIFF file; nothing for other files and headers
            libsndfile can't read. */
        static std::optional<SampleEncoding> of (const juce::File& file);

        /** Whether a save into a WAV or AIFF file (by the extension, ".wav") writes samples of
            this bit depth and encoding; true for every other kind of file, which has its own. */
        static bool keptIn (const juce::String& extension, int bitDepth, const juce::String& encoding);
    };
}
