#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace varn
{
    /** A text that a class library reader takes as UTF-8, with the bytes of malformed text made
        plain ('?'), so that it never decodes past the text's end. */
    inline void makeValidText (char* text, int length)
    {
        if (length > 0 && ! juce::CharPointer_UTF8::isValidString (text, length))
            for (int i = 0; i < length; ++i)
                if ((juce::uint8) text[i] >= 0x80)
                    text[i] = '?';
    }

    /** Opens one of the class library's readers through a stream that screens the file's header
        (`Stream`: constructed from the source, with `headerRead()` once the reader has read the
        header and `releaseSource()` to hand the source back). The reader owns the stream and the
        source when it opens; when it doesn't, the source is deleted or handed back as the class
        library's `createReaderFor` would. */
    template <typename Stream, typename OpenReader>
    juce::AudioFormatReader* openThroughHeaderScreen (juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                                      OpenReader&& openReader)
    {
        if (source == nullptr)
            return nullptr;

        auto screened = std::make_unique<Stream> (source);

        if (auto* reader = openReader (screened.get()))
        {
            screened.release()->headerRead();   // the reader owns it now
            return reader;
        }

        if (! deleteStreamIfOpeningFails)
            screened->releaseSource();

        return nullptr;
    }
}
