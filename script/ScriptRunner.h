#pragma once

#include "document/Progress.h"
#include "script/ScriptStep.h"

#include <functional>
#include <memory>

namespace varn
{
    class AudioFileIO;
    class Demucs;
    class Document;
    class InsertChain;
    class InsertPlan;
    class PluginHost;
    class ProcessRegistry;
    class ScratchSpace;
    struct Clip;

    namespace scriptdetail
    {
        struct RunnerStep;
        bool runWordTarget (const RunnerStep&);
    }

    /** Applies script steps to the document its caller holds, each changing step as one undo
        step carrying its line, with the services of its environment. It takes no locks: one
        thread at a time, on a document, insert chain and clipboard that no one else changes
        meanwhile (the editor and the assistant run it on a private copy on their task thread,
        the batch on its worker). A plain value: copying copies the environment. */
    class ScriptRunner
    {
    public:
        /** The services a runner may use; the runner keeps the pointers, never ownership. */
        struct Environment
        {
            ProcessRegistry* processes = nullptr;   // never null
            ScratchSpace* scratch = nullptr;        // where new audio is written; never null
            Clip* clipboard = nullptr;              // copy, cut, paste, mix, ducking, impulses; never null
            AudioFileIO* audioFiles = nullptr;      // null forbids every step that reads or writes a file
            Demucs* demucs = nullptr;               // null (or a missing program): separation steps refuse
            const PluginHost* plugins = nullptr;    // null: the built-in effects alone
            std::function<void (const juce::String&)> onNote;   // notes of analysis steps and of a damaged file opened; empty drops them
        };

        explicit ScriptRunner (Environment environment);

        /** Runs one step on the holder's document: "open" fills or replaces it, "close" empties
            it. True on success; false with the reason in error (empty when progress asked to
            stop), leaving the document as it was (a word target keeps the words it finished). */
        bool run (std::unique_ptr<Document>& document, const ScriptStep& step, const ProgressCallback& progress,
                  juce::String& error) const;

        /** Every step but "open" needs a document to act on. */
        static bool needsDocument (const ScriptStep& step);

        /** Makes sure the source transcription works on has a transcript: from the cache for
            an unedited main audio, else by the installed speech model. */
        static bool transcribe (Document& document, ScratchSpace& scratch, const ProgressCallback& progress,
                                juce::String& error);

        /** The document's live chain, its carried plan loaded into it the first time. */
        InsertChain& getInserts (Document& document) const;

        /** What the document's inserts are: the live chain's plan once the carried plan was
            loaded, else the carried plan (possibly none). */
        static std::shared_ptr<const InsertPlan> getInsertPlan (Document& document);

        const Environment& getEnvironment() const noexcept   { return environment; }

        /** What a word target works out once for all its words. */
        struct Cache;

    private:
        friend bool scriptdetail::runWordTarget (const scriptdetail::RunnerStep&);
        bool runStep (std::unique_ptr<Document>& document, const ScriptStep& step, const ProgressCallback& progress,
                      juce::String& error, const Cache* cache) const;

        Environment environment;
    };
}
