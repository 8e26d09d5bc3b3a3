#include "analysis/Demucs.h"

#include "analysis/core/Generator.h"

namespace varn
{
    juce::File Demucs::find (const juce::File& configured)
    {
        if (configured != juce::File() && configured.existsAsFile())
            return configured;

        // The separation environment that the AI set-up installs.
        const auto tool = Generator::getAIDirectory().getChildFile ("envs").getChildFile ("separation")
                                                     .getChildFile ("bin").getChildFile ("demucs");
        if (tool.existsAsFile())
            return tool;

        juce::StringArray places;
        places.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
        places.removeEmptyStrings();
        places.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/bin").getFullPathName());
        for (const auto& place : places)
        {
            if (! juce::File::isAbsolutePath (place))
                continue; // a relative entry would move with the working folder
            const auto candidate = juce::File (place).getChildFile ("demucs");
            if (candidate.existsAsFile())
                return candidate;
        }
        return {};
    }
}
