/*
 * Runs the looper process on a range around the document's loop, with a preview that can be played
 * from the dialog. Each preview is rendered on a pool thread from a snapshot, then wrapped in a
 * temporary document and played on the message thread. A shared generation number ties these steps
 * together: starting or stopping a preview raises it, and work that carries an older number is
 * dropped. Confirming runs the same process object on the range worked out when the dialog opened.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "operations/LooperRange.h"
#include "processing/PerpetualLooperProcess.h"
#include "processing/RenderProcess.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"

namespace varn
{
    std::optional<DocumentTools::Range> DocumentTools::getLooperRange() const
    {
        return Operations::looperRange (*document->getState(), document->getSelection());
    }

    void DocumentTools::perpetualLooper()
    {
        const auto state = document->getState();
        const auto range = getLooperRange();
        if (! range)
            return;
        const auto rate = state->audio.getSampleRate();
        // The loop is read without a test, so getLooperRange must give a range only when the
        // document has a loop.
        const auto loop = state->markers.loop->range;
        if (const auto refusal = Operations::checkLooperRange (*state, *range); refusal.isNotEmpty())
        {
            showError (TRANS ("Unable to Run the Perpetual Looper"), refusal);
            return;
        }

        // The process counts from the start of the work range. With a range starting at 1000 and a
        // loop from 5000 to 9000, the relative loop is 4000 to 8000. The max keeps its end from
        // falling before its start.
        const auto relativeStart = loop.getStart() - range->getStart();
        const Range relative (relativeStart, std::max (loop.getEnd() - range->getStart(), relativeStart));
        // Shared by the dialog's callbacks and the preview jobs, so it lives as long as the last
        // of them.
        auto process = std::make_shared<PerpetualLooperProcess> (relative);
        const auto& info = process->getInfo();
        const auto remembered = context.processSettings.find (info.id);
        const auto values = remembered != context.processSettings.end() ? remembered->second : info.getDefaultParams();

        const juce::WeakReference<DocumentEditor> weak (&owner);
        const auto workRange = *range;
        ProcessPreview hooks;
        hooks.play = [weak, process, workRange, relative, rate] (const juce::NamedValueSet& params)
        {
            auto* editor = weak.get();
            if (editor == nullptr)
                return;
            const auto flags = editor->jobFlags;
            // Makes earlier previews stale, whether they are still rendering or waiting to be
            // played.
            const auto g = ++flags->previewGeneration;
            const auto snapshot = editor->document->getState();
            // The job uses this pointer without going through the editor, so the scratch must
            // outlive the job.
            auto* scratch = &editor->context.scratch;
            editor->previewPool.addJob ([weak, flags, g, process, params, snapshot, workRange, relative, rate, scratch]
                                        (const std::function<bool()>& interrupted)
            {
                // The shared flags, not the editor, are read here: the job may outlive it.
                const auto current = [flags, g, &interrupted]
                {
                    return ! interrupted() && ! flags->closing && flags->previewGeneration == g;
                };
                if (! current())
                    return;
                juce::String error;
                // The progress callback repeats the same test, so a stale render can stop partway.
                // A failed or abandoned render ends quietly, and its error text isn't shown.
                auto rendered = renderProcess (*process, params, snapshot->audio, workRange, *scratch,
                                               [current] (double) { return current(); }, error);
                if (! rendered)
                    return;
                juce::MessageManager::callAsync ([weak, g, relative, rate, rendered = std::move (*rendered)]
                {
                    auto* editor = weak.get();
                    // Tested again, as a stop or a newer preview may have come between the
                    // render's end and this call.
                    if (editor == nullptr || editor->jobFlags->previewGeneration != g)
                        return;
                    auto* transport = editor->context.transport.get();
                    // The transport is told before the old preview document is replaced, because
                    // it may still be playing from it.
                    if (transport != nullptr && editor->previewDocument != nullptr)
                        transport->documentClosing (*editor->previewDocument);
                    editor->previewDocument = std::make_unique<Document> (rendered, MarkerList());
                    const auto loopLength = relative.getLength();
                    // Starts 1.5 seconds before the loop's end, so its join is soon heard. At a
                    // rate of 44100, a loop of 200000 samples gives 200000 - 66150 = 133850; a
                    // loop of 40000 is too short for that and gives 1.
                    const auto offset = loopLength - std::min (loopLength - 1, (int64) (1.5 * rate));
                    if (transport != nullptr)
                        transport->play (*editor->previewDocument, relative, true, offset, {});
                });
            });
        };
        hooks.stop = [weak]
        {
            auto* editor = weak.get();
            if (editor == nullptr)
                return;
            // Raised even when nothing is playing yet, so that a render still under way won't
            // start to play after the stop.
            ++editor->jobFlags->previewGeneration;
            if (editor->previewDocument != nullptr)
            {
                if (auto* transport = editor->context.transport.get())
                    transport->documentClosing (*editor->previewDocument);
                editor->previewDocument.reset();
            }
        };

        showProcessDialog (info, values,
                           [weak, process, workRange, id = info.id] (const juce::NamedValueSet& confirmed)
                           {
                               auto* editor = weak.get();
                               if (editor == nullptr)
                                   return;
                               editor->context.processSettings[id] = confirmed;
                               // The loop inside the process is relative to this range, so the
                               // selection is put back on it in case it has changed since the
                               // dialog opened.
                               editor->document->setSelection (workRange);
                               editor->tools.runProcessInstance (process, confirmed, std::nullopt, {}, {});
                           },
                           std::move (hooks));
    }
}
