// libFuzzer target for the parsers of outside bytes: the chunk walks of WAV and AIFF files
// (kept chunks, iXML and its channel names) and Sound Designer II resource forks.
#include "audio/AudioFileIO.h"
#include "audio/SoundDesigner2.h"
#include "document/TextFromBytes.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    {
        juce::MemoryInputStream in (data, size, false);
        juce::String container;
        varn::AudioFileIO::readOtherChunks (in, container);
    }

    {
        juce::MemoryInputStream in (data, size, false);
        const auto xml = varn::AudioFileIO::readIXML (in);
        varn::AudioFileIO::channelNamesFromIXML (xml, 8);
    }

    varn::AudioFileIO::channelNamesFromIXML (varn::textFromBytes (reinterpret_cast<const char*> (data), (int) size), 4);
    varn::SoundDesigner2::parseResourceFork (juce::MemoryBlock (data, size));
    return 0;
}
