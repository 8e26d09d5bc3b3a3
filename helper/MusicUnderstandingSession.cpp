#include "helper/MusicUnderstandingSession.h"

#include "helper/AnalysisFeed.h"
#include "helper/KeyAnalyser.h"
#include "helper/Mp3AudioFormat.h"
#include "helper/RhythmAnalyser.h"
#include "helper/StructureAnalyser.h"

#include <dsp/rateconversion/Resampler.h>

#include <cmath>

namespace varn
{
    namespace
    {
        constexpr int blockSize = 65536;

        /** Converts the mono signal to the analysis rate as it streams, without the
            converter's delay, and passes it on. */
        class RateConverter
        {
        public:
            RateConverter (double sourceRate, int64_t sourceLength)
            {
                const int rate = (int) std::lround (sourceRate);
                if (rate != analysisSampleRate)
                {
                    // A shorter filter than for listening (70 dB, 5 % transition band) is
                    // ample for analysis and several times faster.
                    resampler = std::make_unique<Resampler> (rate, analysisSampleRate, 70.0, 0.05);
                    toSkip = resampler->getLatency();
                    expectedLength = (int64_t) std::llround ((double) sourceLength * analysisSampleRate / rate);
                    ratio = (double) analysisSampleRate / rate;
                }
                else
                {
                    expectedLength = sourceLength;
                }
            }

            template <typename Sink>
            void push (const double* samples, int numSamples, Sink&& sink)
            {
                if (resampler == nullptr)
                {
                    deliver (samples, numSamples, sink);
                    return;
                }

                converted.resize ((size_t) std::ceil (numSamples * ratio) + 2);
                const int produced = resampler->process (samples, converted.data(), numSamples);
                const int skipped = (int) std::min<int64_t> (toSkip, produced);
                toSkip -= skipped;
                deliver (converted.data() + skipped, produced - skipped, sink);
            }

            /** Pushes silence through the converter until its delayed tail is out. */
            template <typename Sink>
            void finish (Sink&& sink)
            {
                if (resampler == nullptr)
                    return;

                const std::vector<double> silence (4096, 0.0);
                for (int guard = 0; delivered < expectedLength && guard < 1000; ++guard)
                    push (silence.data(), (int) silence.size(), sink);
            }

        private:
            template <typename Sink>
            void deliver (const double* samples, int numSamples, Sink& sink)
            {
                const int count = (int) std::min<int64_t> (numSamples, expectedLength - delivered);
                if (count > 0)
                {
                    sink (samples, count);
                    delivered += count;
                }
            }

            std::unique_ptr<Resampler> resampler;
            std::vector<double> converted;
            int64_t expectedLength = 0, delivered = 0, toSkip = 0;
            double ratio = 1.0;
        };
    }

    namespace
    {
        /*  What the class library's WAV and AIFF readers see of a header: the analysis needs
            none of a file's metadata, and the readers' parsing of it (iXML and axml through an
            XML parser that can loop forever or overflow the stack, AIFF marker and comment
            texts taken as UTF-8 unchecked, broadcast, sampler, cue and instrument chunks
            allocated whole at the size they declare) is where hostile files hurt. So every
            metadata chunk gets another name while the header is read, and the readers skip it.
            Chunk ids are a header walk's only 4-byte reads; the sample data is read untouched. */
        class MetadataHidingStream final : public juce::InputStream
        {
        public:
            explicit MetadataHidingStream (juce::InputStream* sourceToUse) : source (sourceToUse) {}

            juce::InputStream* releaseSource() noexcept     { return source.release(); }
            void headerRead() noexcept                      { hiding = false; }

            juce::int64 getTotalLength() override       { return source->getTotalLength(); }
            bool isExhausted() override                 { return source->isExhausted(); }
            juce::int64 getPosition() override          { return source->getPosition(); }
            bool setPosition (juce::int64 p) override   { return source->setPosition (p); }

            int read (void* dest, int numBytes) override
            {
                const int got = source->read (dest, numBytes);

                if (hiding && got == 4)
                    for (auto* id : { "iXML", "axml", "bext", "smpl", "inst", "INST", "cue ", "LIST", "acid", "Trkn",
                                      "MARK", "COMT", "basc", "cate" })
                        if (std::memcmp (dest, id, 4) == 0)
                            std::memcpy (dest, "junk", 4);

                return got;
            }

        private:
            std::unique_ptr<juce::InputStream> source;
            bool hiding = true;
        };

        template <typename Format>
        struct MetadataHidingFormat final : Format
        {
            juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
            {
                if (source == nullptr)
                    return nullptr;

                auto hidden = std::make_unique<MetadataHidingStream> (source);

                if (auto* reader = Format::createReaderFor (hidden.get(), false))
                {
                    hidden.release()->headerRead();   // the reader owns it now
                    return reader;
                }

                if (! deleteStreamIfOpeningFails)
                    hidden->releaseSource();

                return nullptr;
            }
        };

        // The frames a file can hold at most: a header may declare hours that are not there.
        juce::int64 framesHeldBy (const juce::File& file, const juce::AudioFormatReader& reader)
        {
            const auto name = reader.getFormatName();
            const auto size = file.getSize();

            if (name == "WAV file" || name == "AIFF file")
                return size / ((juce::int64) reader.numChannels * juce::jmax (1, (int) reader.bitsPerSample / 8));

            return size * 2048;
        }
    }

    MusicUnderstandingSession::MusicUnderstandingSession (const juce::File& f,
                                                          std::unique_ptr<juce::AudioFormatReader> r)
        : file (f), reader (std::move (r)), length (juce::jmin (reader->lengthInSamples, framesHeldBy (file, *reader)))
    {
    }

    MusicUnderstandingSession::~MusicUnderstandingSession() = default;

    std::unique_ptr<MusicUnderstandingSession> MusicUnderstandingSession::create (const juce::File& audioFile,
                                                                                  juce::String& error)
    {
        const auto quoted = audioFile.getFullPathName().quoted();

        if (audioFile.isDirectory())
        {
            error = "Cannot analyse " + quoted + ": it is a folder, not an audio file.";
            return nullptr;
        }

        if (! audioFile.existsAsFile())
        {
            error = "Cannot analyse " + quoted + ": the file does not exist.";
            return nullptr;
        }

        juce::AudioFormatManager formats;
        formats.registerFormat (new MetadataHidingFormat<juce::WavAudioFormat>(), true);
        formats.registerFormat (new MetadataHidingFormat<juce::AiffAudioFormat>(), false);
       #if JUCE_USE_FLAC
        formats.registerFormat (new juce::FlacAudioFormat(), false);
       #endif
       #if JUCE_USE_OGGVORBIS
        formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
       #endif
        // Gapless, as the editor reads MP3: the encoder's delay does not put every beat late.
        formats.registerFormat (new Mp3AudioFormat(), false);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audioFile));

        if (reader == nullptr)
        {
            error = "Cannot analyse " + quoted + ": it is not an audio file in a format that can be read.";
            return nullptr;
        }

        if (reader->numChannels == 0)
        {
            error = "Cannot analyse " + quoted + ": the file has no channels.";
            return nullptr;
        }

        // Header fields arrive unchecked: a channel count of 0xF830 reads as four billion.
        if (reader->numChannels > 256 || reader->bitsPerSample < 1 || reader->bitsPerSample > 64
             || reader->lengthInSamples < 0)
        {
            error = "Cannot analyse " + quoted + ": its header is damaged.";
            return nullptr;
        }

        // Outside this range the conversion to the analysis rate would cost more than the
        // analysis, and no music is recorded there.
        if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 1.0e6))
        {
            error = "Cannot analyse " + quoted + ": its sample rate of " + juce::String (reader->sampleRate)
                    + " Hz is outside 1 kHz to 1 MHz.";
            return nullptr;
        }

        if (reader->lengthInSamples <= 0 || framesHeldBy (audioFile, *reader) <= 0)
        {
            error = "Cannot analyse " + quoted + ": the file contains no audio.";
            return nullptr;
        }

        return std::unique_ptr<MusicUnderstandingSession> (new MusicUnderstandingSession (audioFile, std::move (reader)));
    }

    std::optional<MusicAnalysisResult> MusicUnderstandingSession::analyze (const std::set<AnalysisType>& types,
                                                                          juce::String& error,
                                                                          const std::function<void (const MusicAnalysisResult&)>& onRhythmAndKey)
    {
        std::unique_ptr<RhythmAnalyser> rhythm;
        std::unique_ptr<StructureAnalyser> structure;
        std::unique_ptr<KeyAnalyser> key;

        // Sections fall on bars, so the structure needs the rhythm even when it is not asked for.
        if (types.count (AnalysisType::rhythm) > 0 || types.count (AnalysisType::structure) > 0)
            rhythm = std::make_unique<RhythmAnalyser>();
        if (types.count (AnalysisType::structure) > 0)
            structure = std::make_unique<StructureAnalyser>();
        if (types.count (AnalysisType::key) > 0)
            key = std::make_unique<KeyAnalyser>();

        // One thread for each analyser (the rhythm's onsets and bars apart), all fed the same
        // blocks in the same order, so each result is what it would be alone. Declared after
        // the analysers: an early return stops the threads before the analysers go.
        std::vector<std::unique_ptr<AnalysisFeed>> quick, slow;
        if (rhythm != nullptr)
        {
            quick.push_back (std::make_unique<AnalysisFeed> ([r = rhythm.get()] (const double* s, int n) { r->pushForOnsets (s, n); }));
            quick.push_back (std::make_unique<AnalysisFeed> ([r = rhythm.get()] (const double* s, int n) { r->pushForBars (s, n); }));
        }
        if (key != nullptr)
            quick.push_back (std::make_unique<AnalysisFeed> ([k = key.get()] (const double* s, int n) { k->push (s, n); }));
        if (structure != nullptr)
            slow.push_back (std::make_unique<AnalysisFeed> ([t = structure.get()] (const double* s, int n) { t->push (s, n); }, 48));

        auto analyse = [&] (const double* samples, int numSamples)
        {
            const auto block = std::make_shared<const std::vector<double>> (samples, samples + numSamples);
            for (auto& feed : quick)
                feed->push (block);
            for (auto& feed : slow)
                feed->push (block);
        };

        const int numChannels = (int) reader->numChannels;
        juce::AudioBuffer<float> block (numChannels, blockSize);
        std::vector<double> mono ((size_t) blockSize);
        RateConverter converter (reader->sampleRate, length);

        for (int64_t position = 0; position < length; position += blockSize)
        {
            const int count = (int) std::min<int64_t> (blockSize, length - position);

            if (! reader->read (block.getArrayOfWritePointers(), numChannels, position, count))
            {
                error = "Cannot analyse " + file.getFullPathName().quoted()
                        + ": reading the audio failed at " + juce::String ((double) position / reader->sampleRate, 2)
                        + " s.";
                return std::nullopt;
            }

            for (int i = 0; i < count; ++i)
            {
                double sum = 0.0;
                for (int c = 0; c < numChannels; ++c)
                    sum += block.getSample (c, i);
                const double value = sum / numChannels;
                // A broken float file must not turn every result into NaN.
                mono[(size_t) i] = std::isfinite (value) ? value : 0.0;
            }

            converter.push (mono.data(), count, analyse);
        }
        converter.finish (analyse);

        for (auto& feed : quick)
            feed->finish();

        MusicAnalysisResult result;
        std::optional<RhythmResult> rhythmFound;
        if (rhythm != nullptr)
            rhythmFound = rhythm->finish();
        if (types.count (AnalysisType::rhythm) > 0)
            result.rhythm = rhythmFound;
        if (key != nullptr)
            result.key = key->finish();
        if (onRhythmAndKey && structure != nullptr && result.rhythm.has_value() && key != nullptr)
            onRhythmAndKey (result);

        for (auto& feed : slow)
            feed->finish();
        if (structure != nullptr)
            result.structure = structure->finish (rhythmFound->bars);
        return result;
    }
}
