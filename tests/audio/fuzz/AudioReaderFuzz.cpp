// libFuzzer target for the readers of outside audio files, built with the class library's
// format readers instrumented too: the same bytes go to our WAV reader (with its header
// screen), our AIFF reader (screened markers), our Opus reader and the FLAC and Ogg Vorbis
// readers; what a reader accepts is checked as the opener checks it and its frames are read.
// The bytes also go through the XML screen (and what passes it through the XML parser) and
// the reader of an overview cache file (".vnov": a header, then the stored peaks).
#include "audio/AiffFormat.h"
#include "audio/OpusAudioFormat.h"
#include "audio/VorbisFormat.h"
#include "document/XmlParser.h"
#include "audio/WavFormat.h"
#include "document/ReaderFormat.h"
#include "document/WorkspacePeaks.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    static varn::WavFormat wav;
    static varn::AiffFormat aiff;
    static varn::OpusAudioFormat opus;
    static juce::FlacAudioFormat flac;
    static varn::VorbisFormat ogg;

    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff, (juce::AudioFormat*) &opus,
                                       (juce::AudioFormat*) &flac, (juce::AudioFormat*) &ogg })
    {
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (data, size, false), true));

        if (reader == nullptr || ! varn::hasUsableFormat (*reader))
            continue;

        // Bounded: a header may declare hours.
        const auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) 32768);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, 4096);

        for (juce::int64 at = 0; at < frames; at += 4096)
            reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) 4096, frames - at), at, true, true);

        for (const auto& value : reader->metadataValues.getAllValues())
            (void) value.hashCode();
    }

    (void) varn::XmlParser::parse (reinterpret_cast<const char*> (data), size);
    (void) varn::XmlParser::isSafeForClassLibrary (reinterpret_cast<const char*> (data), size);

    {
        juce::MemoryInputStream in (data, size, false);
        char magic[4] = {};
        in.read (magic, 4);
        in.readInt();
        (void) in.readString().hashCode();
        in.readInt64();
        in.readInt64();
        const int channels = juce::jlimit (1, 8, in.readInt());
        const auto blocks = juce::jlimit ((juce::int64) 0, (juce::int64) 65536, in.readInt64());
        in.readInt();
        varn::WorkspacePeaks peaks (channels, blocks * varn::WorkspacePeaks::framesPerBlock);
        peaks.readFrom (in);
    }

    return 0;
}
