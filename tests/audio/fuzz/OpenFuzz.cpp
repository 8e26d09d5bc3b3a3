// libFuzzer target for the whole opener: the input becomes a file of one of the readable kinds
// (its first byte chooses which), or a Sound Designer II pair (a data fork and its AppleDouble
// companion, split where the next two bytes say), and goes through AudioFileIO::open as a
// user's file does: the workspace that reads WAV and AIFF in place, the format readers, the
// copy into scratch, the metadata, markers and iXML. What opens is read through.
#include "audio/AudioFileIO.h"

#include <unistd.h>

namespace
{
    struct Setup
    {
        Setup()
        {
            folder.createDirectory();
        }

        ~Setup()    { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("varn-open-fuzz-" + juce::String ((int) getpid()));
        varn::AudioFileIO io;   // no FFmpeg: nothing is handed to another program
        varn::ScratchSpace scratch { folder.getChildFile ("scratch") };
    };

    constexpr const char* extensions[] = { "wav", "aiff", "flac", "ogg", "opus", "mp3", "sd2", "aif" };
}

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    static Setup setup;

    if (size < 3)
        return 0;

    const auto kind = (size_t) data[0] % std::size (extensions);
    const auto file = setup.folder.getChildFile (juce::String ("input.") + extensions[kind]);
    const auto companion = file.getSiblingFile ("._" + file.getFileName());
    data += 1;
    size -= 1;

    if (juce::String (extensions[kind]) == "sd2")
    {
        const auto forkSize = juce::jmin (size - 2, (size_t) ((data[0] << 8) | data[1]));
        companion.replaceWithData (data + 2, forkSize);
        file.replaceWithData (data + 2 + forkSize, size - 2 - forkSize);
    }
    else
    {
        companion.deleteFile();
        file.replaceWithData (data, size);
    }

    juce::String error;

    if (auto document = setup.io.open (file, setup.scratch, {}, error))
    {
        const auto state = document->getState();
        const auto& audio = state->audio;

        if (audio.getNumChannels() <= 0 || audio.getLength() < 0)
            __builtin_trap();

        // Bounded: a header may declare hours.
        juce::AudioBuffer<float> buffer (audio.getNumChannels(), 4096);

        for (juce::int64 at = 0; at < juce::jmin (audio.getLength(), (juce::int64) 65536); at += 4096)
            audio.read (buffer, 0, at, 4096);
    }
    else if (error.isEmpty())
    {
        __builtin_trap();   // a failure must say why; only a cancel is silent
    }

    return 0;
}
