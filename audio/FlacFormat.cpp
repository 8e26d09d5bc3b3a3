/*
 * Decodes FLAC streams through libFLAC into the left-justified 32-bit integers that JUCE readers
 * deliver. Opening runs the decoder through the metadata, which sets the stream's shape and tags
 * before any audio is decoded. After that, readSamples pulls: it copies what the sample buffer
 * holds and, when the wanted position lies outside it, makes the decoder take one step or seek,
 * during which the callbacks fetch bytes from the input and refill that buffer. The error callback
 * only leaves flags, which the write callback uses to turn damaged stretches into counted silence.
 * Decoder, buffer and flags are shared without a lock, so one reader serves one thread at a time.
 */
#include "audio/FlacFormat.h"
#include "audio/ReaderHandOff.h"

#include "document/TextFromBytes.h"
#include "helper/ReadDamage.h"

#include <FLAC/stream_decoder.h>

#include <climits>
#include <utility>
#include <vector>

namespace varn
{
    namespace
    {
        // The largest channel count metadataCallback accepts; it bounds the number of rows in the
        // sample buffer.
        constexpr int maxChannels = 32;

        // Holds one stretch of decoded audio, the samples from bufferStart up to but not including
        // bufferStart + bufferLength, with one row per channel. Every read is served from that
        // stretch, and a decoder step replaces or extends it.
        class FlacReader final : public juce::AudioFormatReader, public ReadDamage
        {
        public:
            // The base class owns the stream from here on and deletes it with the reader. Each
            // early return leaves opened false, which isOpen reports in place of an exception.
            explicit FlacReader (juce::InputStream* in) : juce::AudioFormatReader (in, "FLAC file")
            {
                decoder = FLAC__stream_decoder_new();

                if (decoder == nullptr)
                    return;

                // Both settings must come before the init call, as libFLAC refuses them on an
                // initialised decoder. A checksum over the whole stream would mean little to a
                // reader that seeks.
                FLAC__stream_decoder_set_md5_checking (decoder, false);
                // By default libFLAC reports only STREAMINFO; without this line the tags would
                // never reach metadataCallback.
                FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);

                if (FLAC__stream_decoder_init_stream (decoder, &readCallback, &seekCallback, &tellCallback, &lengthCallback,
                                                      &eofCallback, &writeCallback, &metadataCallback, &errorCallback, this)
                        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                    return;

                // The decoder can pass the metadata successfully although metadataCallback refused
                // the STREAMINFO values, so hasInfo is needed as well.
                opened = FLAC__stream_decoder_process_until_end_of_metadata (decoder) && hasInfo;
            }

            ~FlacReader() override
            {
                if (decoder != nullptr)
                {
                    // Runs before the base class destructor deletes the input, so the decoder is
                    // gone before the stream its callbacks use.
                    FLAC__stream_decoder_finish (decoder);
                    FLAC__stream_decoder_delete (decoder);
                }
            }

            bool isOpen() const noexcept                            { return opened; }

            // Stays -1 until a sequential read finds the stream ending early.
            juce::int64 getReadableEnd() const noexcept override    { return readableEnd; }
            juce::int64 getLostFrames() const noexcept override     { return lostFrames; }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // Zeroes the part of the request past the declared length and lowers numSamples to
                // what remains, so the loop below asks only for positions inside the file.
                clearSamplesBeyondAvailableLength (dest, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);

                // position advances in the file and done in the destination, always by the same
                // amount. idleSteps counts fruitless decoder steps over the whole call, so damaged
                // data cannot keep the loop running without end.
                auto position = startSampleInFile;
                int done = 0, idleSteps = 0;

                while (done < numSamples)
                {
                    const auto bufferEnd = bufferStart + bufferLength;

                    if (position >= bufferStart && position < bufferEnd)
                    {
                        // Takes what the buffer can give, and the loop fetches the rest. With
                        // bufferStart 4096, bufferLength 4096, position 8000 and 500 samples
                        // wanted, n is 192 and from is 3904; position then equals bufferEnd at
                        // 8192, and the next step is sequential.
                        const int n = (int) juce::jmin ((juce::int64) (numSamples - done), bufferEnd - position);
                        const auto from = (size_t) (position - bufferStart);

                        for (int c = 0; c < numDestChannels; ++c)
                            if (dest[c] != nullptr)
                            {
                                // A caller may ask for more channels than the file has; the extra
                                // ones get silence.
                                if (c < (int) numChannels)
                                    std::memcpy (dest[c] + startOffsetInDestBuffer + done, buffer[(size_t) c].data() + from,
                                                 (size_t) n * sizeof (int));
                                else
                                    std::memset (dest[c] + startOffsetInDestBuffer + done, 0, (size_t) n * sizeof (int));
                            }

                        done += n;
                        position += n;
                        continue;
                    }

                    // Once the early end is known, reads from there on go straight to the silence
                    // below without another decoder step.
                    if (readableEnd >= 0 && position >= readableEnd)
                        break;

                    // Sequential reads decode the next frame; anything else seeks, and libFLAC
                    // then delivers the frame from the wanted sample on.
                    const bool sequential = position == bufferEnd && bufferLength > 0;
                    // Set before either kind of step, because a seek also delivers a frame through
                    // writeCallback, and that frame has to replace the buffer.
                    newStep = true;
                    const bool ok = sequential ? FLAC__stream_decoder_process_single (decoder) : seekTo (position);
                    // Fetched before the flush further down, which changes the state.
                    const auto state = FLAC__stream_decoder_get_state (decoder);

                    // bufferEnd dates from before the step, so the range is worked out afresh from
                    // the members writeCallback has just changed.
                    if (position >= bufferStart && position < bufferStart + bufferLength)
                        continue;

                    // A step can end without a frame while the decoder looks for the next one.
                    if (sequential && ok && state != FLAC__STREAM_DECODER_END_OF_STREAM
                         && state != FLAC__STREAM_DECODER_ABORTED && ++idleSteps < 1024)
                        continue;

                    // No frame covers the position. Reading on from the last frame, the stream
                    // ends before its header says; a failed seek only fails this read.
                    if (sequential && (state == FLAC__STREAM_DECODER_END_OF_STREAM || ! ok))
                        readableEnd = readableEnd < 0 ? position : juce::jmin (readableEnd, position);

                    // After a seek error libFLAC decodes nothing more until it is flushed or
                    // reset; without this, later reads would fail too.
                    if (state == FLAC__STREAM_DECODER_SEEK_ERROR)
                        FLAC__stream_decoder_flush (decoder);

                    break;
                }

                // What is not there reads as silence; getReadableEnd says where it began. (A
                // failed read would leave the caller's integers unconverted.)
                if (done < numSamples)
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            std::memset (dest[c] + startOffsetInDestBuffer + done, 0, (size_t) (numSamples - done) * sizeof (int));

                return true;
            }

        private:
            // Emptying the buffer first makes writeCallback see no gap between the old position
            // and the new one. If the seek fails, the zero length also makes the next read seek
            // again rather than count as sequential.
            bool seekTo (juce::int64 position)
            {
                bufferLength = 0;
                bufferStart = position;
                return FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position);
            }

            //==============================================================================
            static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count, void* self)
            {
                auto& in = *static_cast<FlacReader*> (self)->input;
                // The decoder asks with a size_t but the stream reads an int, hence the clamp.
                const int got = in.read (bytes, (int) juce::jmin (*count, (size_t) INT_MAX));
                *count = (size_t) juce::jmax (0, got);
                // A read error, returned as a negative count, ends the stream like a real end
                // does. Zero bytes must not be reported as CONTINUE, or the decoder would keep
                // asking.
                return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }

            // Offsets here and in the tell and length callbacks are the input's own positions, so
            // the three agree with each other.
            static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
            {
                return static_cast<FlacReader*> (self)->input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            }

            static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
            {
                *offset = (FLAC__uint64) static_cast<FlacReader*> (self)->input->getPosition();
                return FLAC__STREAM_DECODER_TELL_STATUS_OK;
            }

            static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
            {
                const auto total = static_cast<FlacReader*> (self)->input->getTotalLength();

                // A negative total means the stream does not know its length.
                if (total < 0)
                    return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

                *length = (FLAC__uint64) total;
                return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
            }

            static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* self)
            {
                return static_cast<FlacReader*> (self)->input->isExhausted();
            }

            // Runs inside a decoder step or seek, possibly several times in one. It places the
            // frame after any gap, decides whether it counts as lost, and updates the buffer that
            // readSamples checks afterwards.
            static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                 const FLAC__int32* const samples[], void* self)
            {
                auto& reader = *static_cast<FlacReader*> (self);
                const int channels = (int) reader.numChannels;

                // The rows and the shift are fixed by STREAMINFO, so a frame of another shape
                // cannot be stored. Aborting makes the step fail, and readSamples stops there.
                if ((int) frame->header.channels != channels || frame->header.bits_per_sample != reader.bitsPerSample)
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

                // libFLAC hands the callback sample numbers even for streams whose frames are
                // numbered by frame.
                const auto first = (juce::int64) frame->header.number.sample_number;
                const auto expected = reader.bufferStart + reader.bufferLength;
                const int n = (int) frame->header.blocksize;
                // Moves samples to the top of 32 bits: a 16-bit file gives 16, so 1 becomes 65536.
                // The depths metadataCallback accepts keep the shift between 0 and 28.
                const int shift = 32 - (int) reader.bitsPerSample;

                // After damaged data the decoder finds the next frame further on: what it skipped
                // reads as silence before the frame, and is counted.
                const auto gap = reader.bufferLength > 0 && first > expected ? juce::jmin (first - expected, (juce::int64) (1 << 22))
                                                                             : (juce::int64) 0;
                // Frames wholly silent right after lost sync are taken for the decoder's filling:
                // real silence there is counted too, and plays the same.
                auto failed = std::exchange (reader.failedCheck, false);
                if (reader.lostSync)
                {
                    bool silent = true;
                    for (int c = 0; c < channels && silent; ++c)
                        for (int i = 0; i < n && silent; ++i)
                            silent = samples[c][i] == 0;
                    // The flag lasts through successive silent frames and is cleared by the first
                    // frame with a nonzero sample, which is kept as real audio.
                    reader.lostSync = silent;
                    failed = failed || silent;
                }
                reader.lostFrames += gap + (failed ? n : 0);

                // One step can deliver several frames (the filling after lost sync comes at once):
                // the step's first frame replaces the buffer, the others follow it there.
                const bool follows = ! std::exchange (reader.newStep, false) && reader.bufferLength > 0 && first >= expected;
                const auto kept = follows ? reader.bufferLength : (juce::int64) 0;
                // The buffer starts at the gap, not the frame. If the old one ended at 8192 and
                // the frame begins at 12288 with 4096 samples, the gap is 4096, bufferStart
                // becomes 8192 and bufferLength 8192, so the position being read is covered.
                if (! follows)
                    reader.bufferStart = first - gap;
                reader.bufferLength = kept + gap + n;

                for (int c = 0; c < channels; ++c)
                {
                    auto& channel = reader.buffer[(size_t) c];
                    // Cutting to kept first drops the old samples, so that the second resize fills
                    // gap and frame with zeros. A failed frame is then silent simply by not being
                    // copied.
                    channel.resize ((size_t) kept);
                    channel.resize ((size_t) (kept + gap + n), 0);

                    // The shift is done unsigned because samples can be negative: -1 at 16 bits
                    // becomes -65536.
                    if (! failed)
                        for (int i = 0; i < n; ++i)
                            channel[(size_t) (kept + gap + i)] = (int) ((juce::uint32) samples[c][i] << shift);
                }

                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
            {
                auto& reader = *static_cast<FlacReader*> (self);

                if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                {
                    const auto& info = metadata->data.stream_info;

                    // Returning here leaves hasInfo false, which makes the constructor report the
                    // file as not opened.
                    if (info.channels < 1 || info.channels > maxChannels || info.bits_per_sample < 4 || info.bits_per_sample > 32)
                        return;

                    reader.sampleRate = (double) info.sample_rate;
                    reader.numChannels = info.channels;
                    reader.bitsPerSample = info.bits_per_sample;
                    reader.lengthInSamples = (juce::int64) info.total_samples;
                    reader.usesFloatingPointData = false;
                    // Only the rows are made here; writeCallback gives them their lengths.
                    reader.buffer.resize (info.channels);
                    reader.hasInfo = true;
                }
                else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                {
                    const auto& comments = metadata->data.vorbis_comment;

                    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
                    {
                        const auto& entry = comments.comments[i];
                        // Tags are outside input: malformed UTF-8 walked by the class library corrupts the heap.
                        const auto text = textFromBytes (reinterpret_cast<const char*> (entry.entry), (int) entry.length);
                        const auto equals = text.indexOfChar ('=');

                        // Entries with no equals sign or an empty name are skipped. The split is
                        // at the first sign, so "title=A=B" is kept under TITLE as "A=B". When a
                        // name repeats, the last value replaces the earlier ones.
                        if (equals > 0)
                            reader.metadataValues.set (FlacFormat::commentPrefix + text.substring (0, equals).toUpperCase(),
                                                       text.substring (equals + 1));
                    }
                }
            }

            static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
            {
                // What damaged data cost is counted in the write callback: a frame that fails its
                // check comes next as silence; after lost sync the decoder fills the frames it
                // skipped with silence (older ones leave a gap), or the stream ends early.
                auto& reader = *static_cast<FlacReader*> (self);
                // The flags differ in reach: failedCheck silences just the next frame, while
                // lostSync holds until a frame with sound arrives.
                if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
                    reader.failedCheck = true;
                else
                    reader.lostSync = true;
            }

            //==============================================================================
            FLAC__StreamDecoder* decoder = nullptr;
            bool opened = false, hasInfo = false, failedCheck = false, lostSync = false, newStep = true;
            std::vector<std::vector<int>> buffer;
            juce::int64 bufferStart = 0, bufferLength = 0;
            juce::int64 readableEnd = -1, lostFrames = 0;
        };
    }

    //==============================================================================
    juce::AudioFormatReader* FlacFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (source == nullptr)
            return nullptr;

        // Taken before the reader is built, since opening already reads from the stream and moves
        // its position.
        const auto start = source->getPosition();
        auto reader = std::make_unique<FlacReader> (source);

        // metadataCallback accepts a sample rate of 0, so it is ruled out here. The result is
        // worked out before the call below because moving the reader in the same argument list
        // could empty it first.
        const bool usable = reader->isOpen() && reader->sampleRate > 0.0;
        return handOffReader (std::move (reader), usable, source, start, deleteStreamIfOpeningFails);
    }
}
