// Saves one project over and over until it is killed, for the test of what killed saves leave.
#include "document/Project.h"
#include "document/ScratchSpace.h"

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    const juce::File project (juce::String::fromUTF8 (argv[1]));
    varn::ScratchSpace scratch (juce::File (juce::String::fromUTF8 (argv[2])));

    juce::AudioBuffer<float> audio (2, 100000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (float) ((i + c) % 1000) / 1000.0f);

    for (int round = 0;; ++round)
    {
        // Fresh scratch audio every round, so that every save writes audio files.
        auto writer = scratch.createWriter (2, 48000.0);

        if (writer == nullptr || ! writer->write (audio, 0, audio.getNumSamples()))
            return 3;

        varn::Project::Contents contents;
        contents.state.audio = varn::EditList::fromWorkspace (writer->finish());
        juce::String error;

        if (! varn::Project::save (project, contents, {}, error, false))
            return 4;
    }
}
