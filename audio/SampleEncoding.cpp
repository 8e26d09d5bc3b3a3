/*
 * Translates the format code that libsndfile reads from a header into a bit depth and an encoding
 * text, and answers whether a save can write such a pair. The container is tested first, then the
 * sample subtype chooses the pair. The question about saving goes by the extension alone and is
 * passed on to the WAV or AIFF writer.
 */
#include "audio/SampleEncoding.h"

#include "audio/AiffWriter.h"
#include "document/FloatWavWriter.h"

#include <sndfile.h>

namespace varn
{
    std::optional<SampleEncoding> SampleEncoding::of (const juce::File& file)
    {
        SF_INFO info {};
        auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

        if (handle == nullptr)
            return {};

        // Closed before the checks below: info already holds what they need, and their early
        // returns would otherwise leak the handle.
        sf_close (handle);
        const auto type = info.format & SF_FORMAT_TYPEMASK;

        if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64 && type != SF_FORMAT_AIFF)
            return {};

        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8:   return SampleEncoding { 8, {} };
            case SF_FORMAT_PCM_16:                          return SampleEncoding { 16, {} };
            case SF_FORMAT_PCM_24:                          return SampleEncoding { 24, {} };
            // The word sets these apart from 32-bit floating point, whose encoding is empty.
            case SF_FORMAT_PCM_32:                          return SampleEncoding { 32, "integer" };
            case SF_FORMAT_FLOAT:                           return SampleEncoding { 32, {} };
            case SF_FORMAT_DOUBLE:                          return SampleEncoding { 64, {} };
            case SF_FORMAT_ULAW:                            return SampleEncoding { 8, "mu-law" };
            case SF_FORMAT_ALAW:                            return SampleEncoding { 8, "A-law" };
            default:                                        break;
        }

        // Compressed samples decode to 16 bits, which a save without them then writes.
        SF_FORMAT_INFO name {};
        name.format = info.format & SF_FORMAT_SUBMASK;
        // The query is about the library, not a file, hence the null handle; 0 means the subtype
        // was found.
        const auto known = sf_command (nullptr, SFC_GET_FORMAT_INFO, &name, sizeof (name)) == 0 && name.name != nullptr;
        return SampleEncoding { 16, known ? juce::String (name.name) : juce::String ("compressed") };
    }

    bool SampleEncoding::keptIn (const juce::String& extension, int bitDepth, const juce::String& encoding)
    {
        // ".WAV" and "wav" both become "wav".
        const auto e = extension.trimCharactersAtStart (".").toLowerCase();

        if (e == "wav" || e == "wave" || e == "bwf")
            return FloatWavWriter::writes (bitDepth, encoding);

        if (e == "aiff" || e == "aif" || e == "aifc")
            return AiffWriter::writes (bitDepth, encoding);

        return true;
    }
}
