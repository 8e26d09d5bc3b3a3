/*
 * Turns a typed request into a change to the document or into newly generated audio. A request is
 * tried as script lines first, then goes to the configured assistant model, the installed local
 * model or the built-in rules. What comes back runs as a script, becomes an effect recipe, starts
 * generation or is shown as a question. Long work sets `processing` and hands its result over in a
 * completion callback, which first checks through a weak reference that this object still exists.
 * Generated versions are kept in `generated` until one is used or a new run replaces them, and
 * `comparison` holds the before and after of the last change.
 */
#include "editor/DocumentEditor.h"

#include "analysis/AISetup.h"
#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "assistant/AssistantPrompt.h"
#include "assistant/RuleInterpreter.h"
#include "document/TimeFormat.h"
#include "operations/GeneratedAudio.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "script/Script.h"
#include "script/ScriptCatalogue.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/DemucsSettingsComponent.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        using Weak = juce::WeakReference<DocumentAssistant>;
    }

    // The members are initialised straight from those of `e`, so the editor has to have
    // constructed them before it creates its assistant. `previewDocument` can only bind by
    // reference, as a unique_ptr can't be copied: a preview made here is the editor's preview too.
    DocumentAssistant::DocumentAssistant (DocumentEditor& e)
        : editor (e), context (e.context), document (e.document), inspector (e.inspector), processing (e.processing),
          analyser (e.analyser), analysePool (e.analysePool), previewDocument (e.previewDocument)
    {
    }

    // Generation runs the installed text-to-audio model over the selection's length and keeps
    // its versions for auditioning and use.

    void DocumentAssistant::generateAudio (const Inspector::GenerateRequest& request, bool force)
    {
        const auto description = request.prompt.trim();
        // `force` skips this question. The dialog's own Generate button and generateFromAssistant
        // pass true, because the choice has been made by then; without it the same prompt would
        // raise the question again.
        if (! force && looksLikeEditRequest (request.prompt))
        {
            // An instruction to change the audio is the assistant's work, not a description.
            showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (TRANS ("Change the Audio, or Make New Audio?"))
                           .withMessage (TRANS ("{0} sounds like a change to the audio that's there. The Processing Assistant does that.\n\n"
                                                "Generate makes brand-new audio from a description and puts it in place of the selection.")
                                             .replace ("{0}", description.quoted()))
                           .withButton (TRANS ("Use the Processing Assistant"))
                           .withButton (TRANS ("Generate New Audio"))
                           .withButton (TRANS ("Cancel"))
                           .withAssociatedComponent (&editor),
                       [weak = Weak (this), request, description] (int choice)
                       {
                           // The answer arrives after generateAudio has returned, and the document
                           // may have been closed in the meantime.
                           if (weak == nullptr)
                               return;
                           // 0 hands the words to the assistant and 1 comes back here with `force`
                           // set. Any other value, such as Cancel, changes nothing.
                           if (choice == 0)
                           {
                               // The words are put in the assistant's request box too, so the user
                               // sees there what is being carried out.
                               weak->inspector.setAskRequest (description);
                               weak->applyRequest (description);
                           }
                           else if (choice == 1)
                               weak->generateAudio (request, true);
                       });
            return;
        }
        // Counted before the checks below, so a request that stops at one of them still counts.
        // One sent to the assistant by the question above doesn't.
        countUsage ("ai: generate");

        if (! Operations::isGeneratorInstalled())
        {
            // The request ends here and isn't taken up again after the settings: the user has to
            // press Generate once more.
            showDemucsSettings (context);
            return;
        }

        const auto state = document->getState();
        const auto rate = state->audio.getSampleRate();
        const auto selection = document->getSelection();
        // With nothing selected the length is five seconds, which at 48000 Hz is 240000 samples.
        const auto length = selection.isEmpty() ? (juce::int64) (rate * 5.0) : selection.getLength();
        const auto seconds = (double) length / rate;
        // Exactly 47 seconds still passes. At 44100 Hz that is 2072700 samples, and one sample
        // more is refused.
        if (seconds > 47.0)
        {
            showError (TRANS ("Selection Too Long"),
                       TRANS ("Stable Audio Open generates up to 47 seconds at a time. Select less, and generate in parts."));
            return;
        }
        // Placement 1 layers the sound over what is there, so it needs a range to lie on; the
        // other placements go on with an empty selection.
        if (selection.isEmpty() && request.placement == 1)
        {
            showError (TRANS ("Nothing Selected"), TRANS ("Select where to layer the generated sound."));
            return;
        }

        // An empty channel list means no particular channels are chosen, so the audio is made with
        // as many channels as the document has.
        const auto& chosen = document->getSelectedChannels();
        const int channels = chosen.empty() ? state->audio.getNumChannels() : (int) chosen.size();
        const Operations::GenerationRequest job { request.prompt, request.avoid, request.placement, std::max (1, request.versions) };
        // Replacing the whole record drops the versions of the run before, so until this run
        // succeeds the version checks in auditionGenerated and useGenerated turn every index away.
        // The range and mode are stored now, so a selection moved while the model runs doesn't
        // change where the result goes.
        generated = Generated { {}, selection.getStart(), selection.getEnd(), request.placement, Operations::generationPrompt (job) };

        auto status = job.versions == 1
                          ? TRANS ("Generating 1 version of {0} s...").replace ("{0}", juce::String (seconds, 1))
                          : TRANS ("Generating {0} versions of {1} s...").replace ("{0}", juce::String (job.versions))
                                .replace ("{1}", juce::String (seconds, 1));
        if (AISetup::getDevice (AISetup::getGenerate()) == "cpu")
            status << " " << TRANS ("This computer has no graphics card Varn can use, so each version takes several minutes.");
        inspector.setGenerating (true, status);

        // Set before the work starts and cleared in the callback. While it is true, applyRequest
        // and useGenerated return at once, and the editor is told so that its commands can follow.
        processing = true;
        editor.commandStatusChanged();
        auto* scratch = &context.scratch;
        // Both lambdas share these: the work fills them and the callback reads them after this
        // method has returned, so they can't be plain locals.
        auto results = std::make_shared<std::vector<EditList>>();
        auto error = std::make_shared<juce::String>();
        runWithStatus (
            TRANS ("Generating..."),
            [state, selection, job, channels, length, scratch, results, error] (const std::function<bool (double)>& progress,
                                                                                 const std::function<void (const juce::String&)>& say)
            {
                *results = Operations::generateVersions (*state, selection, job, channels, length, *scratch, progress, say, *error);
                return ! results->empty();
            },
            [weak = Weak (this), results, error] (bool ok)
            {
                if (weak == nullptr)
                    return;
                auto& e = *weak;
                // Cleared before the outcome is looked at, so that success, failure and cancelling
                // all leave the editor ready for work.
                e.processing = false;
                e.inspector.setGenerating (false, {});
                e.editor.commandStatusChanged();
                if (ok && ! results->empty())
                {
                    e.generated.versions = *results;
                    e.inspector.setResults ((int) results->size(), TRANS ("Play each version to listen; Use the one you like."));
                    return;
                }
                // No versions and no error text means the user cancelled, so the panel says so and
                // no alert is shown. An error text gives both the panel's message and the alert.
                e.inspector.setResults (0, error->isNotEmpty() ? TRANS ("Generating didn't work.") : TRANS ("Cancelled."));
                if (error->isNotEmpty())
                    showError (TRANS ("Unable to Generate"), *error);
            });
    }

    void DocumentAssistant::auditionGenerated (int version)
    {
        // The index is checked against the versions held now, because a new run may have emptied
        // the list since the button was shown.
        if (version < 0 || version >= (int) generated.versions.size())
            return;
        auto* transport = context.transport.get();
        if (transport != nullptr && ! editor.playback.readyToPlay())
            return;
        // The transport must let go of the old preview before the assignment below destroys it.
        if (transport != nullptr && previewDocument != nullptr)
            transport->documentClosing (*previewDocument);
        // Each version is wrapped in a document of its own with no markers, so listening to it
        // leaves the edited document and its history alone.
        previewDocument = std::make_unique<Document> (generated.versions[(size_t) version], MarkerList());
        if (transport != nullptr)
            transport->play (*previewDocument, { 0, previewDocument->getState()->audio.getLength() }, false, 0, {});
    }

    // Puts one version into the document at the range, and in the mode, recorded when its
    // generation began, whatever is selected now. The versions stay in `generated`, so another can
    // be used afterwards.
    void DocumentAssistant::useGenerated (int version)
    {
        if (processing || version < 0 || version >= (int) generated.versions.size())
            return;
        // Playback, which may be of a preview, stops before the edit is run.
        if (auto* transport = context.transport.get())
            transport->stop();
        editor.runOperation (Operations::useGenerated (generated.versions[(size_t) version], generated.mode, { generated.start, generated.end },
                                                generated.prompt, generated.mode == 2 ? TRANS ("Fill") : TRANS ("Generate")),
                      {}, TRANS ("Unable to Use the Audio"));
    }

    // Counts only when the statistics object exists and the user's option to send summaries is on.
    // Callers needn't check either.
    void DocumentAssistant::countUsage (const char* counter)
    {
        if (context.usageStats != nullptr && context.options.sendUsageSummaries)
            context.usageStats->count (counter);
    }

    // The order matters: text that is already valid script runs exactly as written and needs no
    // model. After that the first interpreter available takes the request, and the rules come last
    // because they need nothing installed or set up.
    void DocumentAssistant::applyRequest (const juce::String& request)
    {
        if (processing || request.trim().isEmpty())
            return;
        auto parsed = Script::parse (request, context.processRegistry);
        // One line that doesn't parse sends the whole request on to be interpreted, so a
        // half-understood script never runs in part. Text that gives no errors but no steps either
        // goes on as well.
        if (parsed.errors.empty() && ! parsed.steps.empty())
        {
            countUsage ("assistant: script lines");
            editor.runScript (std::move (parsed.steps), true);
            return;
        }
        if (context.options.assistantModel.isNotEmpty())
        {
            countUsage ("assistant: Claude");
            askClaude (request);
            return;
        }
        if (LanguageModel::isInstalled())
        {
            countUsage ("assistant: Varn's model");
            askLocalModel (request);
            return;
        }
        countUsage ("assistant: rules");
        applyWithRules (request);
    }

    // Runs the model behind a progress window and passes its reply to applyReply. An error sends
    // the same request to applyWithRules; when there is neither a reply nor an error, as after
    // cancelling, nothing more happens.
    void DocumentAssistant::askLocalModel (const juce::String& request)
    {
        // Gathered before the work starts, so the model is told of the document and selection as
        // they were when the request was made.
        const auto assistantContext = getAssistantContext();
        auto reply = std::make_shared<std::optional<AssistantReply>>();
        auto error = std::make_shared<juce::String>();
        processing = true;
        editor.commandStatusChanged();
        runWithStatus (
            TRANS ("Processing Assistant"),
            [&model = context.languageModel, request, assistantContext, reply, error] (const std::function<bool (double)>& progress,
                                                                                        const std::function<void (const juce::String&)>& status)
            {
                status (model.isLoaded() ? TRANS ("Understanding the request...") : TRANS ("Loading the language model..."));
                // The model only needs to know whether to go on, so the progress callback is
                // called with a constant 0.0 for its answer. It is captured by reference, and
                // `keepGoing` must therefore not outlive this call.
                const std::function<bool()> keepGoing = [&progress] { return ! progress || progress (0.0); };
                *reply = askAssistantModel (model, request, assistantContext, keepGoing, *error);
                return reply->has_value();
            },
            [weak = Weak (this), request, reply, error] (bool ok)
            {
                if (weak == nullptr)
                    return;
                weak->processing = false;
                weak->editor.commandStatusChanged();
                // A model that can't answer leaves the request to the rules, silently.
                if (ok && reply->has_value())
                    weak->applyReply (request, **reply);
                else if (error->isNotEmpty())
                    weak->applyWithRules (request);
            });
    }

    // Tries the most definite readings first: a whole script line, then an edit at the start or
    // end of the file, then a description of a new sound. Only what is left is interpreted as an
    // effect recipe. Each attempt that doesn't parse cleanly falls through to the next.
    void DocumentAssistant::applyWithRules (const juce::String& request)
    {
        // A plain request for a tool that has a script line runs as that line.
        if (const auto line = plainRequestLine (request); line.isNotEmpty())
        {
            auto parsed = Script::parse (line, context.processRegistry);
            if (parsed.errors.empty() && ! parsed.steps.empty())
            {
                editor.runScript (std::move (parsed.steps), true);
                return;
            }
        }
        // An edit of the file's first or last seconds is carried out there, as script lines.
        if (const auto stretch = findTimeStretch (request); stretch.isNotEmpty())
            if (const auto select = selectLineFor (stretch); select.isNotEmpty())
            {
                AssistantReply reply;
                reply.kind = AssistantReply::edit;
                // The time words are cut out, so that only the action is turned into script lines.
                // If the stretch found were "first 5 seconds", "Fade in the first 5 seconds" would
                // leave "fade in the".
                reply.actions = { request.toLowerCase().replace (stretch, " ") };
                juce::String ignored;
                // The replacement is case-sensitive on lower-cased text. If it took nothing out,
                // the time words are still in the action and this route is dropped.
                if (auto lines = getScriptForReply (reply, context.processRegistry, ignored); lines && reply.actions[0] != request.toLowerCase())
                {
                    // The select line has to come first, as the lines after it act on the
                    // selection it makes.
                    lines->insert (0, select);
                    auto parsed = Script::parse (lines->joinIntoString ("\n"), context.processRegistry);
                    // Each line must have become exactly one step: two action lines and the select
                    // line must give three. Otherwise the request goes on to the readings below.
                    if (parsed.errors.empty() && parsed.steps.size() == (size_t) lines->size())
                    {
                        editor.runScript (std::move (parsed.steps), true);
                        return;
                    }
                }
            }
        if (looksLikeDescriptionOfNewSound (request))
        {
            generateFromAssistant (request.trim(), {});
            return;
        }
        // The names are copied into the lambda, since it may run again after an analysis has
        // finished.
        const auto names = getPartNames();
        applyInterpretation (request, [request, names] (const ContentAnalysis* analysis)
                             { return interpretRequest (request, analysis, names); });
    }

    // Calls `interpret` with null first, and analyses the audio only if the recipe says it needs
    // that. `interpret` can therefore run twice, and must accept null and have no side effects.
    void DocumentAssistant::applyInterpretation (const juce::String& request,
                                              std::function<EffectRecipe (const ContentAnalysis*)> interpret)
    {
        auto recipe = interpret (nullptr);
        if (! recipe.needsAnalysis)
        {
            applyRecipe (request, recipe);
            return;
        }
        // The analyser's current result is used only when nothing is selected. With a selection,
        // that range is analysed by itself below, so the recipe is fitted to the part it will
        // change.
        if (document->getSelection().isEmpty())
            if (auto current = analyser.getCurrent())
            {
                applyRecipe (request, interpret (current.get()));
                return;
            }

        // State and range are taken now and captured by value, so the analysis works on the
        // document as it was at the request.
        const auto state = document->getState();
        const auto range = document->getSelectionOrAll();
        auto analysis = std::make_shared<std::optional<ContentAnalysis>>();
        processing = true;
        runWithProgress (
            TRANS ("Analysing..."),
            [state, range, analysis] (const std::function<bool (double)>& progress)
            {
                *analysis = ContentAnalysis::analyse (state->audio, range, progress, state->channelNames);
                return analysis->has_value();
            },
            [weak = juce::WeakReference<DocumentAssistant> (this), request, interpret, analysis] (bool ok)
            {
                if (weak == nullptr)
                    return;
                weak->processing = false;
                // The pointer leads into the shared result, which the callback keeps alive for the
                // length of this call. A cancelled or failed analysis applies nothing.
                if (ok && analysis->has_value())
                    weak->applyRecipe (request, interpret (&**analysis));
            });
    }

    // Carries out a model's reply by its kind. Edits become a recipe or script lines, generation
    // goes through the Generate panel, an unclear reply shows its question, and a script is parsed
    // and checked before it runs.
    void DocumentAssistant::applyReply (const juce::String& request, const AssistantReply& reply)
    {
        switch (reply.kind)
        {
            case AssistantReply::edit:
            {
                // Words in one part of the mix are only reached by a script line.
                const auto recipe = getRecipeForReply (reply, nullptr);
                // All three are needed: an edit of the words, a named part, and an action on that
                // part. If no script comes of it, the reply continues as an ordinary recipe.
                if (recipe.transcriptEdit.has_value() && recipe.part.has_value() && recipe.partAction != EffectRecipe::none)
                {
                    juce::String ignored;
                    if (const auto lines = getScriptForReply (reply, context.processRegistry, ignored))
                    {
                        editor.runScript (Script::parse (lines->joinIntoString ("\n"), context.processRegistry).steps, true);
                        return;
                    }
                }
                applyInterpretation (request, [reply] (const ContentAnalysis* analysis) { return getRecipeForReply (reply, analysis); });
                return;
            }
            case AssistantReply::generate:
                generateFromAssistant (reply.prompt, reply.avoid);
                return;
            case AssistantReply::unclear:
                inspector.setAskResult (reply.question.isNotEmpty() ? reply.question
                                                                    : TRANS ("Could you say more about what you'd like?"));
                return;
            case AssistantReply::script:
            {
                auto parsed = Script::parse (reply.lines.joinIntoString ("\n"), context.processRegistry);
                if (parsed.errors.empty())
                {
                    // A model's lines are data: none of them may reach a file.
                    static const juce::StringArray fileActions { "open", "save", "save as", "save as project", "close",
                                                                 "add track from", "export" };
                    // The whole script is looked through before anything runs. With "save" as the
                    // last of three steps, the first two aren't run either.
                    for (auto& step : parsed.steps)
                        if (fileActions.contains (step.action))
                        {
                            inspector.setAskResult (step.toText() + ": " + TRANS ("you can't open, save or close files. Nothing was run."));
                            return;
                        }
                    if (! parsed.steps.empty())
                        editor.runScript (Script::keptToRequest (std::move (parsed.steps), request), true);
                    return;
                }
                // The empty string puts a blank line between the lines as the model wrote them and
                // the parser's messages about them.
                juce::StringArray lines { TRANS ("Varn understood this as:"), reply.lines.joinIntoString ("\n"), juce::String() };
                for (auto& e : parsed.errors)
                    lines.add (e.message);
                inspector.setAskResult (lines.joinIntoString ("\n"));
                return;
            }
        }
    }

    // Lists track names first, then the channel names that aren't empty. Duplicates are kept, so a
    // position in the list isn't a track or channel number.
    juce::StringArray DocumentAssistant::getPartNames() const
    {
        const auto state = document->getState();
        juce::StringArray names;
        for (auto& t : state->tracks)
            names.add (t.name);
        for (int c = 0; c < state->audio.getNumChannels(); ++c)
            if (state->channelNames[c].isNotEmpty())
                names.add (state->channelNames[c]);
        return names;
    }

    // Describes the document in one line for the model, such as "Stereo, 44.1 kHz, ... long,
    // mostly speech. Nothing selected (changes apply to all of it)." The words are English
    // whatever the interface language, as they aren't passed through TRANS.
    AssistantContext DocumentAssistant::getAssistantContext() const
    {
        AssistantContext result;
        result.partNames = getPartNames();
        const auto state = document->getState();
        const auto& audio = state->audio;
        const auto rate = audio.getSampleRate();
        const auto channels = audio.getNumChannels();
        juce::String d = channels == 1 ? juce::String ("Mono") : channels == 2 ? juce::String ("Stereo")
                                                                               : juce::String (channels) + " channels";
        auto khz = juce::String (rate / 1000.0, 1);
        // 48000 Hz gives "48.0", which is shortened to "48"; 44100 Hz stays "44.1".
        if (khz.endsWith (".0"))
            khz = khz.dropLastCharacters (2);
        d << ", " << khz << " kHz, " << TimeFormat::toString (audio.getLength(), rate, TimeUnit::minSecMs) << " long";
        // The kind of content is left out when there is no analysis yet; none is started for it.
        if (const auto latest = analyser.getLatest())
            d << ", mostly " << (latest->dominantKind == ContentAnalysis::speech  ? "speech"
                                 : latest->dominantKind == ContentAnalysis::music ? "music"
                                 : latest->dominantKind == ContentAnalysis::noise ? "noise"
                                                                                  : "silence");
        const auto selection = document->getSelection();
        d << ". " << (selection.isEmpty() ? juce::String ("Nothing selected (changes apply to all of it).")
                                          : TimeFormat::toString (selection.getLength(), rate, TimeUnit::minSecMs) + " selected.");
        result.description = d;
        return result;
    }

    // Says what is about to be made, puts the prompt into the Generate panel so it can be changed
    // there, and starts with `force` set. Without that, a prompt that sounds like an edit could
    // send the user back to the assistant that chose to generate.
    void DocumentAssistant::generateFromAssistant (const juce::String& prompt, const juce::String& avoid)
    {
        inspector.setAskResult (avoid.isNotEmpty()
                                    ? TRANS ("Generating new audio: {0} (avoiding {1}). Change it in Generate, below, and generate again "
                                             "if you like.").replace ("{0}", prompt.quoted()).replace ("{1}", avoid)
                                    : TRANS ("Generating new audio: {0}. Change it in Generate, below, and generate again if you like.")
                                          .replace ("{0}", prompt.quoted()));
        generateAudio (inspector.prepareGenerate (prompt, avoid), true);
    }

    std::unique_ptr<DocumentAssistant::Comparison> DocumentAssistant::beginComparison (const InsertPlan* after)
    {
        return Comparison::begin (*document, after);
    }

    // Takes ownership of the record from beginComparison once the change has been made. If finish
    // returns false the record is dropped, and a comparison offered earlier stays as it was.
    void DocumentAssistant::finishComparison (std::unique_ptr<Comparison> record)
    {
        if (! record->finish (*document))
            return;
        comparison = std::move (record);
        // The panel's value has three states: false shows the changed audio, true the audio
        // before, and nullopt takes the comparison away.
        inspector.setAskComparison (false);
    }

    void DocumentAssistant::compareChanges (bool showBefore)
    {
        if (comparison == nullptr || comparison->showingBefore == showBefore)
            return;
        // When the document can't be switched, the record no longer serves, so it is dropped and
        // the panel's comparison removed.
        if (! comparison->show (*document, showBefore))
        {
            comparison.reset();
            inspector.setAskComparison (std::nullopt);
            return;
        }
        inspector.setAskComparison (showBefore);
    }

    // Leaves the document on the chosen side and then forgets the record: keeping shows the
    // changed side, not keeping the side before.
    void DocumentAssistant::endComparison (bool keep)
    {
        if (comparison == nullptr)
            return;
        // This may already have dropped the record if the switch failed. The reset below does no
        // harm on an empty pointer.
        compareChanges (! keep);
        comparison.reset();
        inspector.setAskComparison (std::nullopt);
    }
}
