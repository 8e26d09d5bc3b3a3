/*
 * Runs the stored steps in order, each on the audio the previous one made. Every step but the last
 * goes through renderProcess into scratch audio; the last writes straight to the caller's writer,
 * so nothing reaches that writer if an earlier step fails. The constructor completes the
 * parameters that render later passes on, and each use creates a fresh process from the registry.
 * Result notes gather under a lock and outlast a single render.
 */
#include "processing/ProcessChain.h"

#include "document/EditList.h"
#include "document/Localization.h"
#include "document/Progress.h"
#include "document/WorkspaceWriter.h"
#include "processing/RenderProcess.h"

namespace varn
{
    ProcessChain::ProcessChain (const ProcessRegistry& registryToUse, std::vector<ProcessStep> stepsToRun,
                                ScratchSpace& scratchToUse, const juce::String& name)
        : registry (registryToUse), steps (std::move (stepsToRun)), scratch (scratchToUse)
    {
        info = ProcessInfo::builtIn ("CHAN", name, "Effects");

        for (auto& step : steps)
        {
            const auto process = registry.create (step.id);

            // An unknown id is passed over here and keeps its place in the list; render is where
            // it stops the chain with an error.
            if (process == nullptr)
                continue;

            // A curve parameter gets its default as a plain number too: that reads as a flat curve.
            for (const auto& param : process->getInfo().parameters)
                if (! step.params.contains (param.id))
                    step.params.set (param.id, param.defaultValue);

            // One step that changes the length is enough to mark the whole chain.
            info.changesLength = info.changesLength || process->getInfo().changesLength;
        }
    }

    bool ProcessChain::render (const EditList& source, const juce::NamedValueSet&,
                               WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        auto current = source;
        const auto n = steps.size();

        // With no steps the source is copied unchanged, block by block, and the last block may be
        // shorter.
        if (n == 0)
        {
            juce::AudioBuffer<float> buffer (source.getNumChannels(), BlockProcess::blockSize);

            for (juce::int64 p = 0; p < source.getLength(); p += BlockProcess::blockSize)
            {
                const auto count = (int) std::min<juce::int64> (BlockProcess::blockSize, source.getLength() - p);
                source.read (buffer, 0, p, count);

                if (! writer.write (buffer, 0, count))
                    return false;

                if (! reportProgress (progress, (double) p / (double) source.getLength()))
                    return false;
            }

            return true;
        }

        // A step that fails gives the chain its reason.
        keepRenderError ({});

        for (size_t t = 0; t < n; ++t)
        {
            const auto& step = steps[t];
            const auto process = registry.create (step.id);

            if (process == nullptr)
            {
                keepRenderError (tr ("Varn has no process called {0}.", step.id.quoted()));
                return false;
            }

            // Each step gets an equal share of the progress: the second of four runs from 0.25 to
            // 0.5.
            const auto stepProgress = progressSlice (progress, (double) t / (double) n, 1.0 / (double) n);

            if (t == n - 1)
            {
                // The check sees the audio as the earlier steps left it, not the chain's original
                // source.
                if (const auto problem = process->getProblem (current); problem.isNotEmpty())
                {
                    keepRenderError (problem);
                    return false;
                }
                const bool ok = process->render (current, step.params, writer, stepProgress);
                // The note is taken before the result is looked at, so a failed last step can
                // still leave one.
                keepNote (*process);
                if (! ok)
                    keepRenderError (process->getRenderError());
                return ok;
            }

            // There is nothing to process in empty audio, so middle steps are skipped; the last
            // step still runs and decides for itself.
            if (current.getLength() == 0)
                continue;

            juce::String error;
            auto result = renderProcess (*process, step.params, current, { 0, current.getLength() },
                                         scratch, stepProgress, error);

            if (! result)
            {
                keepRenderError (error);
                return false;
            }

            keepNote (*process);

            current = std::move (*result);
        }

        return true;
    }

    // Must be called while the process still exists, since its note is lost with it. Empty notes
    // and repeats are dropped.
    void ProcessChain::keepNote (const AudioProcess& process)
    {
        if (const auto note = process.getResultNote(); note.isNotEmpty())
        {
            const std::lock_guard<std::mutex> hold (notesLock);
            notes.addIfNotAlreadyThere (note);
        }
    }

    juce::String ProcessChain::getResultNote() const
    {
        // The lock lets another thread ask for the notes while a render is adding to them, which
        // is why the mutex is mutable.
        const std::lock_guard<std::mutex> hold (notesLock);
        return notes.joinIntoString (" ");
    }
}
