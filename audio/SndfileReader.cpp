/*
 * Opens sound files through libsndfile and serves them as 32-bit float. `open` first looks for a
 * WAV whose size fields were left at 0, then lets libsndfile read through callbacks that put the
 * real sizes into the bytes as they pass, so the file on disk stays as it is. After that it
 * compares what the header claims with what libsndfile found, and the reader takes the longer of
 * the two as its length. Frames that are claimed but not held read as zeros and make `readSamples`
 * return false. The stream has to outlive the libsndfile handle that reads through it.
 */
#include "audio/SndfileReader.h"

#include "helper/ReadDamage.h"

#include <sndfile.h>

#include <climits>
#include <optional>
#include <vector>

namespace varn
{
    namespace
    {
        class Reader final : public juce::AudioFormatReader, public ReadDamage
        {
        public:
            /** declaredFrames: what the header declares, when more than the file holds. */
            Reader (SNDFILE* fileToUse, const SF_INFO& info, std::shared_ptr<void> sourceToKeep, juce::int64 declaredFrames)
                : juce::AudioFormatReader (nullptr, "Sound file"), file (fileToUse), source (std::move (sourceToKeep))
            {
                sampleRate = (double) info.samplerate;
                numChannels = (unsigned int) info.channels;
                bitsPerSample = 32;
                usesFloatingPointData = true;
                // A file cut short keeps its declared length: a header for 1000 frames over 800
                // held gives a length of 1000 and `heldFrames` of 800. Where nothing could be
                // told, `declaredFrames` is 0 and libsndfile's count stands.
                lengthInSamples = juce::jmax ((juce::int64) info.frames, declaredFrames);
                heldFrames = (juce::int64) info.frames;
            }

            // -1 means that nothing is lacking; otherwise this is the first frame the file does
            // not hold.
            juce::int64 getReadableEnd() const noexcept override    { return heldFrames < lengthInSamples ? heldFrames : -1; }

            // The handle is closed in the destructor body, before the members go, because
            // libsndfile refers to `source` until then.
            ~Reader() override      { sf_close (file); }

            bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // Zeroes the part of the request past `lengthInSamples` and shortens `numSamples`
                // to what is left, so a request wholly past the end has nothing to read and
                // succeeds.
                clearSamplesBeyondAvailableLength (dest, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);
                if (numSamples <= 0)
                    return true;

                const int channels = (int) numChannels;
                sf_count_t got = 0;

                // A refused seek leaves `got` at 0, so the whole block becomes zeros and the call
                // reports failure instead of giving samples from another place.
                if (sf_seek (file, (sf_count_t) startSampleInFile, SEEK_SET) == (sf_count_t) startSampleInFile)
                {
                    interleaved.resize ((size_t) numSamples * (size_t) channels);
                    got = juce::jmax ((sf_count_t) 0, sf_readf_float (file, interleaved.data(), numSamples));
                }

                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;

                    // The base class passes int pointers for either kind of sample; with
                    // `usesFloatingPointData` set, the same memory holds floats.
                    auto* out = reinterpret_cast<float*> (dest[c]) + startOffsetInDestBuffer;

                    // Channels beyond the file's and frames beyond `got` become zeros. With 800
                    // frames held of 1000, a read of 300 from frame 700 gives 100 frames of sound
                    // and 200 zeros, and returns false.
                    for (int i = 0; i < numSamples; ++i)
                        out[i] = c < channels && i < got ? interleaved[(size_t) (i * channels + c)] : 0.0f;
                }

                return got == numSamples;
            }

        private:
            SNDFILE* file;
            juce::int64 heldFrames = 0;
            std::shared_ptr<void> source;   // what the file reads through; goes after it
            std::vector<float> interleaved;
        };
    }

    namespace
    {
        // Where the size field of a WAV's data chunk lies when the RIFF or data size is 0 while
        // audio follows it.
        std::optional<juce::int64> unwrittenDataSizeAt (juce::InputStream& in)
        {
            char header[12];

            if (in.read (header, 12) != 12 || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
                return {};

            const bool riffUnwritten = juce::ByteOrder::littleEndianInt (header + 4) == 0;

            // Limited to 64 chunks, so a damaged file cannot keep the walk going for long.
            for (int chunks = 0; chunks < 64; ++chunks)
            {
                char id[4];
                juce::uint8 sizeBytes[4];

                if (in.read (id, 4) != 4 || in.read (sizeBytes, 4) != 4)
                    return {};

                const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (sizeBytes);

                if (std::memcmp (id, "data", 4) == 0)
                {
                    // A data size of 0 counts as unwritten, and so does any other when the RIFF
                    // size is 0, but only if bytes follow the claimed end. With the size field at
                    // 40 the position here is 44, so 40 is returned.
                    if ((size == 0 || riffUnwritten) && in.getTotalLength() > in.getPosition() + size)
                        return in.getPosition() - 4;

                    return {};
                }

                // Chunks are padded to even lengths: after one of 5 bytes the next begins 6 bytes
                // on.
                if (! in.setPosition (in.getPosition() + size + (size & 1)))
                    return {};
            }

            return {};
        }

        /** The file as libsndfile reads it, with the sizes of an unfinished WAV's header
            written as the file's length gives them. */
        struct PatchedFile
        {
            juce::FileInputStream in;
            // -1 while the header is to be passed on as it is; `read` then patches nothing.
            juce::int64 dataSizeAt = -1;
            juce::uint8 riffSize[4] {}, dataSize[4] {};

            explicit PatchedFile (const juce::File& file) : in (file) {}

            static sf_count_t length (void* self)   { return (sf_count_t) static_cast<PatchedFile*> (self)->in.getTotalLength(); }
            static sf_count_t tell (void* self)     { return (sf_count_t) static_cast<PatchedFile*> (self)->in.getPosition(); }

            static sf_count_t seek (sf_count_t offset, int whence, void* self)
            {
                auto& in = static_cast<PatchedFile*> (self)->in;
                const auto target = whence == SEEK_CUR ? in.getPosition() + offset : whence == SEEK_END ? in.getTotalLength() + offset : offset;
                in.setPosition (juce::jlimit ((juce::int64) 0, in.getTotalLength(), (juce::int64) target));
                return (sf_count_t) in.getPosition();
            }

            static sf_count_t read (void* buffer, sf_count_t count, void* self)
            {
                auto& patched = *static_cast<PatchedFile*> (self);
                // Taken before the read, which moves the position; the patches below are placed
                // relative to it.
                const auto start = patched.in.getPosition();
                const int got = patched.in.read (buffer, (int) juce::jmin (count, (sf_count_t) INT_MAX));
                auto* bytes = static_cast<juce::uint8*> (buffer);

                // Each size byte is written only if this read covers it, so a field split between
                // two reads still comes out whole. With the field at 40, a read that starts at 42
                // gets the last two size bytes at 0 and 1. A failed read covers none.
                for (int i = 0; i < 4 && patched.dataSizeAt >= 0; ++i)
                {
                    if (const auto at = 4 + i - start; at >= 0 && at < got)
                        bytes[at] = patched.riffSize[i];

                    if (const auto at = patched.dataSizeAt + i - start; at >= 0 && at < got)
                        bytes[at] = patched.dataSize[i];
                }

                return (sf_count_t) juce::jmax (0, got);
            }
        };

        // Writes little-endian, as RIFF wants it: 1000 becomes e8 03 00 00. A size over 32 bits is
        // held at the largest value the field takes instead of wrapping to a small one.
        void putSize (juce::uint8* field, juce::int64 size)
        {
            const auto held = (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffffu, size);

            for (int i = 0; i < 4; ++i)
                field[i] = (juce::uint8) (held >> (8 * i));
        }
    }

    namespace
    {
        // 0 stands for encodings not listed here, such as those without a whole number of bytes
        // per sample, and makes `declaredFrames` give up.
        int bytesPerSample (int format)
        {
            switch (format & SF_FORMAT_SUBMASK)
            {
                case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:   return 1;
                case SF_FORMAT_PCM_16:                          return 2;
                case SF_FORMAT_PCM_24:                          return 3;
                case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT:    return 4;
                case SF_FORMAT_DOUBLE:                          return 8;
                default:                                        return 0;
            }
        }

        /** The frames a WAV or W64 header declares, from libsndfile's account of the header
            (it reads a file cut short to its end and says what the data chunk claimed); 0
            where that cannot be told. */
        juce::int64 declaredFrames (SNDFILE* handle, const SF_INFO& info)
        {
            const auto type = info.format & SF_FORMAT_TYPEMASK;
            const auto frameBytes = (juce::int64) bytesPerSample (info.format) * info.channels;

            if ((type != SF_FORMAT_WAV && type != SF_FORMAT_W64) || frameBytes <= 0)
                return 0;

            // One byte is held back from the log, so the text ends in a zero even when it fills
            // the buffer.
            std::vector<char> log (16384, 0);
            sf_command (handle, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);

            for (const auto& line : juce::StringArray::fromLines (juce::String (log.data())))
                if (line.startsWith ("data : "))
                {
                    // A W64 chunk's size counts its own 24-byte header.
                    const auto bytes = line.fromFirstOccurrenceOf (" : ", false, false).getLargeIntValue() - (type == SF_FORMAT_W64 ? 24 : 0);
                    // A 16-bit stereo file whose log says 4000 has 4-byte frames and so declares
                    // 1000.
                    return juce::jmax ((juce::int64) 0, bytes / frameBytes);
                }

            return 0;
        }
    }

    std::unique_ptr<juce::AudioFormatReader> SndfileReader::open (const juce::File& file)
    {
        auto patched = std::make_unique<PatchedFile> (file);

        if (! patched->in.openedOk())
            return {};

        if (const auto at = unwrittenDataSizeAt (patched->in))
        {
            const auto total = patched->in.getTotalLength();
            patched->dataSizeAt = *at;
            // Each size counts the bytes after its own field: a file of 1044 bytes with the data
            // size at 40 gets a RIFF size of 1036 and a data size of 1000.
            putSize (patched->riffSize, total - 8);
            putSize (patched->dataSize, total - (*at + 4));
        }

        // The search above has moved the stream.
        patched->in.setPosition (0);
        SF_VIRTUAL_IO io { &PatchedFile::length, &PatchedFile::seek, &PatchedFile::read, nullptr, &PatchedFile::tell };
        SF_INFO info {};
        // libsndfile keeps this address for its callbacks. Handing `patched` to the reader later
        // moves the ownership, not the object, so the address stays good.
        auto* handle = sf_open_virtual (&io, SFM_READ, &info, patched.get());

        if (handle == nullptr)
            return {};

        // Samples beyond ±1 stay as they are, as the native float readers give them.
        sf_command (handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_command (handle, SFC_SET_CLIPPING, nullptr, SF_FALSE);

        if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0 || info.seekable == 0)
        {
            // No reader owns the handle yet, so it is closed here, while `patched` still exists.
            sf_close (handle);
            return {};
        }

        // Patched sizes come from the file's own length, so there is no claim beyond it to look
        // for.
        const auto declared = patched->dataSizeAt >= 0 ? 0 : declaredFrames (handle, info);
        return std::make_unique<Reader> (handle, info, std::move (patched), declared);
    }

    bool SndfileReader::hasUnwrittenSizes (const juce::File& file)
    {
        juce::FileInputStream in (file);
        return in.openedOk() && unwrittenDataSizeAt (in).has_value();
    }
}
