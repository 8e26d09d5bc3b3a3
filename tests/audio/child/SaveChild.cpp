// Saves over one file again and again until it is killed: the saving process of the
// reliability test. Each save opens the file in place first, so every save swaps a file
// that a document is reading. Version k holds the value (k % 900 + 1) / 1024 in every sample.
#include "audio/AudioFileIO.h"

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File target (juce::String::fromUTF8 (argv[1]));
    const int frames = juce::String (argv[2]).getIntValue();
    int version = juce::String (argv[3]).getIntValue();

    varn::AudioFileIO io;
    varn::ScratchSpace scratch;

    for (;; ++version)
    {
        juce::String error;
        auto reading = io.open (target, scratch, {}, error);

        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();
        audio.applyGainRamp (0, frames, 0.0f, 0.0f);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), (float) (version % 900 + 1) / 1024.0f, frames);

        varn::DocumentState state (varn::EditList::fromWorkspace (std::make_shared<const varn::MemoryWorkspace> (audio, 48000.0)),
                                   varn::MarkerList());
        varn::FileSettings settings;

        if (! io.save (state, settings, target, {}, error))
            return 1;
    }
}
