#include "helper/Mp3AudioFormat.h"

#include "helper/InterleavedFrames.h"
#include "helper/ReadDamage.h"

#include <mpg123.h>

#include <climits>
#include <vector>

namespace varn
{
    namespace
    {
        const char* const mp3FormatName = "MP3 file";

        // Frames decoded per call: about one second at most rates, so a long read takes few calls.
        constexpr int blockFrames = 32768;

        /** One libmpg123 handle reading from a stream it does not own. */
        class Decoder
        {
        public:
            explicit Decoder (juce::InputStream& sourceToUse) : source (sourceToUse)
            {
                int error = MPG123_OK;
                handle = mpg123_new (nullptr, &error);

                if (handle != nullptr)
                {
                    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
                    // Junk inside a stream is skipped however long it is, as other decoders do,
                    // rather than ending the stream there.
                    mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0.0);
                    mpg123_replace_reader_handle (handle, &Decoder::readCallback, &Decoder::seekCallback, nullptr);
                }
            }

            ~Decoder()
            {
                if (handle != nullptr)
                    mpg123_delete (handle);   // closes the stream's use too
            }

            /** Opens the stream from its start, decoding to float in the given channel layout
                (mono, stereo or either). */
            bool open (juce::int64 start, int channels)
            {
                if (handle == nullptr || ! source.setPosition (start))
                    return false;

                base = start;

                mpg123_close (handle);
                mpg123_format_none (handle);

                const long* rates = nullptr;
                size_t numRates = 0;
                mpg123_rates (&rates, &numRates);

                for (size_t i = 0; i < numRates; ++i)
                    mpg123_format (handle, rates[i], channels, MPG123_ENC_FLOAT_32);

                return mpg123_open_handle (handle, this) == MPG123_OK;
            }

            mpg123_handle* get() const noexcept     { return handle; }

        private:
            static mpg123_ssize_t readCallback (void* self, void* buffer, size_t numBytes)
            {
                auto& in = static_cast<Decoder*> (self)->source;
                return in.read (buffer, (int) juce::jmin (numBytes, (size_t) INT_MAX));
            }

            static off_t seekCallback (void* self, off_t offset, int whence)
            {
                // Offsets are the decoder's, counted from where the MP3 data starts in the stream.
                auto& decoder = *static_cast<Decoder*> (self);
                auto& in = decoder.source;
                juce::int64 target = offset;

                if (whence == SEEK_CUR)
                    target += in.getPosition() - decoder.base;
                else if (whence == SEEK_END)
                    target += in.getTotalLength() - decoder.base;

                return target >= 0 && in.setPosition (decoder.base + target) ? (off_t) (in.getPosition() - decoder.base)
                                                                               : (off_t) -1;
            }

            juce::InputStream& source;
            juce::int64 base = 0;
            mpg123_handle* handle = nullptr;

            JUCE_DECLARE_NON_COPYABLE (Decoder)
        };

        //==============================================================================
        class Mp3Reader final : public juce::AudioFormatReader, public ReadDamage
        {
        public:
            /** declared is what the stream's header declares, and the reader's length; reading
                past what it holds marks the readable end. */
            Mp3Reader (juce::InputStream* in, std::unique_ptr<Decoder> decoderToUse, double rate, int channels,
                       juce::int64 skipToUse, juce::int64 declared)
                : juce::AudioFormatReader (in, mp3FormatName), decoder (std::move (decoderToUse)), skip (skipToUse)
            {
                sampleRate = rate;
                numChannels = (unsigned int) channels;
                bitsPerSample = 32;
                usesFloatingPointData = true;
                lengthInSamples = declared;
            }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                clearSamplesBeyondAvailableLength (dest, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);

                auto clear = [&] (int from)
                {
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + startOffsetInDestBuffer + from,
                                                                numSamples - from);
                };

                if (numSamples <= 0)
                    return true;

                if (startSampleInFile != position)
                {
                    if (mpg123_seek (decoder->get(), (off_t) (startSampleInFile + skip), SEEK_SET) < 0)
                    {
                        clear (0);
                        return false;
                    }

                    position = startSampleInFile;
                }

                const int channels = (int) numChannels;
                int done = 0;

                while (done < numSamples)
                {
                    const int wanted = juce::jmin (numSamples - done, blockFrames);
                    interleaved.resize ((size_t) (wanted * channels));
                    size_t bytes = 0;
                    const int result = mpg123_read (decoder->get(), interleaved.data(), interleaved.size() * sizeof (float), &bytes);
                    const int got = (int) (bytes / (sizeof (float) * (size_t) channels));

                    deinterleaveInto (dest, numDestChannels, startOffsetInDestBuffer + done, interleaved.data(), channels, got);

                    done += got;
                    position += got;

                    // A format change cannot alter the fixed channel count; it only asks to go on.
                    if (got == 0 && result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    {
                        clear (done);

                        // The scan counted frames that do not decode: the stream ends here.
                        if (position < lengthInSamples)
                            readableEnd = readableEnd < 0 ? position : juce::jmin (readableEnd, position);

                        return result == MPG123_DONE && position >= lengthInSamples;
                    }
                }

                return true;
            }

            juce::int64 getReadableEnd() const noexcept override    { return readableEnd; }

        private:
            std::unique_ptr<Decoder> decoder;
            juce::int64 skip = 0;   // frames of delay taken off where the decoder cannot
            juce::int64 position = 0, readableEnd = -1;
            std::vector<float> interleaved;
        };
    }

    //==============================================================================
    Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}
    Mp3AudioFormat::~Mp3AudioFormat() = default;

    juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
    {
        return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    }

    juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (source == nullptr)
            return nullptr;

        const auto start = source->getPosition();
        auto decoder = std::make_unique<Decoder> (*source);
        long rate = 0;
        int channels = 0, encoding = 0;

        // The first frame decides the channel count; the stream is then opened again held to
        // it, so that a later frame in another mode is converted rather than changing the layout.
        bool opened = decoder->open (start, MPG123_MONO | MPG123_STEREO)
                       && mpg123_getformat (decoder->get(), &rate, &channels, &encoding) == MPG123_OK
                       && (channels == 1 || channels == 2) && rate > 0
                       && decoder->open (start, channels == 1 ? MPG123_MONO : MPG123_STEREO);

        // What the Xing or LAME frame declares, before the scan counts what is there.
        const auto declaredFrames = opened ? (juce::int64) mpg123_framelength (decoder->get()) : (juce::int64) -1;
        const auto declaredLength = opened ? (juce::int64) mpg123_length (decoder->get()) : (juce::int64) -1;
        long encoderDelay = -1;

        if (opened)
            mpg123_getstate (decoder->get(), MPG123_ENC_DELAY, &encoderDelay, nullptr);

        opened = opened && mpg123_scan (decoder->get()) == MPG123_OK;
        auto length = opened ? (juce::int64) mpg123_length (decoder->get()) : (juce::int64) -1;
        const auto frames = opened ? (juce::int64) mpg123_framelength (decoder->get()) : (juce::int64) -1;
        const auto frameSamples = opened ? (juce::int64) mpg123_spf (decoder->get()) : (juce::int64) 0;
        juce::int64 skip = 0, declared = length;

        // A stream cut short holds fewer frames than its header declares, and the decoder then
        // gives up its gapless mode (the end it was told of never comes): the encoder's delay
        // and the decoder's own are taken off here instead, as the whole file has them taken
        // off, and the file declares its whole length.
        if (opened && declaredFrames > 0 && frames > 0 && frames < declaredFrames && declaredLength > length
             && frameSamples > 0 && length == frames * frameSamples && encoderDelay >= 0)
        {
            constexpr juce::int64 decoderDelay = 529;
            skip = juce::jmin (length, (juce::int64) encoderDelay + decoderDelay);
            length -= skip;
            declared = declaredLength;
        }

        if (opened && length >= 0 && mpg123_seek (decoder->get(), (off_t) skip, SEEK_SET) == (off_t) skip)
            return new Mp3Reader (source, std::move (decoder), (double) rate, channels, skip, declared);

        decoder.reset();

        if (deleteStreamIfOpeningFails)
            delete source;
        else
            source->setPosition (start);

        return nullptr;
    }
}
