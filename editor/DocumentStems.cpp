/*
 * Runs two AI jobs over the selection or the whole document: splitting audio into stems and taking
 * out noise. Both follow one path: a check that Demucs is installed, a settings dialog, a run with
 * progress, then a change to the document. runSeparation owns that path, and each job hands it a
 * prepare function that returns a pair of closures, run and apply. The two share a result through
 * a shared pointer: run fills it from a snapshot of the document, and apply reads it once run has
 * reported success.
 */
#include "editor/DocumentEditor.h"

#include "analysis/Denoise.h"
#include "analysis/StemSeparation.h"
#include "processing/analysis/Generator.h"
#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/DemucsSettingsComponent.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // The order of the choices is part of the contract with modelFor, which tests the index: 0
        // is four stems, 1 is six, 2 is two. A new choice belongs at the end, or remembered values
        // would select another model.
        ProcessInfo stemsDescription()
        {
            auto info = ProcessInfo::builtIn ("STEM", tr ("Separate into Stems (AI)"), "Repair");
            auto stems = ParameterSpec::choice ("stems", tr ("Stems"),
                                                { tr ("4: Vocals, Drums, Bass, Other"), tr ("6: Vocals, Drums, Bass, Guitar, Piano, Other"),
                                                  tr ("2: Vocals, No Vocals") });
            auto quality = ParameterSpec::choice ("quality", tr ("Quality"), { tr ("Standard"), tr ("High (4 or 2 stems; slower)") });
            // The loop edits the two locals through pointers, so it has to come before they are
            // copied into info.parameters.
            for (auto* spec : { &stems, &quality })
            {
                spec->minimum = 0.0;
                spec->step = 1.0;
            }
            // A choice's value is its index, so the maximum is the number of choices less one: 2
            // for three, 1 for two.
            stems.maximum = 2.0;
            quality.maximum = 1.0;
            info.parameters = { stems, quality };
            return info;
        }

        ProcessInfo denoiseDescription()
        {
            auto info = ProcessInfo::builtIn ("DNSE", tr ("Denoise (AI)"), "Repair");
            auto material = ParameterSpec::choice ("material", tr ("Material"),
                                                   { tr ("Speech (keep the voice)"), tr ("Music (remove what isn't instruments or voice)") });
            // Named "quality" as in the stems dialog, because initialValues sets that name for
            // either description.
            auto quality = ParameterSpec::choice ("quality", tr ("Quality"), { tr ("Standard"), tr ("High (speech only; slower)") });
            for (auto* spec : { &material, &quality })
            {
                spec->minimum = 0.0;
                spec->maximum = 1.0;
                spec->step = 1.0;
            }
            info.parameters = { material, quality };
            return info;
        }

        /** The separator's model and, for two stems, the stem kept apart. */
        std::pair<juce::String, juce::String> modelFor (int stems, int quality)
        {
            // Six stems have a single model, so the quality is ignored here: (1, 1) still gives
            // htdemucs_6s and no stem kept apart.
            if (stems == 1)
                return { "htdemucs_6s", {} };
            // For the other choices, quality 1 picks the fine-tuned model and any other value the
            // plain one. So (0, 0) gives htdemucs with an empty stem, and (2, 1) gives htdemucs_ft
            // with "vocals".
            const juce::String model = quality == 1 ? "htdemucs_ft" : "htdemucs";
            return { model, stems == 2 ? juce::String ("vocals") : juce::String() };
        }

        /** The values last used, else the defaults with the quality the options prefer. */
        juce::NamedValueSet initialValues (const AppContext& context, const ProcessInfo& info)
        {
            // An entry that exists but holds no values counts as never used.
            if (const auto found = context.processSettings.find (info.id);
                found != context.processSettings.end() && ! found->second.isEmpty())
                return found->second;
            auto initial = info.getDefaultParams();
            initial.set ("quality", context.options.bestSeparation ? 1 : 0);
            return initial;
        }
    }

    // Returns false even if the settings opened here lead to an installation, so the caller stops
    // and the command has to be chosen again.
    bool DocumentEditor::checkDemucs()
    {
        if (context.demucs.isInstalled())
            return true;
        showDemucsSettings (context);
        return false;
    }

    // prepare runs once the dialog is confirmed, not when it opens, so the range and the snapshot
    // it takes are those of that moment.
    void DocumentEditor::runSeparation (const ProcessInfo& info, const juce::String& title, const juce::String& errorTitle,
                                        std::function<Separation (DocumentEditor&, const juce::NamedValueSet&)> prepare)
    {
        const auto initial = initialValues (context, info);
        // The id and titles are captured by value because info refers to a temporary of the
        // caller. The editor is held weakly, since it can close while the dialog is open.
        showProcessDialog (info, initial, [weak = Weak (this), id = info.id, title, errorTitle, prepare] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            // Stored before the work starts, so a run that fails still leaves its values for the
            // next dialog.
            editor.context.processSettings[id] = values;
            if (auto* transport = editor.context.transport.get())
                transport->stop();

            auto separation = prepare (editor, values);
            // Shared by the run, which writes the text, and the finish callback, which reads it.
            auto error = std::make_shared<juce::String>();
            editor.processing = true;
            editor.commandStatusChanged();
            runWithProgress (
                title,
                [run = std::move (separation.run), error] (const std::function<bool (double)>& progress) { return run (progress, *error); },
                [weak = Weak (&editor), apply = std::move (separation.apply), error, errorTitle] (bool ok)
                {
                    if (weak == nullptr)
                        return;
                    auto& e = *weak;
                    // Cleared before the outcome is looked at, so success, failure and a failed
                    // apply all leave the flag off.
                    e.processing = false;
                    if (ok)
                    {
                        // Here an empty string means success. A run that fails without leaving a
                        // text ends with no message.
                        if (const auto applyError = apply (*e.document); applyError.isNotEmpty())
                            showError (errorTitle, applyError);
                    }
                    else if (error->isNotEmpty())
                    {
                        showError (errorTitle, *error);
                    }
                    // Refreshed after apply, so that the commands reflect the changed document as
                    // well as the cleared flag.
                    e.commandStatusChanged();
                });
        }, {});
    }

    void DocumentEditor::separateStems()
    {
        if (! checkDemucs())
            return;
        if (context.usageStats != nullptr && context.options.sendUsageSummaries)
            context.usageStats->count ("ai: separate stems");

        runSeparation (stemsDescription(), TRANS ("Separate into Stems..."), TRANS ("Unable to Separate"),
                       [] (DocumentEditor& editor, const juce::NamedValueSet& values)
        {
            // Values arrive as numbers and are rounded to an index; a missing one counts as 0,
            // meaning four stems at standard quality.
            const auto [model, stem] = modelFor (juce::roundToInt (getParam (values, "stems", 0.0)),
                                                 juce::roundToInt (getParam (values, "quality", 0.0)));
            // Taken once and given to both closures, so the stems go back to the stretch they were
            // made from.
            const auto range = editor.document->getSelectionOrAll();
            auto result = std::make_shared<std::optional<StemSeparation>>();
            Separation separation;
            // The snapshot keeps the audio as it was at OK for the whole run. Model and stem are
            // captured as copies under their own names because structured bindings can't be
            // captured plainly before C++20.
            separation.run = [demucs = editor.context.demucs, snapshot = editor.document->getState(), range, model = model, stem = stem,
                              scratch = &editor.context.scratch, result] (const std::function<bool (double)>& progress, juce::String& error)
            {
                *result = StemSeparation::run (demucs, snapshot->audio, range, model, stem, *scratch, progress, error);
                return result->has_value();
            };
            // Dereferences the result without a check: runSeparation calls apply only after run
            // returned true, which means the result has a value.
            separation.apply = [range, result] (Document& document)
            {
                std::vector<std::pair<juce::String, EditList>> stems;
                for (auto& s : (*result)->stems)
                    stems.emplace_back (StemSeparation::getDisplayName (s.name), s.audio);
                juce::String applyError;
                if (document.applyStems (range, (*result)->rest, stems, TRANS ("Separate into Stems"), applyError))
                    return juce::String();
                return applyError;
            };
            return separation;
        });
    }

    // Differs from separateStems in its result, a voice part and a noise part, and in passing on
    // the document's active blend.
    void DocumentEditor::denoise()
    {
        if (! checkDemucs())
            return;

        runSeparation (denoiseDescription(), TRANS ("Denoise..."), TRANS ("Unable to Denoise"),
                       [] (DocumentEditor& editor, const juce::NamedValueSet& values)
        {
            Denoise::Settings settings;
            // Anything but 1 becomes 0, speech, so an odd remembered value can't reach the run.
            settings.material = juce::roundToInt (getParam (values, "material", 0.0)) == 1 ? 1 : 0;
            settings.highQuality = juce::roundToInt (getParam (values, "quality", 0.0)) == 1;
            const auto range = editor.document->getSelectionOrAll();
            auto result = std::make_shared<std::optional<Denoise>>();
            Separation separation;
            separation.run = [demucs = editor.context.demucs, snapshot = editor.document->getState(), range, settings,
                              blend = editor.document->getActiveBlend(), scratch = &editor.context.scratch,
                              result] (const std::function<bool (double)>& progress, juce::String& error)
            {
                *result = Denoise::run (demucs, snapshot->audio, range, settings, blend, *scratch, progress, error);
                return result->has_value();
            };
            separation.apply = [range, result] (Document& document)
            {
                juce::String applyError;
                // A return of 0 is the failure here, unlike the bool of applyStems.
                if (document.applySeparation (range, (*result)->voice, (*result)->noise, TRANS ("Noise"), TRANS ("Denoise"),
                                              applyError) != 0)
                    return juce::String();
                return applyError;
            };
            return separation;
        });
    }
}
