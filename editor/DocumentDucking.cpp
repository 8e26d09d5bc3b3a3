/*
 * Runs two ducking commands from dialog to finished edit: one mixes the clipboard's audio in as a
 * voiceover, the other lowers one track or channel wherever another one sounds. Both start from
 * the values last confirmed, remember the new ones, and hand the slow work to a progress job that
 * touches only a snapshot or a private copy. The job's completion callback then changes the real
 * document, after checking that the editor still exists. Each edit carries a script line that
 * describes it.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "operations/DocumentOperations.h"
#include "processing/VoiceoverDucking.h"
#include "script/Script.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProcessDialog.h"
#include "ui/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        // Returns a copy, so callers may alter the values freely. Both commands look up the same
        // id, because duckUnder() changes the title and parameters of its info but not the id;
        // values confirmed in one dialog therefore reappear in the other.
        juce::NamedValueSet rememberedOr (const AppContext& context, const ProcessInfo& info)
        {
            const auto found = context.processSettings.find (info.id);
            return found != context.processSettings.end() ? found->second : info.getDefaultParams();
        }

        VoiceoverDucking::Settings settingsOf (const juce::NamedValueSet& values)
        {
            // Starts from the struct's own defaults and passes each one as the fallback, so a
            // value missing from the set keeps its default.
            VoiceoverDucking::Settings s;
            s.depth = (float) (double) values.getWithDefault ("depth", s.depth);
            s.attack = values.getWithDefault ("attack", s.attack);
            s.release = values.getWithDefault ("release", s.release);
            s.preroll = values.getWithDefault ("preroll", s.preroll);
            s.postroll = values.getWithDefault ("postroll", s.postroll);
            s.gap = values.getWithDefault ("gap", s.gap);
            return s;
        }
    }

    //==============================================================================
    void DocumentEditor::voiceoverDucking()
    {
        // The callback captures form by reference and runs after this function has returned, so
        // getCommandForm() has to hand out an object that lives at least as long as the dialog.
        const auto& form = Script::getCommandForm ("voiceover ducking");
        showProcessDialog (form.info, rememberedOr (context, form.info),
                           [weak = juce::WeakReference<DocumentEditor> (this), &form] (const juce::NamedValueSet& values)
                           {
                               if (auto* editor = weak.get())
                                   editor->runVoiceoverDucking (form.toLine (values), values, form.info.id);
                           },
                           {});
    }

    void DocumentEditor::runVoiceoverDucking (const juce::String& line, const juce::NamedValueSet& values, const juce::String& id)
    {
        // Stored before the work starts, so the dialog offers these values again even after a
        // cancelled or failed run.
        context.processSettings[id] = values;
        if (auto* transport = context.transport.get())
            transport->stop();
        juce::String parseError;
        // The settings are read back from the script line and not from values, so a run from the
        // dialog goes through the same parser as the line that is recorded for it.
        const auto step = Script::parseLine (line, context.processRegistry, parseError);
        const auto settings = step ? VoiceoverDucking::settingsFrom (step->params) : VoiceoverDucking::Settings();

        // The ducking runs on a private copy off the message thread, with progress and
        // Cancel; the copy's result goes in only over the state it began from.
        const auto snapshot = document->getState();
        auto copy = std::make_shared<Document> (DocumentState (*snapshot));
        copy->setSelection (document->getSelection());
        // Audio, insert position and settings are taken here and captured by value, so later
        // changes to the clipboard or the selection don't reach the running job.
        const auto voiceover = context.clipboard.audio;
        const auto insertAt = document->getSelection().getStart();
        auto* scratch = &context.scratch;
        auto error = std::make_shared<juce::String>();

        runWithProgress (
            TRANS ("Voiceover Ducking..."),
            [copy, voiceover, insertAt, settings, scratch, error] (const std::function<bool (double)>& progress)
            {
                return VoiceoverDucking::apply (*copy, voiceover, insertAt, settings, *scratch, TRANS ("Voiceover Ducking"),
                                                progress, *error);
            },
            [weak = juce::WeakReference<DocumentEditor> (this), snapshot, copy, error, line = step ? line : juce::String()] (bool ok)
            {
                auto* editor = weak.get();
                if (editor == nullptr)
                    return;
                auto& doc = *editor->document;
                // If the document was edited while the job ran, its state is no longer the
                // snapshot and the result is dropped without a message, since the other branch
                // needs a failure. A failure that left no error text is silent too.
                if (ok && doc.getState() == snapshot && copy->getState() != snapshot)
                {
                    // Has to be alive while perform() runs, so it is declared before it in the
                    // same scope.
                    const Document::ScopedScriptLine scriptLine (doc, line);
                    doc.perform (TRANS ("Voiceover Ducking"), *copy->getState(), copy->getSelection());
                }
                else if (! ok && error->isNotEmpty())
                    showError (TRANS ("Unable to Duck"), *error);
            });
    }

    //==============================================================================
    void DocumentEditor::duckUnder (int target, int guide, const juce::String& guideName)
    {
        auto info = Script::getCommandForm ("voiceover ducking").info;
        info.title = TRANS ("Duck Under {0}").replace ("{0}", guideName);
        // Takes off the last parameter by position, so this depends on the order of the form's
        // parameters. The "result" value goes as well, and duckLine() puts it back as 0 before it
        // builds the script line.
        if (! info.parameters.empty())
            info.parameters.pop_back();
        auto values = rememberedOr (context, info);
        values.remove ("result");

        showProcessDialog (info, values,
                           [weak = juce::WeakReference<DocumentEditor> (this), target, guide, guideName, id = info.id] (const juce::NamedValueSet& confirmed)
                           {
                               if (auto* editor = weak.get())
                                   editor->runDuckUnder (target, guide, guideName, confirmed, id);
                           },
                           {});
    }

    void DocumentEditor::runDuckUnder (int target, int guide, const juce::String& guideName,
                                       const juce::NamedValueSet& values, const juce::String& id)
    {
        context.processSettings[id] = values;
        const auto settings = settingsOf (values);
        const auto snapshot = document->getState();
        auto* scratch = &context.scratch;
        // Filled by the job and read by the completion callback; the shared pointer keeps it alive
        // for both, even if the editor closes in between.
        auto envelope = std::make_shared<Envelope>();

        runWithProgress (
            TRANS ("Finding where {0} speaks...").replace ("{0}", guideName),
            [snapshot, guide, settings, scratch, envelope] (const std::function<bool (double)>& progress)
            {
                auto found = VoiceoverDucking::duckUnderSource (*snapshot, guide, settings, *scratch, progress);
                if (! found)
                    return false;
                *envelope = std::move (*found);
                return true;
            },
            [weak = juce::WeakReference<DocumentEditor> (this), target, guide, guideName, values, envelope] (bool ok)
            {
                auto* editor = weak.get();
                if (editor == nullptr || ! ok)
                    return;
                // A search that succeeds with no points means the guide never called for ducking,
                // so the user is told. A search that returned nothing ends earlier, without a
                // message.
                if (envelope->points.empty())
                {
                    showError (TRANS ("Nothing to Duck Under"),
                               TRANS ("{0} doesn't seem to have anything in it to duck under.").replace ("{0}", guideName));
                    return;
                }
                auto& doc = *editor->document;
                Operations::commitDucking (doc, target, *envelope, TRANS ("Duck Under {0}").replace ("{0}", guideName),
                                           editor->duckLine (target, guide, values));
                doc.setShownAutomation (target, volumeParam);
            });
    }

    // Ids choose the wording: 0 is "track 1", a positive id is a track quoted by name, and a
    // negative id is a channel. Target 0 with guide -2 gives "duck track 1 under channel 2" and
    // then the parameters. An empty string means that no line can express the edit.
    juce::String DocumentEditor::duckLine (int target, int guide, const juce::NamedValueSet& values) const
    {
        auto copy = values;
        copy.set ("result", 0);
        const auto formLine = Script::getCommandForm ("voiceover ducking").toLine (copy);
        // Drops the form's command name and keeps what follows it, so the parameters are written
        // exactly as the form writes them.
        const auto parameters = formLine.fromFirstOccurrenceOf ("voiceover ducking", false, false);

        const auto state = document->getState();
        juce::String names[2];
        const int ids[2] { target, guide };
        for (int i = 0; i < 2; ++i)
        {
            if (ids[i] == 0)
                names[i] = "track 1";
            else if (ids[i] > 0)
            {
                const auto* track = state->findTrack (ids[i]);
                names[i] = track != nullptr ? "track \"" + track->name + "\"" : juce::String ("track ?");
                // A name that holds a quote or a line break would read back as something else.
                if (track != nullptr && track->name.containsAnyOf ("\"\n\r"))
                    return {};
            }
            else
                names[i] = "channel " + juce::String (-ids[i]);
        }
        return Script::canonicalLine ("duck " + names[0] + " under " + names[1] + parameters, context.processRegistry);
    }
}
