/*
 * Decodes Ogg Opus from a JUCE input stream and encodes it to a JUCE output stream.
 * createReaderFor opens the file through the stream callbacks and hands both to an OpusReader,
 * whose readSamples seeks when asked for a new place, decodes into one pending block and copies
 * from it. createWriterFor builds an OpusWriter, which interleaves samples for the encoder and
 * gets the encoded bytes back through writeCallback. On success the stream belongs to the reader
 * or writer. The library handles are freed in the derived destructors, before the JUCE base class
 * deletes the stream they still use.
 */
#include "audio/OpusAudioFormat.h"

#include "helper/InterleavedFrames.h"

#include <opusenc.h>
#include <opusfile.h>

#include <vector>

namespace varn
{
    namespace
    {
        const char* const opusFormatName = "Opus file";

        int readCallback (void* stream, unsigned char* ptr, int numBytes)
        {
            return static_cast<juce::InputStream*> (stream)->read (ptr, numBytes);
        }

        // Resolves whence to an absolute byte position, with SEEK_SET as the remaining case:
        // offset -100 from the end of a 1000-byte stream gives 900. A target before the start is
        // refused without touching the stream.
        int seekCallback (void* stream, opus_int64 offset, int whence)
        {
            auto* in = static_cast<juce::InputStream*> (stream);
            juce::int64 target = offset;

            if (whence == SEEK_CUR)
                target += in->getPosition();
            else if (whence == SEEK_END)
                target += in->getTotalLength();

            return target >= 0 && in->setPosition (target) ? 0 : -1;
        }

        opus_int64 tellCallback (void* stream)
        {
            return static_cast<juce::InputStream*> (stream)->getPosition();
        }

        //==============================================================================
        class OpusReader final : public juce::AudioFormatReader
        {
        public:
            // Takes over the stream and the already opened file. Link -1 asks for the current
            // link, which just after opening is the first one, so its channel count becomes that
            // of the whole reader.
            OpusReader (juce::InputStream* in, OggOpusFile* fileToUse)
                : juce::AudioFormatReader (in, opusFormatName), file (fileToUse)
            {
                sampleRate = 48000.0;
                numChannels = (unsigned int) juce::jmax (0, op_channel_count (file, -1));
                bitsPerSample = 32;
                usesFloatingPointData = true;
                // A stream that cannot seek gives a negative error code here, which becomes length
                // 0.
                lengthInSamples = juce::jmax ((opus_int64) 0, op_pcm_total (file, -1));

                // Room for a whole packet of the widest link, so that no decode is cut short.
                int widest = 1;

                for (int link = 0, links = op_link_count (file); link < links; ++link)
                    widest = juce::jmax (widest, juce::jlimit (1, 255, op_channel_count (file, link)));

                // op_read_float counts its buffer in floats over all channels, so stereo needs
                // 5760 * 2 = 11520.
                decoded.resize ((size_t) maxPacketFrames * (size_t) widest);
            }

            ~OpusReader() override
            {
                op_free (file);
            }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // JUCE passes float destinations as int pointers when usesFloatingPointData is
                // set, hence the cast. Clears from frame `from` of the request to its end, so that
                // the early returns leave no stale data in dest.
                auto clear = [&] (int from)
                {
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + startOffsetInDestBuffer + from,
                                                                numSamples - from);
                };

                if (startSampleInFile != position)
                {
                    // Reads that follow on from each other go on with the pending block; after a
                    // jump it belongs to the old place and must not be handed out.
                    pendingFrames = pendingStart = 0;

                    if (op_pcm_seek (file, startSampleInFile) != 0)
                    {
                        clear (0);
                        return false;
                    }

                    position = startSampleInFile;
                }

                int done = 0;

                // One request may span several decodes and one decode several requests: with 960
                // frames pending, a request for 1000 copies those, decodes again and copies 40,
                // and the rest of the new block waits with pendingStart at 40.
                while (done < numSamples)
                {
                    if (pendingFrames == 0 && ! decodeMore())
                    {
                        clear (done);
                        // Running past the end counts as success with silence, a decode error as
                        // failure with silence.
                        return finished;
                    }

                    const int n = juce::jmin (numSamples - done, pendingFrames);
                    copyPending (dest, numDestChannels, startOffsetInDestBuffer + done, n);
                    pendingStart += n;
                    pendingFrames -= n;
                    done += n;
                    position += n;
                }

                return true;
            }

        private:
            OggOpusFile* const file;
            juce::int64 position = 0;

            // Decoded frames not yet handed out: a link of a chained file may have another
            // channel count than the first, and a decode returns what one packet holds.
            std::vector<float> decoded;
            int pendingChannels = 1, pendingStart = 0, pendingFrames = 0;
            bool finished = false;

            // The most frames one Opus packet decodes to (120 ms at 48 kHz).
            static constexpr int maxPacketFrames = 5760;

            // Refills the pending block. Call it only when pendingFrames is 0, because it
            // overwrites decoded. It returns false both at the end and on an error, and finished
            // tells the two apart.
            bool decodeMore()
            {
                for (;;)
                {
                    int link = -1;
                    const int got = op_read_float (file, decoded.data(), (int) decoded.size(), &link);

                    // A hole means missing or damaged data in the stream; decoding can go on after
                    // it, so it does not end the read.
                    if (got == OP_HOLE)
                        continue;

                    finished = got == 0;

                    if (got <= 0)
                        return false;

                    // The link these frames came from decides how they are interleaved, and it can
                    // change from one decode to the next.
                    pendingChannels = juce::jlimit (1, 255, op_channel_count (file, link));
                    pendingStart = 0;
                    pendingFrames = got;
                    return true;
                }
            }

            // Frames of the pending block into the file's channel count: a mono link fills every
            // channel, a wider link folds into a mono file, otherwise channels map by index.
            void copyPending (int* const* dest, int numDestChannels, int destOffset, int frames) const
            {
                const int channels = pendingChannels;
                // pendingStart counts frames, so frame 40 of a stereo block begins at float 80.
                const auto* in = decoded.data() + (size_t) pendingStart * (size_t) channels;
                const int fileChannels = (int) numChannels;

                if (channels == fileChannels || (channels != 1 && fileChannels != 1))
                {
                    deinterleaveInto (dest, numDestChannels, destOffset, in, channels, frames);
                    return;
                }

                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;

                    auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;

                    // The caller may ask for more channels than the file has; those get silence
                    // instead of what the buffer held.
                    if (c >= fileChannels)
                    {
                        juce::FloatVectorOperations::clear (out, frames);
                    }
                    else if (channels == 1)
                    {
                        juce::FloatVectorOperations::copy (out, in, frames);
                    }
                    else
                    {
                        // Takes the average and not the sum, so that the fold cannot exceed the
                        // loudest channel: 0.9 and 0.5 give 0.7.
                        const float scale = 1.0f / (float) channels;

                        for (int i = 0; i < frames; ++i)
                        {
                            float sum = 0.0f;

                            for (int k = 0; k < channels; ++k)
                                sum += in[(size_t) (i * channels + k)];

                            out[i] = sum * scale;
                        }
                    }
                }
            }
        };

        //==============================================================================
        class OpusWriter final : public juce::AudioFormatWriter
        {
        public:
            // May end without an encoder, so isValid must be checked before use. The library keeps
            // `this` as the callbacks' user pointer, so the object must stay at its address.
            OpusWriter (juce::OutputStream* out, double rate, unsigned int channels, int bitRate)
                : juce::AudioFormatWriter (out, opusFormatName, rate, channels, 32)
            {
                usesFloatingPointData = true;
                comments = ope_comments_create();

                OpusEncCallbacks callbacks { &OpusWriter::writeCallback, &OpusWriter::closeCallback };
                // Opus mapping families: 0 covers mono and stereo, 1 the defined surround orders
                // up to 8 channels, 255 channels without a defined order. So 6 channels take
                // family 1 and 12 take 255.
                const int family = channels <= 2 ? 0 : (channels <= 8 ? 1 : 255);
                int error = 0;

                if (comments != nullptr)
                    encoder = ope_encoder_create_callbacks (&callbacks, this, comments, (opus_int32) rate,
                                                            (int) channels, family, &error);

                if (encoder != nullptr)
                    ope_encoder_ctl (encoder, OPUS_SET_BITRATE (bitRate));
            }

            ~OpusWriter() override
            {
                if (encoder != nullptr)
                {
                    // Draining sends the audio the encoder still holds through writeCallback, so
                    // it needs the output alive and must come before both the destroy and the
                    // flush.
                    ope_encoder_drain (encoder);
                    ope_encoder_destroy (encoder);
                }

                if (comments != nullptr)
                    ope_comments_destroy (comments);

                if (output != nullptr)
                    output->flush();
            }

            bool isValid() const noexcept   { return encoder != nullptr; }
            // The base destructor deletes output, so clearing it leaves the stream with the
            // caller. Meant for a writer without an encoder: with one, the final drain would have
            // nowhere to write.
            void releaseStream() noexcept   { output = nullptr; }

            bool write (const int** samples, int numSamples) override
            {
                // A failure is final, since the stream already lacks a part; later calls return at
                // once.
                if (failed || encoder == nullptr)
                    return false;

                if (numSamples <= 0)
                    return true;

                const int channels = (int) numChannels;
                interleaved.resize ((size_t) (numSamples * channels));

                for (int c = 0; c < channels; ++c)
                {
                    // A null channel is written as silence, which keeps the other channels at
                    // their place in the frame.
                    const auto* in = reinterpret_cast<const float*> (samples[c]);

                    for (int i = 0; i < numSamples; ++i)
                        interleaved[(size_t) (i * channels + c)] = in != nullptr ? in[i] : 0.0f;
                }

                // The length is in frames per channel, not in floats. The call may run
                // writeCallback, which can set failed itself, so the result comes from the flag
                // and not from the return code alone.
                if (ope_encoder_write_float (encoder, interleaved.data(), numSamples) != OPE_OK)
                    failed = true;

                return ! failed;
            }

        private:
            // Non-zero tells the encoder that the write failed, and the flag carries the failure
            // on to write.
            static int writeCallback (void* user, const unsigned char* ptr, opus_int32 len)
            {
                auto* self = static_cast<OpusWriter*> (user);

                if (self->output == nullptr || ! self->output->write (ptr, (size_t) len))
                {
                    self->failed = true;
                    return 1;
                }

                return 0;
            }

            static int closeCallback (void*) { return 0; }

            OggOpusComments* comments = nullptr;
            OggOpusEnc* encoder = nullptr;
            std::vector<float> interleaved;
            bool failed = false;
        };
    }

    //==============================================================================
    OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat (opusFormatName, juce::StringArray { ".opus", ".oga" }) {}
    OpusAudioFormat::~OpusAudioFormat() = default;

    juce::Array<int> OpusAudioFormat::getPossibleSampleRates()
    {
        return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    }

    juce::Array<int> OpusAudioFormat::getPossibleBitDepths()   { return { 32 }; }

    // Keeps the order of bitRates, because createWriterFor uses the index of the chosen option to
    // look up the rate.
    juce::StringArray OpusAudioFormat::getQualityOptions()
    {
        juce::StringArray names;

        for (auto rate : bitRates)
            names.add (juce::String (rate) + " kbps");

        return names;
    }

    // Returns null when the stream cannot be opened as Opus, and then either deletes it or moves
    // it back to where it stood, so that another format can try it.
    juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (source == nullptr)
            return nullptr;

        // With no close callback, op_free leaves the stream open for its JUCE owner.
        const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
        const auto start = source->getPosition();
        int error = 0;
        auto* file = op_open_callbacks (source, &callbacks, nullptr, 0, &error);

        if (file != nullptr && op_channel_count (file, -1) > 0)
            return new OpusReader (source, file);

        // Must come before the stream is deleted below, as the file still refers to it.
        if (file != nullptr)
            op_free (file);

        if (deleteStreamIfOpeningFails)
            delete source;
        else
            source->setPosition (start);

        return nullptr;
    }

    juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream* out, double sampleRate,
                                                               unsigned int numChannels, int, const juce::StringPairArray&,
                                                               int qualityOptionIndex)
    {
        // Nothing has taken the stream yet, so the caller keeps it on this return too.
        if (out == nullptr || numChannels < 1 || numChannels > 255 || sampleRate < 1.0 || sampleRate > 768000.0)
            return nullptr;

        // An index outside 0..5 falls back to 2, which is 128 kbps.
        const int index = juce::isPositiveAndBelow (qualityOptionIndex, (int) std::size (bitRates)) ? qualityOptionIndex
                                                                                                     : defaultQuality;
        // Odd counts round up: 3 channels make 2 pairs, so 128 kbps becomes 256000 bits per
        // second. Mono counts as one pair.
        const int pairs = juce::jmax (1, ((int) numChannels + 1) / 2);
        auto writer = std::make_unique<OpusWriter> (out, sampleRate, numChannels, bitRates[index] * 1000 * pairs);

        if (! writer->isValid())
        {
            // The caller keeps the stream when no writer is made.
            writer->releaseStream();
            return nullptr;
        }

        return writer.release();
    }
}
