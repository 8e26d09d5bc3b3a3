// Puts the tests' random language model where the program looks for its assistant model (the
// AI folder: VARN_AI_DIR, else the data folder's AI), at the real model's size, for trying the
// assistant by hand. With --words its vocabulary holds the prompt's words, so the assistant's
// prompt fits and the model answers (at random, within the grammar); without, every request is
// too long for it and the rules answer.
#include "assistant/TinyLanguageModel.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    const bool words = argc == 2 && std::strcmp (argv[1], "--words") == 0;
    if (argc > 2 || (argc == 2 && ! words))
    {
        std::fprintf (stderr, "usage: %s [--words]\n", argv[0]);
        return 2;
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
