/*
 * Offers stem separation and denoising, both carried out with Demucs. separateStems and denoise
 * begin with checkDemucs, then give runSeparation a description of their dialog and a function
 * that turns its answers into a change. runSeparation does what they share: it shows the dialog,
 * stores the answers under the description's id, stops playback and runs the change. Each tool is
 * left with its own choices and their meaning.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/DemucsSettingsComponent.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"
#include "operations/SeparationChanges.h"

namespace varn
{
    namespace
    {
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // The dialog returns the index of a choice, not its text, so the order here is a contract
        // with separateStems: reordering the names means changing the mapping there as well.
        ProcessInfo stemsDescription()
        {
            auto info = ProcessInfo::builtIn ("STEM", tr ("Separate into Stems (AI)"), "Repair");
            auto stems = ParameterSpec::choice ("stems", tr ("Stems"),
                                                { tr ("4: Vocals, Drums, Bass, Other"), tr ("6: Vocals, Drums, Bass, Guitar, Piano, Other"),
                                                  tr ("2: Vocals, No Vocals") });
            auto quality = ParameterSpec::choice ("quality", tr ("Quality"), { tr ("Standard"), tr ("High (4 or 2 stems; slower)") });
            // Whole steps from 0 limit the values to choice indexes. The maximum is set apart,
            // because the stems have three choices and the quality only two.
            for (auto* spec : { &stems, &quality })
            {
                spec->minimum = 0.0;
                spec->step = 1.0;
            }
            stems.maximum = 2.0;
            quality.maximum = 1.0;
            // The list stores copies, so the ranges must be set before this line to take effect.
            info.parameters = { stems, quality };
            return info;
        }

        // Both parameters have two choices, so one loop can set the full range of 0 to 1. For
        // denoise, index 1 means music in the first and high quality in the second.
        ProcessInfo denoiseDescription()
        {
            auto info = ProcessInfo::builtIn ("DNSE", tr ("Denoise (AI)"), "Repair");
            auto material = ParameterSpec::choice ("material", tr ("Material"),
                                                   { tr ("Speech (keep the voice)"), tr ("Music (remove what isn't instruments or voice)") });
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

        /** The values last used, else the defaults with the quality the options prefer. */
        juce::NamedValueSet initialValues (const AppContext& context, const ProcessInfo& info)
        {
            // Stored values win as a whole, so the bestSeparation option only matters until a run
            // has been confirmed for this id.
            if (const auto found = context.processSettings.find (info.id);
                found != context.processSettings.end() && ! found->second.isEmpty())
                return found->second;
            auto initial = info.getDefaultParams();
            // Works for both dialogs because each names its parameter "quality" and puts High at
            // index 1.
            initial.set ("quality", context.options.bestSeparation ? 1 : 0);
            return initial;
        }
    }

    // Returns false even after showing the settings, so the command doesn't carry on by itself and
    // has to be chosen again after an install.
    bool DocumentTools::checkDemucs()
    {
        if (context.demucs.isInstalled())
            return true;
        showDemucsSettings (context);
        return false;
    }

    void DocumentTools::runSeparation (const ProcessInfo& info, const juce::String& title, const juce::String& errorTitle,
                                        std::function<Change (DocumentEditor&, const juce::NamedValueSet&)> prepare)
    {
        const auto initial = initialValues (context, info);
        // The callback keeps its own copies of the titles and of prepare, since the caller's are
        // gone by the time the dialog answers.
        showProcessDialog (info, initial, [weak = Weak (&owner), id = info.id, title, errorTitle, prepare] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[id] = values;
            if (auto* transport = editor.context.transport.get())
                transport->stop();
            // prepare runs only on confirmation and with a live editor, so the selection it reads
            // is the current one.
            auto change = prepare (editor, values);
            change.progressTitle = title;
            editor.runOperation (std::move (change), {}, errorTitle);
        }, {});
    }

    void DocumentTools::separateStems()
    {
        if (! checkDemucs())
            return;
        // Counted after the Demucs check but before the dialog, so a request that is then
        // cancelled still counts. Nothing is counted unless the user's options allow usage
        // summaries.
        if (context.usageStats != nullptr && context.options.sendUsageSummaries)
            context.usageStats->count ("ai: separate stems");

        runSeparation (stemsDescription(), TRANS ("Separate into Stems..."), TRANS ("Unable to Separate"),
                       [] (DocumentEditor& editor, const juce::NamedValueSet& values)
        {
            // The choices in the dialog's order: 4, 6 or 2 stems.
            const auto choice = juce::roundToInt (getParam (values, "stems", 0.0));
            // Index 1 gives 6 stems and 2 gives 2; 0, a missing value or anything else gives 4.
            // The quality flag is passed on for 6 stems too, although the dialog offers High only
            // for 4 or 2, so stemModel settles that combination.
            const auto [model, stem] = Operations::stemModel (choice == 1 ? 6 : choice == 2 ? 2 : 4,
                                                              juce::roundToInt (getParam (values, "quality", 0.0)) == 1);
            return Operations::separateStems (editor.context.demucs, editor.document->getSelectionOrAll(), model, stem,
                                              editor.context.scratch, TRANS ("Separate into Stems"), {});
        });
    }

    void DocumentTools::denoise()
    {
        if (! checkDemucs())
            return;

        runSeparation (denoiseDescription(), TRANS ("Denoise..."), TRANS ("Unable to Denoise"),
                       [] (DocumentEditor& editor, const juce::NamedValueSet& values)
        {
            Denoise::Settings settings;
            // Anything other than 1 counts as 0, speech, which is also what a missing value gives.
            settings.material = juce::roundToInt (getParam (values, "material", 0.0)) == 1 ? 1 : 0;
            settings.highQuality = juce::roundToInt (getParam (values, "quality", 0.0)) == 1;
            return Operations::denoise (editor.context.demucs, editor.document->getSelectionOrAll(), settings,
                                        editor.document->getActiveBlend(), TRANS ("Noise"), editor.context.scratch,
                                        TRANS ("Denoise"), {});
        });
    }
}
