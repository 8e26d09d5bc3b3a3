#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** "Ogg-Vorbis file": written by the class library's encoder, read by libvorbisfile
        directly, also under the ".oga" extension Linux systems give these files. The reader
        passes on no tags (FileTags reads them whole, in UTF-8); samples come as 32-bit float.
        A reader is used on one thread at a time. */
    class VorbisFormat final : public juce::OggVorbisAudioFormat
    {
    public:
        juce::StringArray getFileExtensions() const override    { return { ".ogg", ".oga" }; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    };
}
