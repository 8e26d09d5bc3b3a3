#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** "FLAC file": written by the class library's encoder (its tags added after, by FileTags),
        read by libFLAC directly, so that
        a file cut short or with damaged frames is noticed (its reader is a ReadDamage) rather
        than padded with silence, and so that its Vorbis comments reach the reader's metadata
        as "VorbisComment:" + name pairs. Samples come as integers of the stream's bit depth,
        at most 32 channels' worth. A reader is used on one thread at a time. */
    class FlacFormat final : public juce::FlacAudioFormat
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

        /** The metadata key prefix of the Vorbis comments a reader passes on. */
        static constexpr const char* commentPrefix = "VorbisComment:";
    };
}
