/*
 * Runs a process over part of an edit list and can put the result back into a document.
 * renderProcess clips the range, lets the process refuse, streams its output into a scratch writer
 * and wraps the finished workspace as an edit list. applyProcess feeds it the document's audio and
 * swaps the result in.
 */
#include "processing/RenderProcess.h"

#include "document/Document.h"
#include "document/EditList.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"

namespace varn
{
    namespace
    {
        juce::Range<juce::int64> clipToSource (juce::Range<juce::int64> range, const EditList& source)
        {
            // juce::Range lifts an end that lies before its start, so a range wholly outside comes
            // out empty: with 1000 frames, 900..1200 gives 900..1000 and 1500..1600 gives an empty
            // range at 1500.
            return { std::max<juce::int64> (range.getStart(), 0),
                     std::min (std::max<juce::int64> (source.getLength(), 0), range.getEnd()) };
        }
    }

    std::optional<EditList> renderProcess (AudioProcess& process, const juce::NamedValueSet& params,
                                           const EditList& source, juce::Range<juce::int64> range,
                                           ScratchSpace& scratch, const ProgressCallback& progress,
                                           juce::String& error)
    {
        const auto clipped = clipToSource (range, source);

        if (clipped.isEmpty())
        {
            error = tr ("There is no audio to process.");
            return {};
        }

        // Asked about the whole source, not the clipped part, and before a scratch writer exists.
        // An empty answer also leaves error clear for the success path.
        error = process.getProblem (source);

        if (error.isNotEmpty())
            return {};

        auto writer = scratch.createWriter (source.getNumChannels(), source.getSampleRate());

        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return {};
        }

        // Only a false from the caller's callback is a cancel; a render that stops for any other
        // reason must not pass for one.
        bool cancelled = false;
        // Stays empty when the caller gave no callback, so the process can see that there is none.
        ProgressCallback watched;

        if (progress)
        {
            watched = [&] (double fraction)
            {
                if (progress (fraction))
                    return true;

                cancelled = true;
                return false;
            };
        }

        const auto part = source.extract (clipped);

        if (process.render (part, params, *writer, watched))
        {
            auto workspace = writer->finish();

            if (workspace == nullptr)
            {
                error = tr ("Varn couldn't finish writing the processed audio.");
                return {};
            }

            // The block loops report each block's start; the caller's bar still has to reach the end.
            if (progress)
                progress (1.0);

            if (workspace->getLength() > 0)
                return EditList::fromWorkspace (std::move (workspace));

            // A process may succeed with no output; an empty list of the same format still counts
            // as a result, and applyProcess passes it on as the replacement.
            return EditList (source.getNumChannels(), source.getSampleRate());
        }

        // The order matters: a closed writer is reported as a disk error even if the caller
        // cancelled too, and the process's own reason comes before the general message.
        if (! writer->isOpen())
            error = tr ("A disk error occurred while processing. The scratch disk may be full.");
        else if (cancelled)
            error = {};
        else if (const auto reason = process.getRenderError(); reason.isNotEmpty())
            error = reason;
        else
            error = tr ("Varn couldn't complete {0}.", tr (process.getInfo().title).trimCharactersAtEnd ("."));

        return {};
    }

    bool applyProcess (Document& document, AudioProcess& process, const juce::NamedValueSet& params,
                       juce::Range<juce::int64> range, ScratchSpace& scratch,
                       const ProgressCallback& progress, juce::String& error)
    {
        // Taken once, so the render and the clipping after it agree on the length of the audio.
        const auto state = document.getState();
        const auto result = renderProcess (process, params, state->audio, range, scratch, progress, error);

        if (! result)
            return false;

        // The render covered the range clipped to the audio, so that is what it replaces.
        const auto name = tr (process.getInfo().title).trimCharactersAtEnd (".");
        return document.replaceAudio (clipToSource (range, state->audio), *result, name, error,
                                      process.getSeams());
    }
}
