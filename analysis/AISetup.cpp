/*
 * Maps each Python environment and model to a place in the AI folder and judges from the files
 * there whether it's ready to use. The environment and model paths all start at getDirectory, so
 * they move together with that folder. The environment descriptions are constants handed out by
 * reference; the path methods and isInstalled take one and use its name, tool and pinned list.
 * Nothing about the disk is cached: each question looks at the files again, so an answer holds
 * only for the moment it's given.
 */
#include "analysis/AISetup.h"

#include "processing/analysis/Generator.h"

namespace varn
{
    namespace
    {
        // The result is the comment line and then one package a line, with a "\n" after the last
        // one too. This exact text is both what uv is given to install and what isInstalled
        // compares with the marker.
        juce::String requirementsText (const char* comment, const char* packages)
        {
            juce::String text (comment);
            text << "\n";
            // The comma and the space both break tokens, so "a==1, b==2" splits into "a==1", an
            // empty piece and "b==2"; the empty piece is dropped below.
            for (auto& p : juce::StringArray::fromTokens (packages, ", ", ""))
                if (p.isNotEmpty())
                    text << p << "\n";
            return text;
        }
    }

    bool AISetup::isSupported()
    {
       #if JUCE_LINUX && (defined (__x86_64__) || defined (__aarch64__))
        return true;
       #else
        return false;
       #endif
    }

    juce::File AISetup::getDirectory()
    {
        return Generator::getAIDirectory();
    }

    // The static is built on the first call and lives until the program ends, so callers may keep
    // the reference. Any edit to this text, even to its comment line or the order of the packages,
    // makes isInstalled false for an environment set up earlier, which then has to be installed
    // again.
    const AISetup::Environment& AISetup::getSeparation()
    {
        static const Environment separation {
            "separation", "Stems and Denoise", "demucs",
            requirementsText ("# Varn's separation environment (Demucs), exactly these.",
                              "cffi==2.1.1, cloudpickle==3.1.2, demucs==4.0.1, dora-search==0.1.13, einops==0.8.2, filelock==4.2.6, "
                              "fsspec==2026.9.0, jinja2==3.1.6, julius==0.2.8, lameenc==1.9.0, markupsafe==3.0.4, mpmath==1.3.0, "
                              "networkx==3.7, numpy==2.5.4, omegaconf==2.4.0, openunmix==1.3.0, pycparser==3.12, pyyaml==6.0.3, "
                              "retrying==1.4.2, setuptools==84.2.1, soundfile==0.14.0, submitit==1.5.4, sympy==1.14.0, torch==2.7.1, "
                              "torchaudio==2.7.1, tqdm==4.70.1, treetable==0.2.6, typing-extensions==4.16.0"),
            false };
        return separation;
    }

    // The tool here is "python", which a new virtual environment has before any package is in it.
    // The tool alone can't tell a finished environment from a half-built one; the marker, written
    // last, does.
    const AISetup::Environment& AISetup::getGenerate()
    {
        static const Environment generate {
            "generate", "Generate", "python",
            requirementsText ("# Varn's Generate environment (Stable Audio Open, with diffusers), exactly these.",
                              "accelerate==1.15.0, annotated-doc==0.0.5, anyio==4.15.1, certifi==2026.10.23, cffi==2.1.1, "
                              "charset-normalizer==3.5.2, click==8.5.0, diffusers==0.42.1, filelock==4.2.4, fsspec==2026.9.0, "
                              "h11==0.16.0, hf-xet==1.7.1, httpcore2==2.16.0, httpx2==2.16.0, huggingface_hub==2.4.0, idna==3.20, "
                              "importlib_metadata==10.1.0, Jinja2==3.1.6, markdown-it-py==4.2.0, MarkupSafe==3.0.4, mdurl==0.1.2, "
                              "mpmath==1.3.0, networkx==3.7, numpy==2.5.4, packaging==26.3, pillow==13.0.0, psutil==7.2.2, "
                              "pycparser==3.12, Pygments==2.21.0, PyYAML==6.0.3, regex==2026.9.29, requests==2.34.2, rich==15.0.0, "
                              "safetensors==0.8.0, scipy==1.18.1, sentencepiece==0.2.2, setuptools==84.2.1, shellingham==1.5.4, "
                              "soundfile==0.14.0, sympy==1.14.0, tokenizers==0.23.3, torch==2.15.0, torchaudio==2.11.1, "
                              "torchsde==0.2.6, tqdm==4.70.1, trampoline==0.1.2, transformers==5.22.1, truststore==0.10.5, "
                              "typer==0.27.3, typing_extensions==4.16.0, urllib3==2.8.0, zipp==4.1.2"),
            false };
        return generate;
    }

    juce::String AISetup::getDevice (const Environment&)
    {
        return juce::File ("/proc/driver/nvidia/version").existsAsFile() ? "cuda" : "cpu";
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

    // For the name "chords" this is "envs/chords" in the AI folder, and getTool finds its Python
    // at "envs/chords/bin/python". install deletes this folder before it builds, so nothing that
    // must last belongs in it.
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
        // The text comparison ends at a zero byte, so bytes after one would go unseen; comparing
        // the size as well catches them.
        return marker.loadFileAsData (bytes) && bytes.toString() == environment.requirements
               && bytes.getSize() == (size_t) environment.requirements.getNumBytesAsUTF8();
    }

    juce::File AISetup::getStableAudioDirectory()
    {
        return getDirectory().getChildFile ("models").getChildFile ("stable-audio-open-1.0");
    }

    bool AISetup::isStableAudioInstalled()
    {
        return getStableAudioDirectory().getChildFile ("varn-complete").existsAsFile();
    }

    juce::File AISetup::getChordModelFile()
    {
        return getDirectory().getChildFile ("models").getChildFile ("chordmini").getChildFile ("2e1d_model_best.pth");
    }

    bool AISetup::isChordModelInstalled()
    {
        // A missing file has size 0 and so counts as not installed. Only the size is compared
        // here; the digest is checked once, while downloading.
        return getChordModelFile().getSize() == chordModelBytes;
    }
}
