#pragma once

#include "document/Progress.h"
#include "script/ScriptStep.h"

namespace varn
{
    class AudioFileIO;
    class Document;
    class PluginHost;
    class ProcessRegistry;
    class ScratchSpace;
    struct Clip;

    /** Runs script steps on a document, each as one undo step carrying its line, with the
        services of its environment. One thread at a time, on a document, clipboard and
        scratch space no one else changes meanwhile (the editor runs it on a private copy on
        its task thread). */
    class ScriptRunner
    {
    public:
        /** The services a runner may use; the runner keeps the pointers, never ownership. */
        struct Environment
        {
            ProcessRegistry* processes = nullptr;   // never null
            ScratchSpace* scratch = nullptr;        // where new audio is written; never null
            Clip* clipboard = nullptr;              // what voiceover ducking puts in; never null
            AudioFileIO* audioFiles = nullptr;      // null forbids adding tracks from files
            const PluginHost* pluginHost = nullptr; // copies a plug-in for channels beyond its layout; may be null
        };

        explicit ScriptRunner (Environment environment);

        /** True on success; false with the reason in error (empty when progress asked to
            stop), the document unchanged. */
        bool run (Document& document, const ScriptStep& step, const ProgressCallback& progress,
                  juce::String& error) const;

        const Environment& getEnvironment() const noexcept   { return environment; }

    private:
        Environment environment;
    };
}
