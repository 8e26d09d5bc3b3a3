/*
 * Starts, queues and reports transcription, and lets other work wait for the main transcript.
 * Source 0 is the main audio: it alone is transcribed automatically, and it alone may carry a
 * cache key. One transcription runs at a time, and further requests are remembered in
 * pendingTranscriptions. autoTranscriptionDone records that the automatic decision has been made,
 * which the status text and the waiting code also depend on. The list of assistant models is built
 * here too.
 */
#include "editor/DocumentEditor.h"

#include "analysis/SpeechRecognizer.h"
#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        /** The main audio still consists of exactly the segments the cache key was taken on. */
        bool isCachedAudio (const EditList& audio, const EditList& cached)
        {
            const auto& a = audio.getSegments();
            const auto& b = cached.getSegments();
            // Two empty lists don't count as a match, so a cached list that was never filled can't
            // pass for the current audio.
            if (a.empty() || a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].workspace != b[i].workspace || a[i].offset != b[i].offset || a[i].length != b[i].length)
                    return false;
            return true;
        }
    }

    //==============================================================================
    // Transcription

    void DocumentEditor::transcribe()
    {
        const auto model = SpeechRecognizer::findInstalledModel();
        if (! model)
        {
            showError (TRANS ("Unable to Transcribe"),
                       TRANS ("Transcribing needs a speech model, downloaded once. Install one in Settings > AI & Formats > AI Setup."));
            return;
        }
        showInspectorFor ("Transcript", [] (Inspector&) {});
        const auto source = document->getTranscriptSource();
        // With the transcriber idle the request starts at once. Otherwise it is queued, unless the
        // same source is already running or waiting, so repeated requests add nothing.
        if (! transcriber.isTranscribing())
        {
            startTranscribing (*model, source);
            return;
        }
        if (source != transcriber.getSource()
            && std::find (pendingTranscriptions.begin(), pendingTranscriptions.end(), source) == pendingTranscriptions.end())
            pendingTranscriptions.push_back (source);
        updateTranscriptStatus();
    }

    void DocumentEditor::startTranscribing (const SpeechRecognizer::Model& model, int source)
    {
        // Sources other than the main one skip the usage count, the automatic flag and the cache
        // key.
        if (source != 0)
        {
            transcriber.start (model, {}, source);
            return;
        }
        if (context.usageStats != nullptr && context.options.sendUsageSummaries)
            context.usageStats->count ("ai: transcribe");
        // Set for a manual start as well, so that maybeTranscribeAutomatically doesn't transcribe
        // the main audio a second time.
        autoTranscriptionDone = true;
        // The key is passed on only while the audio still has the segments it was taken on. After
        // a cut the segments differ and the key is withheld, so the altered audio isn't linked to
        // it.
        const auto key = transcriptCacheKey.isNotEmpty() && isCachedAudio (document->getState()->audio, transcriptCacheAudio)
                             ? transcriptCacheKey : juce::String();
        transcriber.start (model, key, 0);
    }

    // Picks one text in order of priority: running, queued, failed, then missing. A source whose
    // transcript is shown and that matches none of the first three gets an empty text.
    void DocumentEditor::updateTranscriptStatus()
    {
        const auto source = document->getTranscriptSource();
        const auto name = [this] (int s) { return document->getSourceName (s); };
        const auto shown = document->getTranscript (document->getShownTranscriptSource()) != nullptr;
        const auto busy = transcriber.isTranscribing();
        const auto working = transcriber.getSource();
        const auto queued = std::find (pendingTranscriptions.begin(), pendingTranscriptions.end(), source) != pendingTranscriptions.end();
        // A transcript that was removed must not be reported as "No speech found", so the last
        // branches check for it.
        const auto removed = document->getState()->transcriptsRemoved.count (0) > 0;
        const auto percent = juce::String (juce::roundToInt (transcriber.getProgress() * 100.0));

        juce::String text;
        if (busy && working == source)
            text = source != 0 ? TRANS ("Transcribing {0}... {1}%").replace ("{0}", name (source)).replace ("{1}", percent)
                               : TRANS ("Transcribing... {0}%").replace ("{0}", percent);
        else if (queued)
            text = source != 0 ? TRANS ("Waiting to transcribe {0} (after {1})...").replace ("{0}", name (source)).replace ("{1}", name (working))
                               : TRANS ("Waiting to transcribe (after {0})...").replace ("{0}", name (working));
        else if (working == source && transcriber.getStatus().isNotEmpty())
            text = TRANS ("Transcribing didn't work: {0}").replace ("{0}", transcriber.getStatus());
        else if (! shown)
        {
            if (! SpeechRecognizer::findInstalledModel())
                text = TRANS ("Transcribing needs a speech model (Settings > AI & Formats > AI Setup).");
            else if (source != 0)
                text = TRANS ("No transcript of {0}. Choose DSP > Transcribe.").replace ("{0}", name (source));
            else if (autoTranscriptionDone && context.options.transcribeAutomatically && ! removed)
                text = TRANS ("No speech found. To transcribe anyway, choose DSP > Transcribe.");
            else
                text = TRANS ("No transcript. Choose DSP > Transcribe.");
        }

        inspector.setTranscriptStatus (text);
        // Commands are refreshed only when the source, the presence of a transcript or the text
        // differs from last time. A new percentage counts as a difference, a repeated call with
        // the same one doesn't.
        if (lastTranscriptStatus.source != source || lastTranscriptStatus.hasTranscript != shown || lastTranscriptStatus.text != text)
        {
            lastTranscriptStatus = { source, shown, text };
            commandStatusChanged();
        }
    }

    // Can be called repeatedly: it returns early once the decision is made. While the option is
    // off or the transcriber is busy, it leaves the flag alone so that a later call can still
    // decide.
    void DocumentEditor::maybeTranscribeAutomatically()
    {
        if (autoTranscriptionDone || ! context.options.transcribeAutomatically || transcriber.isTranscribing())
            return;
        const auto state = document->getState();
        // A transcript that exists, or was removed, settles the matter for good.
        if (document->getTranscript (0) != nullptr || state->transcriptsRemoved.count (0) > 0)
        {
            autoTranscriptionDone = true;
            return;
        }
        const auto model = SpeechRecognizer::findInstalledModel();
        const auto analysis = analyser.getCurrent();
        // Without a model or a finished analysis nothing can be decided yet, so the flag stays
        // clear and a later call tries again.
        if (! model || analysis == nullptr)
        {
            updateTranscriptStatus();
            return;
        }
        // Set even if too little speech is found below, which makes that outcome final and lets
        // the status say so.
        autoTranscriptionDone = true;
        const auto rate = state->audio.getSampleRate();
        const auto seconds = rate > 0.0 ? (double) state->audio.getLength() / rate : 0.0;
        // Either a tenth of the audio or ten seconds of speech is enough. An hour with 0.5% speech
        // has 18 seconds and is transcribed, while half a minute with 5% has 1.5 seconds and
        // isn't.
        if (analysis->speechFraction >= 0.1f || (double) analysis->speechFraction * seconds >= 10.0)
            startTranscribing (*model, 0);
        else
            updateTranscriptStatus();
    }

    // True while the main audio is being transcribed or queued, and also before that, when the
    // automatic decision is still open and a model is installed.
    bool DocumentEditor::isMainTranscriptComing() const
    {
        if ((transcriber.isTranscribing() && transcriber.getSource() == 0)
            || std::find (pendingTranscriptions.begin(), pendingTranscriptions.end(), 0) != pendingTranscriptions.end())
            return true;
        if (autoTranscriptionDone || ! context.options.transcribeAutomatically || document->getTranscript (0) != nullptr
            || document->getState()->transcriptsRemoved.count (0) > 0)
            return false;
        return SpeechRecognizer::findInstalledModel().has_value();
    }

    // Calls then at once if no main transcript is expected, otherwise after the wait. It promises
    // no transcript: a failed run or an analysis that finds too little speech ends the wait as
    // well. If the wait is cancelled or the editor is deleted, then is not called.
    void DocumentEditor::afterTranscript (std::function<void()> then)
    {
        if (! isMainTranscriptComing())
        {
            then();
            return;
        }

        // The job only waits: every look at the editor happens in the calls it posts.
        struct Waiting
        {
            // Atomic because the waiting job and the calls on the message thread both use them.
            // Each side shares ownership, so a posted call that arrives after the job has ended
            // still finds the object.
            std::atomic<bool> coming { true };
            std::atomic<double> progress { 0.0 };
        };
        const auto waiting = std::make_shared<Waiting>();
        const juce::WeakReference<DocumentEditor> weak (this);
        runWithProgress (TRANS ("Waiting for the Transcript..."), [waiting, weak] (const ProgressCallback& progress)
        {
            while (waiting->coming.load())
            {
                // A false return means the wait was cancelled, and passes on as ok being false.
                if (! progress (waiting->progress.load()))
                    return false;
                // The pause limits the loop to about ten posted checks a second.
                juce::Thread::sleep (100);
                juce::MessageManager::callAsync ([waiting, weak]
                {
                    auto* self = weak.get();
                    // A deleted editor also ends the wait, which is why the completion checks the
                    // weak reference again.
                    waiting->coming = self != nullptr && self->isMainTranscriptComing();
                    if (self != nullptr && self->transcriber.isTranscribing())
                        waiting->progress = self->transcriber.getProgress();
                });
            }
            return true;
        },
        [weak, then] (bool ok)
        {
            if (ok && weak.get() != nullptr)
                then();
        });
    }

    //==============================================================================
    // Analysis on open

    //==============================================================================
    std::vector<std::pair<juce::String, juce::String>> DocumentEditor::getAssistantModels() const
    {
        // The first entry has an empty name and is the offline choice, so the list is never empty.
        // Its label depends on whether the language model is installed.
        std::vector<std::pair<juce::String, juce::String>> models {
            { juce::String(), LanguageModel::isInstalled() ? TRANS ("Varn's language model (offline)") : TRANS ("Varn's rules (offline)") }
        };
        for (const auto& name : ClaudeAgent::getModels())
            models.push_back ({ name, TRANS ("{0}, online").replace ("{0}", ClaudeAgent::describeModel (name)) });
        return models;
    }
}
