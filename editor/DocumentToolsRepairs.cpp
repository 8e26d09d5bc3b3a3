/*
 * Runs the sample rate, peak, mix, loop crossfade, silence and click tools of an open document.
 * Most of them open a parameter dialog whose callback checks that the editor still exists, stores
 * the values in context.processSettings under the form's id, and gives the editor's runOperation a
 * change built from them. initialValues brings those stored values back when the dialog opens
 * again. findPeak instead reads a snapshot under a progress runner and only moves the selection
 * and view, while repairClickAt runs its change at once without a dialog.
 */
#include "editor/DocumentEditor.h"

#include "analysis/AudioReadings.h"
#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "operations/DocumentOperations.h"
#include "operations/RepairChanges.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // Falls back to the form's defaults both when nothing is stored and when the stored set is
        // empty. The result is a copy, so a dialog that is already open doesn't see later writes
        // to processSettings.
        juce::NamedValueSet initialValues (AppContext& context, const ProcessInfo& form)
        {
            const auto found = context.processSettings.find (form.id);
            return found != context.processSettings.end() && ! found->second.isEmpty() ? found->second : form.getDefaultParams();
        }
    }

    //==============================================================================
    void DocumentTools::changeSampleRate (bool convert)
    {
        // Taken by value because its default rate is rewritten below to suit this document.
        auto form = Script::getCommandForm (convert ? "convert sample rate" : "modify sample rate").info;
        const auto rate = document->getState()->audio.getSampleRate();
        const auto& rates = scriptdetail::getStandardRates();
        // Suggests a rate other than the current one: a document at 48000 is offered 44100, and
        // one at any other rate 48000. The default is an index into the list, not a rate in hertz,
        // because the callback looks it up as an index. It only shows when no earlier values are
        // stored.
        if (! form.parameters.empty())
            form.parameters[0].defaultValue = rates.indexOf (juce::roundToInt (rate) == 48000 ? "44100" : "48000");

        showProcessDialog (form, initialValues (context, form), [weak = Weak (&owner), form, convert] (const juce::NamedValueSet& values)
        {
            // The dialog answers later, possibly after the editor has closed. The SafePointer
            // becomes null when the component is deleted, so this check has to come before any use
            // of it.
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.id] = values;
            const auto& list = scriptdetail::getStandardRates();
            // Rounding and clamping keep the index within the list, whatever value was stored. A
            // missing parameter reads as 0 and picks the first rate.
            const auto newRate = list[juce::jlimit (0, list.size() - 1, juce::roundToInt (getParam (values, "rate", 0.0)))].getDoubleValue();
            // Read again rather than captured, since the document may have changed while the
            // dialog was open.
            const auto oldRate = editor.document->getState()->audio.getSampleRate();
            // Rates that differ only by floating-point rounding count as equal. ldexp (1.0, -52)
            // is the spacing of doubles at 1.0, so for 48000 the tolerance is about 1.07e-11. A
            // rate that didn't parse as a number reads as 0 and stops here too.
            if (newRate <= 0.0 || std::abs (newRate - oldRate) <= std::max (1.0, oldRate) * std::ldexp (1.0, -52))
                return;
            const auto rateText = juce::String (juce::roundToInt (newRate));

            // Modifying is a single direct call on the document, while converting goes on to build
            // a change and run it as an operation.
            if (! convert)
            {
                // Needs a name so that it lives to the end of the block; an unnamed temporary
                // would be destroyed before modifySampleRate runs.
                const Document::ScopedScriptLine line (*editor.document, "modify sample rate to " + rateText);
                editor.document->modifySampleRate (newRate);
                return;
            }

            if (auto* transport = editor.context.transport.get())
                transport->stop();
            auto change = Operations::convertSampleRateChange (newRate, editor.context.scratch, tr ("Convert Sample Rate"),
                                                               "convert sample rate to " + rateText);
            // Converting alters the number of samples (one second goes from 44100 to 48000, for
            // instance), so the callback shows a range made from the length it reads then, not
            // from one captured here.
            editor.runOperation (std::move (change),
                                 [weak = Weak (&editor)]
                                 {
                                     if (weak != nullptr)
                                         weak->timeline.showRange ({ 0, std::max<int64> (weak->document->getState()->audio.getLength(), 0) });
                                 },
                                 tr ("Unable to Convert Sample Rate"));
        }, {});
    }

    void DocumentTools::findPeak()
    {
        // The search works on the range and snapshot taken here, so edits made while it runs don't
        // affect it. The work callback leaves its result in the shared optional and the finishing
        // callback reads it there; shared ownership keeps it alive after this function returns.
        const auto range = document->getSelectionOrAll();
        // Asked separately because getSelectionOrAll gives a range either way and doesn't tell
        // whether the user chose it.
        const bool wholeDocument = document->getSelection().isEmpty();
        const auto snapshot = document->getState();
        auto peak = std::make_shared<std::optional<AudioReadings::Peak>>();

        runWithProgress (
            tr ("Finding the Peak..."),
            [snapshot, range, wholeDocument, unit = context.timeUnit, peak] (const std::function<bool (double)>& progress)
            {
                *peak = AudioReadings::findPeak (*snapshot, range, wholeDocument, unit, progress);
                // A search without a result reports false, and the finishing callback then leaves
                // the selection and view alone.
                return peak->has_value();
            },
            [weak = Weak (&owner), peak] (bool ok)
            {
                if (weak == nullptr || ! ok || ! peak->has_value())
                    return;
                auto& editor = *weak;
                const auto position = (*peak)->position;
                // An empty range marks a point instead of selecting audio. goTo then brings that
                // point to the middle of the view before the message appears.
                editor.document->setSelection ({ position, position });
                editor.goTo (position);
                const auto& message = (*peak)->message;
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Find Peak")).withMessage (message).withButton (tr ("OK")),
                           [] (int) {});
            });
    }

    //==============================================================================
    void DocumentTools::mixClipboard()
    {
        const auto& form = Script::getCommandForm ("mix");
        // Capturing form copies the whole object even though it is a reference here, so the
        // callback can still use it after this function has returned.
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (&owner), form] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            // The dialog works in percent and mixClip takes a factor, so 50 becomes 0.5. A missing
            // amount is also treated as 50.
            const auto gain = (float) (getParam (values, "amount", 50.0) / 100.0);
            if (auto* transport = editor.context.transport.get())
                transport->stop();
            // The selection and clipboard are read on confirmation, so changes made while the
            // dialog was open count. An empty selection still has a start, which serves as the mix
            // position.
            editor.runOperation (Operations::mixClip (editor.document->getSelection().getStart(), editor.context.clipboard.audio, gain,
                                                      editor.context.scratch, tr ("Mix"),
                                                      Script::canonicalLine (form.toLine (values), editor.context.processRegistry)));
        }, {});
    }

    void DocumentTools::crossfadeLoop()
    {
        // loop is a reference into this state, so the state has to stay in a local for as long as
        // the reference is used.
        const auto loopState = document->getState();
        const auto& loop = loopState->markers.loop;
        if (! loop)
            return;
        // Copied because the callback runs after loopState is gone. The crossfade therefore uses
        // the loop as it stood when the dialog opened, even if the markers move in the meantime.
        const auto range = loop->range;
        const auto& form = Script::getCommandForm ("crossfade loop");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (&owner), form, range] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            if (auto* transport = editor.context.transport.get())
                transport->stop();
            editor.runOperation (Operations::crossfadeLoop (range, Operations::loopCrossfadeSettings (values), editor.context.scratch,
                                                            tr ("Crossfade Loop"),
                                                            Script::canonicalLine (form.toLine (values), editor.context.processRegistry)));
        }, {});
    }

    void DocumentTools::stripSilence()
    {
        const auto& form = Script::getCommandForm ("strip silence");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (&owner), form] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            // The range is settled on confirmation: the selection at that moment, or the whole
            // document when nothing is selected.
            editor.runOperation (Operations::stripSilence (editor.document->getSelectionOrAll(), Operations::stripSilenceSettings (values),
                                                           tr ("Strip Silence"), form.toLine (values)));
        }, {});
    }

    //==============================================================================
    void DocumentTools::repairClicks (bool single)
    {
        // clickScopeOf sorts the request into one of three cases. One click, or clicks within the
        // selection, are repaired at once with an amount of 0; the remaining case asks for an
        // amount and covers the selection or the whole document.
        const auto selection = document->getSelection();
        const auto rate = document->getState()->audio.getSampleRate();
        const bool channelsChosen = ! document->getSelectedChannels().empty();
        const auto scope = Operations::clickScopeOf (selection, rate, single, false);
        // Shared by the immediate repairs and the dialog. It holds a plain this, which doesn't
        // notice deletion, so the dialog's callback must pass its weak check before calling it.
        const auto repair = [this] (Operations::ClickScope s, Range range, float amount, const juce::String& name, const juce::String& line)
        {
            if (auto* transport = context.transport.get())
                transport->stop();
            owner.runOperation (Operations::repairClicks (s, range, Operations::channelMask (*document), amount, context.scratch, name,
                                                    Script::canonicalLine (line, context.processRegistry)));
        };

        // With channels chosen the script line stays empty; without them the plain command text is
        // passed. The same rule holds in the two cases below.
        if (scope == Operations::ClickScope::oneClick)
            return repair (scope, selection, 0.0f, tr ("Repair Click"), channelsChosen ? juce::String() : juce::String ("repair click"));
        if (scope == Operations::ClickScope::inSelection)
            return repair (scope, selection, 0.0f, tr ("Repair Clicks"), channelsChosen ? juce::String() : juce::String ("repair clicks"));

        const auto& form = Script::getCommandForm ("repair clicks");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (&owner), form, repair] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            // Asked again here, because the channel selection may have changed since the dialog
            // opened and channelsChosen would be out of date.
            const auto line = editor.document->getSelectedChannels().empty() ? form.toLine (values) : juce::String();
            // Percent to factor: the fallback of 25 gives 0.25.
            const auto amount = (float) (getParam (values, "amount", 25.0) / 100.0);
            repair (Operations::ClickScope::throughout, editor.document->getSelectionOrAll(), amount, tr ("Repair Clicks"), line);
        }, {});
    }

    void DocumentTools::repairClickAt (int64 position, int channel, double samplesPerPixel)
    {
        // This path changes the document directly instead of through runOperation, so it has to
        // refuse by itself while processing is set or when there is no audio.
        if (processing || document->getState()->audio.getLength() <= 0)
            return;
        // A few pixels of audio: repaired at once, no progress to show.
        juce::String error, nothing;
        // Success alone doesn't show that anything was repaired. The history position is compared
        // before and after the run: if it hasn't moved, no step was added and the alert sound
        // tells the user so.
        const auto steps = document->getHistoryPosition();
        if (! Operations::run (*document, Operations::repairClickAt (position, channel, samplesPerPixel, context.scratch, tr ("Repair Click")),
                               {}, error, &nothing))
        {
            // A failure that gives no text passes silently.
            if (error.isNotEmpty())
                showError (tr ("Unable to Repair the Click"), error);
        }
        else if (document->getHistoryPosition() == steps)
            owner.getLookAndFeel().playAlertSound();
    }
}
