// Writes the tests' random speech model into the AI folder given (its "whisper" folder, as
// "ggml-base.en.bin"), for trying transcription by hand with VARN_AI_DIR naming that folder (a
// real model cannot be had here; this one finds invented words in any sound). It writes nowhere
// else and never over a file that is there.
#include "TinyWhisperModel.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-')
    {
        std::fprintf (stderr, "usage: %s AI-FOLDER\n", argv[0]);
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto file = folder.getChildFile ("whisper").getChildFile ("ggml-base.en.bin");
    if (file.exists())
    {
        std::fprintf (stderr, "%s is there already; not overwritten\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    if (! varn::test::writeTinyWhisperModel (file))
    {
        std::fprintf (stderr, "couldn't write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
