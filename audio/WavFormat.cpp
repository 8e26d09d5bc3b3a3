#include "audio/WavFormat.h"

#include "document/FloatWavWriter.h"

namespace varn
{
    namespace
    {
        constexpr char bw64[] = { 'B', 'W', '6', '4' };
        constexpr char rf64[] = { 'R', 'F', '6', '4' };

        // Shows the first four bytes of a BW64 file as "RF64", the form the reader knows.
        void patchMagic (void* dest, juce::int64 position, int bytesRead)
        {
            for (int i = 0; i < bytesRead; ++i)
            {
                const auto at = position + i;

                if (at >= 4)
                    break;

                auto* p = static_cast<char*> (dest) + i;

                if (*p == bw64[at])
                    *p = rf64[at];
            }
        }

        bool startsWithBw64 (juce::InputStream& in)
        {
            const auto start = in.getPosition();
            char magic[4] = {};
            const bool is = in.read (magic, 4) == 4 && std::memcmp (magic, bw64, 4) == 0;
            in.setPosition (start);
            return is;
        }

        class Bw64Stream final : public juce::InputStream
        {
        public:
            explicit Bw64Stream (juce::InputStream* sourceToUse) : source (sourceToUse) {}

            juce::InputStream* releaseSource() noexcept     { return source.release(); }

            juce::int64 getTotalLength() override   { return source->getTotalLength(); }
            bool isExhausted() override             { return source->isExhausted(); }
            juce::int64 getPosition() override      { return source->getPosition(); }
            bool setPosition (juce::int64 p) override { return source->setPosition (p); }

            int read (void* dest, int numBytes) override
            {
                const auto position = source->getPosition();
                const int got = source->read (dest, numBytes);

                if (got > 0 && position < 4)
                    patchMagic (dest, position, got);

                return got;
            }

        private:
            std::unique_ptr<juce::InputStream> source;
        };

        class Bw64FileStream final : public juce::FileInputStream
        {
        public:
            using juce::FileInputStream::FileInputStream;

            int read (void* dest, int numBytes) override
            {
                const auto position = getPosition();
                const int got = juce::FileInputStream::read (dest, numBytes);

                if (got > 0 && position < 4)
                    patchMagic (dest, position, got);

                return got;
            }
        };
    }

    juce::AudioFormatReader* WavFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
    {
        if (source == nullptr || ! startsWithBw64 (*source))
            return juce::WavAudioFormat::createReaderFor (source, deleteStreamIfOpeningFails);

        auto wrapped = std::make_unique<Bw64Stream> (source);

        if (auto* reader = juce::WavAudioFormat::createReaderFor (wrapped.get(), false))
        {
            wrapped.release();   // the reader owns it now
            return reader;
        }

        if (! deleteStreamIfOpeningFails)
            wrapped->releaseSource();

        return nullptr;
    }

    juce::AudioFormatWriter* WavFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                         const juce::AudioChannelSet& layout, int bitsPerSample,
                                                         const juce::StringPairArray& metadata, int)
    {
        return FloatWavWriter::create (stream, sampleRate, layout, bitsPerSample, metadata);
    }

    juce::MemoryMappedAudioFormatReader* WavFormat::createMemoryMappedReader (const juce::File& file)
    {
        return createMemoryMappedReader (file.createInputStream().release());
    }

    juce::MemoryMappedAudioFormatReader* WavFormat::createMemoryMappedReader (juce::FileInputStream* stream)
    {
        if (stream == nullptr)
            return nullptr;

        if (! startsWithBw64 (*stream))
            return juce::WavAudioFormat::createMemoryMappedReader (stream);

        const auto file = stream->getFile();
        delete stream;
        return juce::WavAudioFormat::createMemoryMappedReader (new Bw64FileStream (file));
    }
}
