#include "analysis/AISetup.h"

#include "analysis/core/Generator.h"

namespace varn
{
    namespace
    {
        juce::String requirementsText (const char* comment, const char* packages)
        {
            juce::String text (comment);
            text << "\n";
            for (auto& p : juce::StringArray::fromTokens (packages, ", ", ""))
                if (p.isNotEmpty())
                    text << p << "\n";
            return text;
        }
    }

    juce::File AISetup::getDirectory()
    {
        return Generator::getAIDirectory();
    }

    const AISetup::Environment& AISetup::getChords()
    {
        static const Environment chords {
            "chords", "Chords", "python",
            requirementsText ("# Varn's chords environment (ChordMini's model, librosa for its input; on the CPU), exactly these.",
                              "audioread==3.1.0, certifi==2026.10.23, cffi==2.1.1, charset-normalizer==3.5.2, decorator==5.3.1, "
                              "filelock==4.2.10, fsspec==2026.9.0, idna==3.20, jinja2==3.1.6, joblib==1.6.0, lazy-loader==0.6, "
                              "librosa==0.11.0, llvmlite==0.50.0, markupsafe==3.0.4, mpmath==1.3.0, msgpack==1.2.4, networkx==3.7, "
                              "numba==0.68.1, numpy==2.5.5, packaging==26.3, platformdirs==4.14.5, pooch==1.9.0, pycparser==3.12, "
                              "requests==2.34.2, scikit-learn==1.9.1, scipy==1.18.1, setuptools==84.2.1, soundfile==0.14.0, "
                              "soxr==1.1.0, sympy==1.14.0, threadpoolctl==3.8.0, torch==2.7.1, typing-extensions==4.16.0, "
                              "urllib3==2.8.0"),
            true };
        return chords;
    }

    juce::File AISetup::getEnvironmentDirectory (const Environment& environment)
    {
        return getDirectory().getChildFile ("envs").getChildFile (environment.name);
    }

    juce::File AISetup::getTool (const Environment& environment, const juce::String& toolName)
    {
        return getEnvironmentDirectory (environment).getChildFile ("bin").getChildFile (toolName);
    }

    juce::File AISetup::getPython (const Environment& environment)
    {
        return getTool (environment, "python");
    }

    bool AISetup::isInstalled (const Environment& environment)
    {
        const auto marker = getEnvironmentDirectory (environment).getChildFile ("varn-requirements.txt");
        if (! getTool (environment, environment.tool).existsAsFile() || ! marker.existsAsFile())
            return false;
        juce::MemoryBlock bytes;
        return marker.loadFileAsData (bytes) && bytes.toString() == environment.requirements
               && bytes.getSize() == (size_t) environment.requirements.getNumBytesAsUTF8();
    }

    juce::File AISetup::getChordModelFile()
    {
        return getDirectory().getChildFile ("models").getChildFile ("chordmini").getChildFile ("2e1d_model_best.pth");
    }

    bool AISetup::isChordModelInstalled()
    {
        return getChordModelFile().getSize() == chordModelBytes;
    }
}
