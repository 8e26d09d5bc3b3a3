#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace varn
{
    /** A reader made over a caller's stream: handed out when usable; otherwise the stream stays
        the caller's (put back where it was) unless it is to go. */
    template <typename Reader>
    juce::AudioFormatReader* handOffReader (std::unique_ptr<Reader> reader, bool usable, juce::InputStream* source,
                                            juce::int64 start, bool deleteStreamIfOpeningFails)
    {
        if (usable)
            return reader.release();

        reader->input = nullptr;

        if (deleteStreamIfOpeningFails)
            delete source;
        else
            source->setPosition (start);

        return nullptr;
    }
}
