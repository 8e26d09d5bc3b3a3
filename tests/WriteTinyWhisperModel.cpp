// Writes the tests' random speech model to the path given, for trying transcription by hand
// (a real model cannot be had here; this one finds invented words in any sound).
#include "TinyWhisperModel.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s MODEL-FILE\n", argv[0]);
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! varn::test::writeTinyWhisperModel (file))
    {
        std::fprintf (stderr, "couldn't write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
