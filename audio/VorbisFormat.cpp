/*
 * Decodes Ogg Vorbis from a juce::InputStream by giving libvorbisfile callbacks that forward its
 * reads, seeks and tells to that stream. The reader opens the file in its constructor;
 * createReaderFor then asks whether that worked and passes the outcome on with the stream's
 * starting position. A read seeks only when it doesn't continue the previous one, then copies
 * decoded blocks until the request is filled.
 */
#include "audio/VorbisFormat.h"
#include "audio/ReaderHandOff.h"

#include <vorbis/vorbisfile.h>

#include <climits>

namespace varn
{
    namespace
    {
        class VorbisReader final : public juce::AudioFormatReader
        {
        public:
            explicit VorbisReader (juce::InputStream* in) : juce::AudioFormatReader (in, "Ogg-Vorbis file")
            {
                // No close callback: the AudioFormatReader base deletes the stream, so vorbisfile
                // must not.
                const ov_callbacks callbacks { &readCallback, &seekCallback, nullptr, &tellCallback };
                opened = ov_open_callbacks (input, &file, nullptr, 0, callbacks) == 0;

                if (! opened)
                    return;

                const auto* info = ov_info (&file, -1);
                const auto total = ov_pcm_total (&file, -1);

                // The total is negative for a stream that can't seek. Returning here leaves
                // sampleRate at 0, which isUsable takes as failure, while opened stays true so
                // that the destructor still frees the decoder.
                if (info == nullptr || info->channels < 1 || info->rate <= 0 || total < 0)
                    return;

                sampleRate = (double) info->rate;
                numChannels = (unsigned int) info->channels;
                bitsPerSample = 32;
                usesFloatingPointData = true;
                lengthInSamples = (juce::int64) total;
            }

            ~VorbisReader() override
            {
                // A failed open has already released its own state.
                if (opened)
                    ov_clear (&file);
            }

            bool isUsable() const noexcept      { return opened && sampleRate > 0.0; }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // Shortens numSamples by reference and silences the rest: with a length of 1000, a
                // read of 200 from 900 goes on with 100. A start past the end makes it negative.
                clearSamplesBeyondAvailableLength (dest, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);
                if (numSamples <= 0)
                    return true;

                if (startSampleInFile != position)
                {
                    if (ov_pcm_seek (&file, (ogg_int64_t) startSampleInFile) != 0)
                    {
                        clearFrom (dest, numDestChannels, startOffsetInDestBuffer, 0, numSamples);
                        return false;
                    }

                    position = startSampleInFile;
                }

                int done = 0;

                while (done < numSamples)
                {
                    float** pcm = nullptr;
                    int section = 0;
                    // Often gives fewer samples than asked for, hence the loop. pcm points into
                    // the decoder's own buffers, valid until the next call, so the block is copied
                    // at once.
                    const auto got = ov_read_float (&file, &pcm, numSamples - done, &section);

                    if (got == OV_HOLE)
                        continue;   // a gap in the stream: the decoder goes on after it

                    // 0 is the end of the stream: the rest is silent and the read succeeds. A
                    // negative code is an error, silenced too but reported as false.
                    if (got <= 0)
                    {
                        clearFrom (dest, numDestChannels, startOffsetInDestBuffer, done, numSamples);
                        return got == 0;
                    }

                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                        {
                            auto* out = reinterpret_cast<float*> (dest[c]) + startOffsetInDestBuffer + done;

                            if (c < (int) numChannels)
                                juce::FloatVectorOperations::copy (out, pcm[c], (int) got);
                            else
                                juce::FloatVectorOperations::clear (out, (int) got);
                        }

                    done += (int) got;
                    position += got;
                }

                return true;
            }

        private:
            static void clearFrom (int* const* dest, int numDestChannels, int offset, int from, int to)
            {
                for (int c = 0; c < numDestChannels; ++c)
                    if (dest[c] != nullptr)
                        juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + offset + from, to - from);
            }

            static size_t readCallback (void* buffer, size_t size, size_t count, void* source)
            {
                // Keeps the division below from dividing by zero.
                if (size == 0)
                    return 0;

                const auto bytes = juce::jmin (size * count, (size_t) INT_MAX);
                // Like fread, counts whole items and gives 0 where the stream reports a negative
                // error.
                return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (buffer, (int) bytes)) / size;
            }

            static int seekCallback (void* source, ogg_int64_t offset, int whence)
            {
                auto* in = static_cast<juce::InputStream*> (source);

                if (whence == SEEK_CUR)
                    offset += in->getPosition();
                else if (whence == SEEK_END)
                    offset += in->getTotalLength();

                // An unknown total length is -1, so a seek to the end of such a stream fails here.
                return offset >= 0 && in->setPosition (offset) ? 0 : -1;
            }

            static long tellCallback (void* source)
            {
                return (long) static_cast<juce::InputStream*> (source)->getPosition();
            }

            OggVorbis_File file {};
            bool opened = false;
            // The sample the decoder delivers next, counted from the start of the file.
            juce::int64 position = 0;
        };
    }

    juce::AudioFormatReader* VorbisFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (source == nullptr)
            return nullptr;

        // Taken first, because opening moves the stream.
        const auto start = source->getPosition();
        auto reader = std::make_unique<VorbisReader> (source);

        // Asked before the call below, whose arguments may be evaluated in any order.
        const bool usable = reader->isUsable();
        return handOffReader (std::move (reader), usable, source, start, deleteStreamIfOpeningFails);
    }
}
