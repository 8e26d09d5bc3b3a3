// Writes the tests' random language model into the AI folder given, where the program looks for
// its assistant model when VARN_AI_DIR names that folder, at the real model's size, for trying the
// assistant by hand. With --words its vocabulary holds the prompt's words, so the assistant's
// prompt fits and the model answers (at random, within the grammar); without, every request is
// too long for it and the rules answer. It writes nowhere else and never over a file that is
// there: a random model at the real size would pass for the installed one.
#include "assistant/TinyLanguageModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    const bool words = argc == 3 && std::strcmp (argv[2], "--words") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && ! words) || argv[1][0] == '-')
    {
        std::fprintf (stderr, "usage: %s AI-FOLDER [--words]\n", argv[0]);
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    ::setenv ("VARN_AI_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const auto target = varn::LanguageModel::getModelFile (varn::LanguageModel::getModel());
    if (! target.isAChildOf (folder) || target.exists())
    {
        std::fprintf (stderr, "%s is there already; not overwritten\n", target.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto file = varn::testing::installTinyModel (words);
    if (! varn::LanguageModel::isInstalled())
    {
        std::fprintf (stderr, "couldn't write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
