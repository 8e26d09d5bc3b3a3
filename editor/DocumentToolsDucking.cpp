/*
 * Offers two ducking commands, each in two halves: the first shows a dialog, the second stores the
 * confirmed values and hands an operation to the editor. Both take their dialog from the same
 * script form and remember their values under the same id, so what is confirmed in one is what the
 * other opens with. One works on the clipboard audio and the selection, the other on a target and
 * a guide given by number. Each also passes a script line with its operation.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "operations/DocumentOperations.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        // Looks up the values last stored under the dialog's id and falls back on the form's
        // defaults when none are stored yet.
        juce::NamedValueSet rememberedOr (const AppContext& context, const ProcessInfo& info)
        {
            const auto found = context.processSettings.find (info.id);
            return found != context.processSettings.end() ? found->second : info.getDefaultParams();
        }
    }

    //==============================================================================
    void DocumentTools::voiceoverDucking()
    {
        const auto& form = Script::getCommandForm ("voiceover ducking");
        showProcessDialog (form.info, rememberedOr (context, form.info),
                           [weak = juce::WeakReference<DocumentEditor> (&owner), &form] (const juce::NamedValueSet& values)
                           {
                               // The dialog can outlast the editor, so the weak reference is
                               // tested before the second half runs.
                               if (auto* editor = weak.get())
                                   editor->tools.runVoiceoverDucking (form.toLine (values), values, form.info.id);
                           },
                           {});
    }

    void DocumentTools::runVoiceoverDucking (const juce::String& line, const juce::NamedValueSet& values, const juce::String& id)
    {
        context.processSettings[id] = values;
        if (auto* transport = context.transport.get())
            transport->stop();
        juce::String parseError;
        // The operation gets the parameters parsed back from the line, not the dialog's own
        // values, so that replaying the line gives the same result. If the line doesn't parse,
        // both the parameters and the line are passed empty.
        const auto step = Script::parseLine (line, context.processRegistry, parseError);
        owner.runOperation (Operations::voiceoverDucking (context.clipboard.audio, document->getSelection(),
                                                    step ? step->params : juce::NamedValueSet(), context.scratch,
                                                    TRANS ("Voiceover Ducking"), step ? line : juce::String()),
                      {}, TRANS ("Unable to Duck"));
    }

    //==============================================================================
    void DocumentTools::duckUnder (int target, int guide, const juce::String& guideName)
    {
        // A copy of the form's info, since the title and the parameter list are changed for this
        // dialog alone.
        auto info = Script::getCommandForm ("voiceover ducking").info;
        info.title = TRANS ("Duck Under {0}").replace ("{0}", guideName);
        // Takes the last parameter off the dialog. This goes with the removal of "result" below,
        // so "result" must stay last in the form.
        if (! info.parameters.empty())
            info.parameters.pop_back();
        auto values = rememberedOr (context, info);
        values.remove ("result");

        showProcessDialog (info, values,
                           [weak = juce::WeakReference<DocumentEditor> (&owner), target, guide, guideName, id = info.id] (const juce::NamedValueSet& confirmed)
                           {
                               if (auto* editor = weak.get())
                                   editor->tools.runDuckUnder (target, guide, guideName, confirmed, id);
                           },
                           {});
    }

    void DocumentTools::runDuckUnder (int target, int guide, const juce::String& guideName,
                                       const juce::NamedValueSet& values, const juce::String& id)
    {
        context.processSettings[id] = values;
        auto change = Operations::duckUnder (target, guide, values, context.scratch,
                                             TRANS ("Duck Under {0}").replace ("{0}", guideName), duckLine (target, guide, values),
                                             TRANS ("{0} doesn't seem to have anything in it to duck under.").replace ("{0}", guideName));
        change.progressTitle = TRANS ("Finding where {0} speaks...").replace ("{0}", guideName);
        // Once the operation calls back, the target shows its volume automation. The editor is
        // looked up again, as it may be gone by then.
        owner.runOperation (std::move (change), [weak = juce::WeakReference<DocumentEditor> (&owner), target]
                      {
                          if (auto* editor = weak.get())
                              editor->document->setShownAutomation (target, volumeParam);
                      });
    }

    // Borrows the other command's form to write the parameters: "result" is set to 0, the line is
    // built, and what follows the command words is kept. With target 0 and guide -2 the line
    // begins: duck track 1 under channel 2.
    juce::String DocumentTools::duckLine (int target, int guide, const juce::NamedValueSet& values) const
    {
        auto copy = values;
        copy.set ("result", 0);
        const auto formLine = Script::getCommandForm ("voiceover ducking").toLine (copy);
        // The match is case-sensitive, and if the words aren't found the parameters come out
        // empty.
        const auto parameters = formLine.fromFirstOccurrenceOf ("voiceover ducking", false, false);

        const auto state = document->getState();
        juce::String names[2];
        const int ids[2] { target, guide };
        for (int i = 0; i < 2; ++i)
        {
            // An id of 0 is track 1, a positive id is looked up in the document, and a negative
            // one is a channel, so -3 becomes "channel 3".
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
