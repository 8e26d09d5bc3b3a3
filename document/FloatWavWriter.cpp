#include "document/FloatWavWriter.h"

#include <cstring>

namespace varn
{
    namespace
    {
        bool isId (const juce::uint8* at, const char* id)    { return std::memcmp (at, id, 4) == 0; }
        juce::uint32 readSize (const juce::uint8* at)         { return juce::ByteOrder::littleEndianInt (at); }

        void writeId (juce::uint8* at, const char* id)        { std::memcpy (at, id, 4); }

        void writeSize (juce::uint8* at, juce::uint32 value)
        {
            for (int i = 0; i < 4; ++i)
                at[i] = (juce::uint8) (value >> (8 * i));
        }

        constexpr int formatTagFloat = 3, formatTagExtensible = 0xfffe;

        /** The metadata with the "smpl" fields the class library's writer leaves to its caller.
            It writes that chunk whenever there is any metadata, always with room for at least
            one loop: with no loops, the unused 24 bytes are declared as sampler data so that the
            chunk's sizes agree. The sample period (nanoseconds) is the written rate's. */
        juce::StringPairArray withSamplerFields (const juce::StringPairArray& metadata, double sampleRate)
        {
            if (metadata.size() == 0)
                return metadata;

            auto fixed = metadata;
            const int loops = juce::jlimit (0, 64, metadata.getValue ("NumSampleLoops", "0").getIntValue());
            fixed.set ("SamplerData", loops == 0 ? "24" : "0");

            if (sampleRate > 0.0)
                fixed.set ("SamplePeriod", juce::String (juce::roundToInt (1.0e9 / sampleRate)));

            return fixed;
        }
    }

    //==============================================================================
    /** Passes everything on to the real stream, keeping a copy of what lands on the header, so
        that the header can be rewritten from what the class library's writer last put there. */
    class FloatWavWriter::HeaderCopy final : public juce::OutputStream
    {
    public:
        HeaderCopy (juce::OutputStream& targetToUse, FloatWavWriter& ownerToUse, bool dropSamplerToUse)
            : target (targetToUse), owner (ownerToUse), dropSampler (dropSamplerToUse) {}

        void flush() override                           { target.flush(); }
        bool setPosition (juce::int64 p) override       { return target.setPosition (p); }
        juce::int64 getPosition() override              { return target.getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            const auto start = target.getPosition() - owner.headerStart;
            const auto end = start + (juce::int64) numBytes;

            for (auto i = juce::jmax ((juce::int64) 0, start); i < juce::jmin (end, (juce::int64) fixedHeaderBytes); ++i)
                owner.header[(size_t) i] = static_cast<const juce::uint8*> (data)[i - start];

            // Chunk ids are the header's only 4-byte writes; the samples start after "data".
            if (numBytes == 4 && (dataAt < 0 || start < dataAt))
            {
                if (std::memcmp (data, "data", 4) == 0)
                    dataAt = start;
                else if (dropSampler && std::memcmp (data, "smpl", 4) == 0)
                    return target.write ("JUNK", 4);
            }

            return target.write (data, numBytes);
        }

    private:
        juce::OutputStream& target;
        FloatWavWriter& owner;
        const bool dropSampler;
        juce::int64 dataAt = -1;
    };

    //==============================================================================
    FloatWavWriter::FloatWavWriter (juce::OutputStream* stream, juce::int64 start, bool floatingToUse)
        : juce::AudioFormatWriter (stream, "WAV file", 0.0, 0u, 32u), headerStart (start), floating (floatingToUse)
    {
    }

    juce::AudioFormatWriter* FloatWavWriter::create (juce::OutputStream* stream, double sampleRate,
                                                     const juce::AudioChannelSet& layout, int bitsPerSample,
                                                     const juce::StringPairArray& metadata)
    {
        return wrap (stream, bitsPerSample, metadata, [&] (juce::WavAudioFormat& wav, juce::OutputStream* out)
        {
            return wav.createWriterFor (out, sampleRate, layout, bitsPerSample, withSamplerFields (metadata, sampleRate), 0);
        });
    }

    juce::AudioFormatWriter* FloatWavWriter::create (juce::OutputStream* stream, double sampleRate, int numChannels,
                                                     int bitsPerSample, const juce::StringPairArray& metadata)
    {
        return wrap (stream, bitsPerSample, metadata, [&] (juce::WavAudioFormat& wav, juce::OutputStream* out)
        {
            return wav.createWriterFor (out, sampleRate, (unsigned int) juce::jmax (0, numChannels), bitsPerSample,
                                        withSamplerFields (metadata, sampleRate), 0);
        });
    }

    juce::AudioFormatWriter* FloatWavWriter::wrap (juce::OutputStream* stream, int bitsPerSample,
                                                   const juce::StringPairArray& metadata, const MakeWriter& make)
    {
        juce::WavAudioFormat wav;

        if (stream == nullptr)
            return make (wav, stream);

        // The class library's writer puts a sampler chunk (root key C4) into every file with any
        // metadata; without a loop or a root key of its own it becomes padding.
        const bool dropSampler = metadata.getValue ("NumSampleLoops", "0").getIntValue() <= 0
                                  && ! metadata.containsKey ("MidiUnityNote");

        std::unique_ptr<FloatWavWriter> writer (new FloatWavWriter (stream, stream->getPosition(), bitsPerSample == 32));
        auto copy = std::make_unique<HeaderCopy> (*stream, *writer, dropSampler);
        writer->inner.reset (make (wav, copy.get()));

        if (writer->inner == nullptr)
        {
            writer->output = nullptr;   // refused: the stream stays the caller's
            return nullptr;
        }

        copy.release();   // the inner writer owns it now
        writer->sampleRate = writer->inner->getSampleRate();
        writer->numChannels = (unsigned int) writer->inner->getNumChannels();
        writer->bitsPerSample = (unsigned int) writer->inner->getBitsPerSample();
        writer->usesFloatingPointData = writer->inner->isFloatingPoint();
        writer->channelLayout = juce::AudioChannelSet::discreteChannels ((int) writer->numChannels);
        return writer.release();
    }

    FloatWavWriter::~FloatWavWriter()
    {
        if (inner != nullptr)
        {
            inner.reset();   // writes its final header
            completeHeader();
        }
    }

    bool FloatWavWriter::write (const int** samples, int numSamples)
    {
        if (! inner->write (samples, numSamples))
            return false;

        framesWritten += (juce::uint64) numSamples;
        return true;
    }

    bool FloatWavWriter::flush()
    {
        const bool flushed = inner->flush();
        return completeHeader() && flushed;
    }

    bool FloatWavWriter::completeHeader()
    {
        auto* h = header.data();

        if (! isId (h + 8, "WAVE"))
            return true;

        std::array<juce::uint8, fixedHeaderBytes> rewritten = header;
        auto* r = rewritten.data();

        if (isId (h, "RF64") && isId (h + 12, "ds64") && readSize (h + 16) >= 24)
        {
            // The ds64 chunk's third field is the frame count a fact chunk would hold.
            for (int i = 0; i < 8; ++i)
                r[36 + i] = (juce::uint8) (framesWritten >> (8 * i));

            // Going over to RF64 makes the fmt chunk extensible, with a channel mask of 0 for
            // mono and stereo, which is no speaker at all: they are centre, and left and right.
            constexpr int fmtAt = 48, maskAt = fmtAt + 8 + 20;

            if (isId (h + fmtAt, "fmt ") && readSize (h + fmtAt + 4) == 40
                 && juce::ByteOrder::littleEndianShort (h + fmtAt + 8) == formatTagExtensible && readSize (h + maskAt) == 0)
            {
                const auto channels = juce::ByteOrder::littleEndianShort (h + fmtAt + 10);

                if (channels == 1 || channels == 2)
                    writeSize (r + maskAt, channels == 1 ? 0x4u : 0x3u);
            }
        }
        else if (floating && isId (h, "RIFF") && isId (h + 12, "JUNK"))
        {
            const auto junk = readSize (h + 16);
            const auto fmtAt = 20 + (int) junk;

            if (fmtAt + 8 > fixedHeaderBytes || ! isId (h + fmtAt, "fmt "))
                return true;

            const auto fmtSize = (int) readSize (h + fmtAt + 4);
            const auto tag = (int) juce::ByteOrder::littleEndianShort (h + fmtAt + 8);

            if (fmtAt + 8 + fmtSize != fixedHeaderBytes
                 || ! ((fmtSize == 16 && tag == formatTagFloat) || (fmtSize == 40 && tag == formatTagExtensible)))
                return true;

            // fmt first (a plain one gains its extension size of 0), then fact, then what is
            // left of the padding.
            const int newFmtSize = fmtSize == 16 ? 18 : fmtSize;
            auto* at = r + 12;
            writeId (at, "fmt ");
            writeSize (at + 4, (juce::uint32) newFmtSize);
            std::memcpy (at + 8, h + fmtAt + 8, (size_t) fmtSize);

            if (newFmtSize > fmtSize)
                std::memset (at + 8 + fmtSize, 0, (size_t) (newFmtSize - fmtSize));

            at += 8 + newFmtSize;
            writeId (at, "fact");
            writeSize (at + 4, 4);
            writeSize (at + 8, (juce::uint32) juce::jmin (framesWritten, (juce::uint64) 0xffffffffu));
            at += 12;

            const auto rest = (int) (r + fixedHeaderBytes - at);
            writeId (at, "JUNK");
            writeSize (at + 4, (juce::uint32) (rest - 8));
            std::memset (at + 8, 0, (size_t) (rest - 8));
        }
        else
        {
            return true;
        }

        const auto end = output->getPosition();
        const bool ok = output->setPosition (headerStart + 12)
                         && output->write (r + 12, (size_t) (fixedHeaderBytes - 12))
                         && output->setPosition (end);
        header = rewritten;
        return ok;
    }
}
