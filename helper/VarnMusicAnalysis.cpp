#include "helper/MusicAnalysisProgram.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    const auto outcome = varn::MusicAnalysisProgram::run (arguments);

    if (outcome.message.isNotEmpty())
    {
        const auto line = (outcome.message + "\n").toStdString();
        std::fwrite (line.data(), 1, line.size(), stderr);
        std::fflush (stderr);
    }

    return outcome.exitStatus;
}
