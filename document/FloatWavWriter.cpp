#include "document/FloatWavWriter.h"

#include "document/G711.h"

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
    FloatWavWriter::FloatWavWriter (juce::OutputStream* stream, juce::int64 start, Stored storedToUse, juce::uint32 mask)
        : juce::AudioFormatWriter (stream, "WAV file", 0.0, 0u, 32u), headerStart (start), stored (storedToUse), channelMask (mask)
    {
    }

    bool FloatWavWriter::writes (int bitsPerSample, const juce::String& encoding)
    {
        if (encoding.isEmpty())
            return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32 || bitsPerSample == 64;

        return encoding == "integer" ? bitsPerSample == 32 : (encoding == "A-law" || encoding == "mu-law") && bitsPerSample == 8;
    }

    juce::AudioFormatWriter* FloatWavWriter::create (juce::OutputStream* stream, double sampleRate,
                                                     const juce::AudioChannelSet& layout, int bitsPerSample,
                                                     const juce::StringPairArray& metadata)
    {
        return create (stream, sampleRate, layout, bitsPerSample, {}, metadata);
    }

    juce::AudioFormatWriter* FloatWavWriter::create (juce::OutputStream* stream, double sampleRate,
                                                     const juce::AudioChannelSet& layout, int bitsPerSample,
                                                     const juce::String& encoding, const juce::StringPairArray& metadata)
    {
        if (! writes (bitsPerSample, encoding))
            return nullptr;

        Stored stored { 1, bitsPerSample, false };

        if (encoding.isEmpty() && (bitsPerSample == 32 || bitsPerSample == 64))
            stored = { 3, bitsPerSample, true };
        else if (encoding == "integer")
            stored = { 1, 32, true };
        else if (encoding.isNotEmpty())
            stored = { encoding == "A-law" ? 6 : 7, 8, true };

        // The channel mask the class library gives a layout: none for mono, stereo and
        // discrete channels, which every reader takes as they are.
        juce::uint32 mask = 0;

        if (! layout.isDiscreteLayout() && layout != juce::AudioChannelSet::mono() && layout != juce::AudioChannelSet::stereo())
            for (const auto type : layout.getChannelTypes())
                if (type >= 1 && type <= 32)
                    mask |= 1u << (type - 1);

        // 64-bit floats pass through as twice the channels of 32-bit words.
        const auto innerLayout = stored.bits == 64 ? juce::AudioChannelSet::discreteChannels (2 * layout.size()) : layout;
        const int innerBits = stored.bits == 64 ? 32 : stored.bits;

        return wrap (stream, stored, mask, metadata, [&] (juce::WavAudioFormat& wav, juce::OutputStream* out)
        {
            return wav.createWriterFor (out, sampleRate, innerLayout, innerBits, withSamplerFields (metadata, sampleRate), 0);
        });
    }

    juce::AudioFormatWriter* FloatWavWriter::create (juce::OutputStream* stream, double sampleRate, int numChannels,
                                                     int bitsPerSample, const juce::StringPairArray& metadata)
    {
        const Stored stored { bitsPerSample == 32 ? 3 : 1, bitsPerSample, bitsPerSample == 32 };

        return wrap (stream, stored, 0, metadata, [&] (juce::WavAudioFormat& wav, juce::OutputStream* out)
        {
            return wav.createWriterFor (out, sampleRate, (unsigned int) juce::jmax (0, numChannels), bitsPerSample,
                                        withSamplerFields (metadata, sampleRate), 0);
        });
    }

    juce::AudioFormatWriter* FloatWavWriter::wrap (juce::OutputStream* stream, Stored stored, juce::uint32 channelMask,
                                                   const juce::StringPairArray& metadata, const MakeWriter& make)
    {
        juce::WavAudioFormat wav;

        if (stream == nullptr)
            return make (wav, stream);

        // The class library's writer puts a sampler chunk (root key C4) into every file with any
        // metadata; without a loop or a root key of its own it becomes padding.
        const bool dropSampler = metadata.getValue ("NumSampleLoops", "0").getIntValue() <= 0
                                  && ! metadata.containsKey ("MidiUnityNote");

        std::unique_ptr<FloatWavWriter> writer (new FloatWavWriter (stream, stream->getPosition(), stored, channelMask));
        auto copy = std::make_unique<HeaderCopy> (*stream, *writer, dropSampler);
        writer->inner.reset (make (wav, copy.get()));

        if (writer->inner == nullptr)
        {
            writer->output = nullptr;   // refused: the stream stays the caller's
            return nullptr;
        }

        copy.release();   // the inner writer owns it now
        writer->sampleRate = writer->inner->getSampleRate();
        writer->numChannels = (unsigned int) writer->inner->getNumChannels() / (stored.bits == 64 ? 2u : 1u);
        writer->bitsPerSample = (unsigned int) stored.bits;
        // Integers reach the class library's writer as they come; floats, but for 32-bit ones,
        // become the words or bytes it writes.
        writer->usesFloatingPointData = stored.code != 1;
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
        if (stored.bits == 64 || stored.code == 6 || stored.code == 7)
        {
            const int channels = (int) numChannels;
            const int innerChannels = stored.bits == 64 ? 2 * channels : channels;
            words.resize ((size_t) innerChannels);
            std::vector<const int*> pointers ((size_t) innerChannels + 1, nullptr);

            for (int c = 0; c < innerChannels; ++c)
            {
                words[(size_t) c].resize ((size_t) juce::jmax (0, numSamples));
                pointers[(size_t) c] = words[(size_t) c].data();
            }

            for (int c = 0; c < channels; ++c)
            {
                const auto* in = reinterpret_cast<const float*> (samples[c]);

                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = in != nullptr ? in[i] : 0.0f;

                    if (stored.bits == 64)
                    {
                        // The double's bytes in file order: its low word first.
                        juce::uint64 bits;
                        const double d = x;
                        std::memcpy (&bits, &d, 8);
                        words[(size_t) (2 * c)][(size_t) i] = (int) (juce::uint32) bits;
                        words[(size_t) (2 * c + 1)][(size_t) i] = (int) (juce::uint32) (bits >> 32);
                    }
                    else
                    {
                        // The class library's 8-bit writer stores the top byte plus 128.
                        const auto code = stored.code == 6 ? G711::aLawOf (x) : G711::muLawOf (x);
                        words[(size_t) c][(size_t) i] = (int) ((juce::uint32) (code ^ 0x80) << 24);
                    }
                }
            }

            if (! inner->write (pointers.data(), numSamples))
                return false;
        }
        else if (! inner->write (samples, numSamples))
        {
            return false;
        }

        framesWritten += (juce::uint64) numSamples;
        return true;
    }

    bool FloatWavWriter::flush()
    {
        const bool flushed = inner->flush();
        return completeHeader() && flushed;
    }

    void FloatWavWriter::writeFormat (juce::uint8* at, bool extensible, juce::uint32 mask) const
    {
        const auto channels = (juce::uint16) numChannels;
        const auto blockAlign = (juce::uint16) (channels * stored.bits / 8);
        const auto rate = (juce::uint32) sampleRate;
        auto put16 = [] (juce::uint8* p, juce::uint16 v) { p[0] = (juce::uint8) v; p[1] = (juce::uint8) (v >> 8); };

        put16 (at, extensible ? (juce::uint16) formatTagExtensible : (juce::uint16) stored.code);
        put16 (at + 2, channels);
        writeSize (at + 4, rate);
        writeSize (at + 8, (juce::uint32) ((double) blockAlign * sampleRate));
        put16 (at + 12, blockAlign);
        put16 (at + 14, (juce::uint16) stored.bits);

        if (! extensible)
        {
            put16 (at + 16, 0);
            return;
        }

        // The subformat is the format code in the GUID every extensible format shares.
        static constexpr juce::uint8 guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        put16 (at + 16, 22);
        put16 (at + 18, (juce::uint16) stored.bits);
        writeSize (at + 20, mask);
        put16 (at + 24, (juce::uint16) stored.code);
        std::memcpy (at + 26, guidTail, sizeof (guidTail));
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
                 && juce::ByteOrder::littleEndianShort (h + fmtAt + 8) == formatTagExtensible)
            {
                if (stored.rewritten)
                    writeFormat (r + fmtAt + 8, true, stored.bits == 64 ? channelMask : readSize (h + maskAt));

                const auto channels = juce::ByteOrder::littleEndianShort (r + fmtAt + 10);

                if (readSize (r + maskAt) == 0 && (channels == 1 || channels == 2))
                    writeSize (r + maskAt, channels == 1 ? 0x4u : 0x3u);
            }
        }
        else if (stored.rewritten && isId (h, "RIFF") && isId (h + 12, "JUNK"))
        {
            const auto junk = readSize (h + 16);
            const auto fmtAt = 20 + (int) junk;

            if (fmtAt + 8 > fixedHeaderBytes || ! isId (h + fmtAt, "fmt "))
                return true;

            const auto fmtSize = (int) readSize (h + fmtAt + 4);
            const auto tag = (int) juce::ByteOrder::littleEndianShort (h + fmtAt + 8);

            if (fmtAt + 8 + fmtSize != fixedHeaderBytes
                 || ! ((fmtSize == 16 && (tag == formatTagFloat || tag == 1)) || (fmtSize == 40 && tag == formatTagExtensible)))
                return true;

            // fmt first (a plain one with its extension size, which PCM goes without), then
            // fact for all but PCM, then what is left of the padding.
            // The class library's own mask, but for 64-bit floats, whose words it took for
            // channels of their own.
            const auto mask = stored.bits == 64 ? channelMask : fmtSize == 40 ? readSize (h + fmtAt + 8 + 20) : 0u;
            const bool extensible = mask != 0 || fmtSize == 40;
            const bool pcm = stored.code == 1;
            const int newFmtSize = extensible ? 40 : pcm ? 16 : 18;
            auto* at = r + 12;
            writeId (at, "fmt ");
            writeSize (at + 4, (juce::uint32) newFmtSize);
            writeFormat (at + 8, extensible, mask);
            at += 8 + newFmtSize;

            if (! pcm)
            {
                writeId (at, "fact");
                writeSize (at + 4, 4);
                writeSize (at + 8, (juce::uint32) juce::jmin (framesWritten, (juce::uint64) 0xffffffffu));
                at += 12;
            }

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
