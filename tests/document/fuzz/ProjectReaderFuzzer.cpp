// libFuzzer entry for the project reader: every input is loaded as a project that sits beside
// a small WAV file, so inputs that name it get as far as rebuilding the document.

#include "document/Project.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <unistd.h>

namespace
{
    struct Setup
    {
        Setup()
        {
            formats.registerBasicFormats();
            folder.createDirectory();

            juce::AudioBuffer<float> buffer (2, 1000);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 1000; ++i)
                    buffer.setSample (c, i, (float) (i % 100) / 100.0f);

            for (int channels : { 1, 2 })
            {
                const auto file = folder.getChildFile (channels == 1 ? "A.wav" : "B.wav");
                juce::WavAudioFormat wav;
                auto stream = file.createOutputStream();
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 48000.0,
                                                                                      (unsigned int) channels, 16, {}, 0));
                writer->writeFromAudioSampleBuffer (buffer, 0, 1000);
            }
        }

        ~Setup()    { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("varn-project-fuzz-" + juce::String ((int) getpid()));
        juce::AudioFormatManager formats;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Setup setup;
    const auto project = setup.folder.getChildFile ("P.varn");

    if (! project.replaceWithData (data, size) && size > 0)
        return 0;

    const auto result = varn::Project::load (project, setup.formats, {}, {});

    // A loaded document must hold what its checks promise.
    if (result.contents.has_value())
    {
        const auto& state = result.contents->state;

        if (! state.audio.isValid())
            __builtin_trap();

        for (const auto& track : state.tracks)
            if (! track.audio.isValid() || track.audio.getLength() != state.audio.getLength())
                __builtin_trap();
    }

    return 0;
}
