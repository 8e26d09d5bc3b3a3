/*
 * Serves frames of an audio file as floats, read in place while the file may be swapped, closed or
 * cut short. openReader validates and maps the file, and makePcmReader then tries for a direct
 * route to the same frames. readInRange gives silence when closed, else uses the PcmReader if
 * there is one, else the mapping. The lock keeps reads apart from the swaps in reopenFile and
 * closeFile. A short read sets faulted, which hasFileChanged reports until reopenFile succeeds.
 */
#include "document/FileWorkspace.h"

#include "document/FileReading.h"
#include "document/MappedReadGuard.h"
#include "document/ReaderFormat.h"

#include <cstring>
#include <vector>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace varn
{
    namespace
    {
        // Where a class-library reader's frames start in the file, reached through its
        // protected members.
        struct MappedReaderInternals : juce::MemoryMappedAudioFormatReader
        {
            static juce::int64 dataStart (const juce::MemoryMappedAudioFormatReader& reader)
            {
                // Naming a protected member through the derived struct passes the access check,
                // yet the pointer has the type of a base class member, so it applies to any mapped
                // reader without a cast. No object of this struct is needed.
                return reader.*(&MappedReaderInternals::dataChunkStart);
            }

            static int frameBytes (const juce::MemoryMappedAudioFormatReader& reader)
            {
                return reader.*(&MappedReaderInternals::bytesPerFrame);
            }
        };

        // Splits interleaved frames into one float array per channel. stride is the bytes from
        // frame to frame and sampleBytes those from channel to channel, so 16-bit stereo uses 4
        // and 2. The mono and stereo loops give the same result as the general one.
        template <typename Decode>
        void decodeInterleaved (const char* in, int channels, int stride, int sampleBytes,
                                float* const* dest, int numFrames, Decode decode)
        {
            if (channels == 1)
            {
                for (int i = 0; i < numFrames; ++i, in += stride)
                    dest[0][i] = decode (in);
            }
            else if (channels == 2)
            {
                float* left = dest[0];
                float* right = dest[1];

                for (int i = 0; i < numFrames; ++i, in += stride)
                {
                    left[i] = decode (in);
                    right[i] = decode (in + sampleBytes);
                }
            }
            else
            {
                for (int i = 0; i < numFrames; ++i, in += stride)
                    for (int c = 0; c < channels; ++c)
                        dest[c][i] = decode (in + c * sampleBytes);
            }
        }

        // Same values as the class library's conversion (integers shifted to 32 bits and
        // scaled by 2^-31), in one pass instead of two.
        // Unsigned, with silence at 0x80 (a zero byte is full scale down).
        float fromUInt8 (const char* p)
        {
            return (float) ((int) (juce::uint8) *p - 128) * (1.0f / 128.0f);
        }

        float fromInt16 (const char* p)
        {
            // Copied with memcpy because a sample may sit at an unaligned address. The cast to
            // int16 brings the sign back: bytes 00 40 give 16384 and so 0.5, bytes 00 80 give
            // -32768 and so -1.
            juce::uint16 v;
            std::memcpy (&v, p, 2);
            return (float) (juce::int16) juce::ByteOrder::swapIfBigEndian (v) * (1.0f / 32768.0f);
        }

        // 16-bit mono and stereo, four frames at a time where the processor has SSE2 (the same
        // values: each sample sign-extended, converted and scaled exactly as fromInt16 does).
        void decodeInt16 (const char* in, int channels, int stride, float* const* dest, int numFrames)
        {
            int i = 0;
           #if defined (__SSE2__) && JUCE_LITTLE_ENDIAN
            const auto scale = _mm_set1_ps (1.0f / 32768.0f);
            if (channels == 2 && stride == 4)
            {
                for (; i + 4 <= numFrames; i += 4)
                {
                    const auto frames = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + i * 4));
                    // Each 32-bit lane is a frame with left in its low half. Shifting up and then
                    // arithmetically down sign-extends left; right needs only the shift down. A
                    // lane of 0x80004000 gives left 16384 (0.5) and right -32768 (-1).
                    const auto left = _mm_srai_epi32 (_mm_slli_epi32 (frames, 16), 16), right = _mm_srai_epi32 (frames, 16);
                    _mm_storeu_ps (dest[0] + i, _mm_mul_ps (_mm_cvtepi32_ps (left), scale));
                    _mm_storeu_ps (dest[1] + i, _mm_mul_ps (_mm_cvtepi32_ps (right), scale));
                }
            }
            else if (channels == 1 && stride == 2)
            {
                for (; i + 8 <= numFrames; i += 8)
                {
                    const auto samples = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + i * 2));
                    // Pairing each sample with itself puts it in the top half of a 32-bit lane,
                    // and the arithmetic shift then sign-extends it. low holds the first four
                    // samples and high the next four.
                    const auto low = _mm_srai_epi32 (_mm_unpacklo_epi16 (samples, samples), 16);
                    const auto high = _mm_srai_epi32 (_mm_unpackhi_epi16 (samples, samples), 16);
                    _mm_storeu_ps (dest[0] + i, _mm_mul_ps (_mm_cvtepi32_ps (low), scale));
                    _mm_storeu_ps (dest[0] + i + 4, _mm_mul_ps (_mm_cvtepi32_ps (high), scale));
                }
            }
           #endif
            const auto decode = [] (const char* p) { return fromInt16 (p); };
            // Nothing was done above: too few frames, another layout or no SSE2. The full dest
            // must be passed on here, since there may be more than two channels.
            if (i == 0)
                return decodeInterleaved (in, channels, stride, 2, dest, numFrames, decode);

            // The frames left over (mono or stereo only).
            float* const rest[2] { dest[0] + i, channels > 1 ? dest[1] + i : nullptr };
            decodeInterleaved (in + (size_t) i * (size_t) stride, channels, stride, 2, rest, numFrames - i, decode);
        }

        float fromInt24 (const char* p)
        {
            const auto* b = reinterpret_cast<const juce::uint8*> (p);
            // Going through int8 sign-extends the top byte over bits 24 to 31: bytes 00 00 80
            // become 0xff800000, which is -8388608 and so -1. Put together byte by byte, the value
            // doesn't depend on the processor's byte order.
            const auto v = (juce::int32) ((juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) (juce::int8) b[2] << 16));
            return (float) v * (1.0f / 8388608.0f);
        }

        float fromInt32 (const char* p)
        {
            juce::uint32 v;
            std::memcpy (&v, p, 4);
            return (float) (juce::int32) juce::ByteOrder::swapIfBigEndian (v) * (1.0f / 2147483648.0f);
        }

        float fromFloat32 (const char* p)
        {
            juce::uint32 v;
            std::memcpy (&v, p, 4);
            v = juce::ByteOrder::swapIfBigEndian (v);
            float f;
            std::memcpy (&f, &v, 4);
            return f;
        }
    }

    //==============================================================================
    /*  Plain little-endian interleaved PCM (what WAV files hold) is read with pread (see
        ReadOnlyFile) and decoded in one pass, instead of through the reader's mapping and its
        two conversion passes. */
    struct FileWorkspace::PcmReader
    {
        PcmReader (const juce::File& file, juce::int64 start, int frameStride, int bytes, bool floating)
            : source (file), dataStart (start), stride (frameStride), sampleBytes (bytes), isFloat (floating)
        {
        }

        /** Decodes what the file still holds of the span and returns how many frames that was. */
        int read (float* const* dest, int channels, juce::int64 start, int numFrames) const
        {
            // One buffer per thread, shared by the PcmReaders used there. It grows to the largest
            // read and isn't shrunk, so later reads up to that size need no allocation.
            thread_local std::vector<char> bytes;
            const auto wanted = (size_t) numFrames * (size_t) stride;

            if (bytes.size() < wanted)
                bytes.resize (wanted);

            const auto got = source.readAt (bytes.data(), wanted, dataStart + start * stride);
            // The division drops a frame that was cut in the middle: with a stride of 4, 10 bytes
            // give 2 frames. The frames from there up to numFrames are left unwritten in dest, for
            // the caller to deal with.
            const int frames = (int) (got / (size_t) stride);

            // Float formats get a negative key, so 4 is 32-bit integer and -4 is 32-bit float.
            // makePcmReader lets through only widths that have a case here.
            switch (sampleBytes * (isFloat ? -1 : 1))
            {
                case 1:   decodeInterleaved (bytes.data(), channels, stride, 1, dest, frames, [] (const char* p) { return fromUInt8 (p); }); break;
                case 2:   decodeInt16 (bytes.data(), channels, stride, dest, frames); break;
                case 3:   decodeInterleaved (bytes.data(), channels, stride, 3, dest, frames, [] (const char* p) { return fromInt24 (p); }); break;
                case 4:   decodeInterleaved (bytes.data(), channels, stride, 4, dest, frames, [] (const char* p) { return fromInt32 (p); }); break;
                case -4:  decodeInterleaved (bytes.data(), channels, stride, 4, dest, frames, [] (const char* p) { return fromFloat32 (p); }); break;
                default:  jassertfalse; return 0;
            }

            return frames;
        }

        const ReadOnlyFile source;
        const juce::int64 dataStart;
        const int stride, sampleBytes;
        const bool isFloat;
    };

    std::unique_ptr<FileWorkspace::PcmReader> FileWorkspace::makePcmReader (const juce::File& file, const juce::AudioFormat* format,
                                                                             juce::MemoryMappedAudioFormatReader& reader)
    {
        // Only WAV files are certain to be little-endian interleaved frames; AIFF and padded
        // frames go through the class library's reader. 8-bit WAV is read here too: through a
        // mapping, the zeroed rest of a cut file's last page would read as full scale.
        if (dynamic_cast<const juce::WavAudioFormat*> (format) == nullptr)
            return {};

        const int channels = (int) reader.numChannels;
        const int bytes = (int) reader.bitsPerSample / 8;
        const int stride = MappedReaderInternals::frameBytes (reader);

        // Padded or odd widths are refused: stereo 24-bit samples in 4-byte slots have a stride of
        // 8 against 2 * 3 = 6, and 12 bits divide to 1 byte, which isn't 12 bits again.
        if (stride != channels * bytes || (int) reader.bitsPerSample != bytes * 8
             || (reader.usesFloatingPointData ? bytes != 4 : (bytes < 1 || bytes > 4)))
            return {};

        auto pcm = std::make_unique<PcmReader> (file, MappedReaderInternals::dataStart (reader), stride, bytes,
                                                reader.usesFloatingPointData);
        if (! pcm->source.isOpen())
            return {};

        // Belt and braces: the first and last frames must decode exactly as the reader does.
        const int probe = (int) juce::jmin ((juce::int64) 64, reader.lengthInSamples);
        juce::AudioBuffer<float> ours (channels, probe), theirs (channels, probe);

        // With 1000 frames the probes start at 0 and 936; with 40 frames probe is 40 and both
        // start at 0.
        for (auto start : { (juce::int64) 0, reader.lengthInSamples - probe })
        {
            bool read = false;

            // The mapped read is guarded because touching a mapped page past the end of a cut file
            // raises a signal. If either side fails to give the probed frames, the direct route is
            // refused.
            if (pcm->read (ours.getArrayOfWritePointers(), channels, start, probe) != probe
                 || ! guardMappedReads ([&] { read = reader.read (theirs.getArrayOfWritePointers(), channels, start, probe); })
                 || ! read)
                return {};

            for (int c = 0; c < channels; ++c)
                if (std::memcmp (ours.getReadPointer (c), theirs.getReadPointer (c), (size_t) probe * sizeof (float)) != 0)
                    return {};
        }

        return pcm;
    }

    //==============================================================================
    FileWorkspace::FileWorkspace (const juce::File& fileToRead, juce::AudioFormat* formatUsed,
                                  std::unique_ptr<juce::MemoryMappedAudioFormatReader> readerToUse)
        : Workspace (readerToUse != nullptr ? (int) readerToUse->numChannels : 0,
                     readerToUse != nullptr ? readerToUse->sampleRate : 0.0,
                     readerToUse != nullptr ? readerToUse->lengthInSamples : 0),
          file (fileToRead),
          format (formatUsed),
          fileSize (fileToRead.getSize()),
          modificationTime (fileToRead.getLastModificationTime()),
          reader (std::move (readerToUse)),
          currentFileSize (fileSize),
          currentModificationTime (modificationTime),
          readableEnd (getLength())
    {
        jassert (reader != nullptr);

        if (reader != nullptr)
            pcm = makePcmReader (file, format, *reader);
    }

    FileWorkspace::~FileWorkspace()
    {
        // The mapping and the open file are let go before the deletion. file is the one last taken
        // by reopenFile, so that is the one deleted.
        reader.reset();
        pcm.reset();

        if (deleteWhenDone)
            file.deleteFile();
    }

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> FileWorkspace::openReader (juce::AudioFormat& format,
                                                                                    const juce::File& file)
    {
        auto stream = file.createInputStream();

        if (stream == nullptr)
            return {};

        // An ordinary reader first: it validates the file before anything is mapped.
        {
            std::unique_ptr<juce::AudioFormatReader> check (format.createReaderFor (stream.release(), true));

            if (check == nullptr || ! hasUsableFormat (*check))
                return {};
        }

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

        // The mapping can come out shorter than the header's length when the file was cut, so the
        // mapped section must equal the whole range from 0 to that length; otherwise the file
        // isn't taken.
        if (mapped == nullptr || mapped->lengthInSamples <= 0 || ! hasUsableFormat (*mapped)
             || ! mapped->mapEntireFile()
             || mapped->getMappedSection() != juce::Range<juce::int64> (0, mapped->lengthInSamples))
            return {};

        return mapped;
    }

    std::optional<juce::int64> FileWorkspace::framesInFile (juce::AudioFormat& format, const juce::File& file)
    {
        // A mapped reader only parses the header until it is asked to map anything.
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> header (format.createMemoryMappedReader (file));

        if (header == nullptr || ! hasUsableFormat (*header))
            return {};

        const auto start = MappedReaderInternals::dataStart (*header);
        const auto frameBytes = MappedReaderInternals::frameBytes (*header);

        if (start <= 0 || frameBytes <= 0)
            return {};

        // A file that ends before its sample data gives 0, and a partial last frame isn't counted:
        // size 1046, start 44 and 4-byte frames give 1002 / 4 = 250.
        return juce::jmax ((juce::int64) 0, file.getSize() - start) / frameBytes;
    }

    std::shared_ptr<FileWorkspace> FileWorkspace::open (const juce::File& file, juce::AudioFormatManager& manager,
                                                        juce::StringPairArray* metadata, juce::String* formatName,
                                                        int* bitsPerSample)
    {
        auto* format = manager.findFormatForFileExtension (file.getFileExtension());

        if (format == nullptr)
            return {};

        auto reader = openReader (*format, file);

        if (reader == nullptr || ! hasUsableFormat (*reader))
            return {};

        if (metadata != nullptr)
        {
            // Memory-mapped readers do not collect metadata.
            if (std::unique_ptr<juce::AudioFormatReader> plain { manager.createReaderFor (file) })
                *metadata = plain->metadataValues;  // copied whole: adding key by key is quadratic
        }

        if (formatName != nullptr)
            *formatName = format->getFormatName();

        if (bitsPerSample != nullptr)
            *bitsPerSample = (int) reader->bitsPerSample;

        return std::make_shared<FileWorkspace> (file, format, std::move (reader));
    }

    juce::String FileWorkspace::getDescription() const
    {
        return getFile().getFileName();
    }

    juce::File FileWorkspace::getSourceFile() const
    {
        const juce::ScopedLock sl (lock);
        return deleteWhenDone ? juce::File() : file;
    }

    juce::File FileWorkspace::getFile() const
    {
        const juce::ScopedLock sl (lock);
        return file;
    }

    bool FileWorkspace::hasFileChanged() const
    {
        // A read that came up short counts as a change even when size and time look the same, and
        // even while the file is closed.
        if (faulted)
            return true;

        const juce::ScopedLock sl (lock);

        if (reader == nullptr)
            return false; // closed on purpose while a save replaces it

        // Compared with what the last successful reopenFile recorded, not with fileSize and
        // modificationTime, so a save that ends in reopenFile doesn't count as a change.
        return ! file.existsAsFile()
            || file.getSize() != currentFileSize
            || file.getLastModificationTime() != currentModificationTime;
    }

    void FileWorkspace::readInRange (float* const* dest, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());
        const int channels = getNumChannels();
        // Held for the whole read, so reopenFile and closeFile on another thread wait before they
        // drop the mapping or the open file in use.
        const juce::ScopedLock sl (lock);

        if (reader == nullptr)
        {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (dest[c], numFrames);

            return;
        }

        if (pcm != nullptr)
        {
            const int got = pcm->read (dest, channels, start, numFrames);

            // Fewer frames came than were asked for. With 300 of 512, this clears 300 to 511 in
            // each channel, so dest is still filled in full, and the fault is remembered for
            // hasFileChanged.
            if (got < numFrames)
            {
                faulted = true;

                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::clear (dest[c] + got, numFrames - got);
            }

            return;
        }

        auto* r = reader.get();

        readMappedFrames (dest, channels, start, numFrames, readableEnd, faulted,
                          [r, channels] (float* const* into, juce::int64 from, int count)
                          {
                              r->read (into, channels, from, count);
                          });
    }

    bool FileWorkspace::reopenFile (const juce::File& newFile, bool shouldDeleteWhenDone)
    {
        if (format == nullptr)
            return false;

        // Opening, checking and probing happen before the lock is taken, so reads go on from the
        // old file meanwhile, and a refusal returns with nothing changed.
        auto newReader = openReader (*format, newFile);

        if (newReader == nullptr || newReader->lengthInSamples != getLength()
             || (int) newReader->numChannels != getNumChannels())
            return false;

        auto newPcm = makePcmReader (newFile, format, *newReader);
        const juce::ScopedLock sl (lock);
        // reader and pcm must change together, since readInRange uses reader to tell closed from
        // open and pcm to fetch the frames. A null newPcm is fine: reads then use the mapping.
        reader = std::move (newReader);
        pcm = std::move (newPcm);
        file = newFile;
        currentFileSize = newFile.getSize();
        currentModificationTime = newFile.getLastModificationTime();
        readableEnd = getLength();
        faulted = false;

        if (shouldDeleteWhenDone)
            deleteWhenDone = true;

        return true;
    }

    void FileWorkspace::closeFile()
    {
        const juce::ScopedLock sl (lock);
        // file, format and the recorded size and time stay. A null reader alone is what
        // readInRange and hasFileChanged take as closed.
        reader.reset();
        pcm.reset();
    }
}
