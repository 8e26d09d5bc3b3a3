/*
 * Fixes audio problems of one kind, or of all kinds when none is given. Problems the analyser
 * already knows are fixed at once. Otherwise, without a selection the user is told why there is
 * nothing to fix, and with one the selection is searched in the background. If that search finds
 * nothing, some kinds can still be fixed across the whole selection at the user's word. The
 * various routes to a fix meet in fixProblemList, which runs the operation.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "operations/DocumentOperations.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        // For messages that need no answer, so no callback is passed.
        void showInformation (const juce::String& title, const juce::String& text)
        {
            showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                                                .withTitle (title).withMessage (text).withButton (TRANS ("OK")),
                       nullptr);
        }

        /** What a search that could not look says instead of "found nothing". */
        juce::String cannotLookText (std::optional<Problem::Kind> kind, bool inSelection, const juce::String& stepName)
        {
            // The missing kind is dealt with first, since the lines after it read the kind's
            // value.
            if (! kind)
                return inSelection ? TRANS ("Varn found no clicks or damaged audio in the selection. It can't look for plosives, harsh S's or hum: content analysis isn't available.")
                                   : TRANS ("Varn found no clicks or damaged audio. It can't look for plosives, harsh S's or hum: content analysis isn't available.");
            if (*kind == Problem::hum)
                return TRANS ("Varn can't look for mains hum: content analysis isn't available. To take out a hum, use the Hum & Rumble plug-in.");
            // These two texts speak of the Fix Anyway button, so they suit the alert at the end of
            // lookForProblemsInSelection. A kind other than plosive gets the harsh S text.
            if (inSelection)
                return *kind == Problem::plosive
                    ? TRANS ("Varn can't look for a plosive in the selection: content analysis, which tells where the speech is, isn't available.\n\nFix Anyway takes out the low frequencies (under about 120 Hz) across the whole selection.")
                    : TRANS ("Varn can't look for a harsh S in the selection: content analysis, which tells where the speech is, isn't available.\n\nFix Anyway turns the high frequencies (over about 4.5 kHz) down by 9 dB across the whole selection.");
            return TRANS ("Varn can't look for {0}: content analysis, which tells where the speech is, isn't available. To fix one anyway, select it and choose {1} again.")
                .replace ("{0}", Problem::getPluralName (*kind)).replace ("{1}", stepName);
        }
    }

    // Tries the cheapest source first: the analyser's known problems, then, with a selection, a
    // click repair or a new search. The onDone callback is passed on when a fix or search starts,
    // and called here when neither does.
    void DocumentTools::fixProblems (std::optional<Problem::Kind> kind, std::function<void()> onDone)
    {
        // For all kinds, the step name is translated for messages, while the line name stays in
        // English because it becomes the script line, in lower case: "fix all problems".
        const auto stepName = kind ? Problem::getFixName (*kind) : TRANS ("Fix All Problems");
        const auto lineName = kind ? Problem::getFixName (*kind) : juce::String ("Fix All Problems");
        const auto selection = document->getSelection();

        auto known = Operations::knownProblemsToFix (owner.analyser.getProblems(), kind, selection);

        if (selection.isEmpty())
        {
            if (! known.empty())
            {
                fixProblemList (std::move (known), stepName, std::move (onDone), lineName.toLowerCase());
                return;
            }
            // Called before the messages below, so the caller doesn't wait for one of them to be
            // dismissed.
            if (onDone)
                onDone();
            // Comes before the other explanations, because an analysis still running can't yet say
            // that there is nothing to fix.
            if (owner.analyser.isBusy())
            {
                showInformation (TRANS ("Still Listening"), TRANS ("Varn is still listening to the audio. Try again in a moment."));
                return;
            }
            // Tells "couldn't look" apart from "looked and found nothing". With no analysis result
            // at all, this is passed over and the general message below is shown.
            if (const auto latest = owner.analyser.getLatest(); latest != nullptr && ! Operations::canLookFor (kind, *latest))
            {
                showInformation (TRANS ("Content Analysis Unavailable"), cannotLookText (kind, false, stepName));
                return;
            }
            const auto plural = kind ? Problem::getPluralName (*kind) : TRANS ("problems");
            // Plosives and harsh S's are looked for in speech, so the text says so for them and
            // for all kinds together.
            const auto inSpeech = ! kind || *kind == Problem::plosive || *kind == Problem::sibilance;
            const auto text = inSpeech ? TRANS ("Varn didn't find any {0} in the speech. To fix something it missed, select it and choose {1} again.")
                                       : TRANS ("Varn didn't find any {0}. To fix something it missed, select it and choose {1} again.");
            showInformation (TRANS ("Nothing to Fix"), text.replace ("{0}", plural).replace ("{1}", stepName));
            return;
        }

        if (! known.empty())
        {
            // Unlike the call without a selection, this one passes the selection on to the change.
            fixProblemList (std::move (known), stepName, std::move (onDone), lineName.toLowerCase(), selection);
            return;
        }

        // Clicks have a repair of their own for a selection, so they don't go through the search
        // below.
        if (kind && *kind == Problem::click)
        {
            if (onDone)
                onDone();
            repairClicks (false);
            return;
        }
        lookForProblemsInSelection (kind, stepName, std::move (onDone));
    }

    void DocumentTools::fixProblemList (std::vector<Problem> problems, const juce::String& name,
                                         std::function<void()> onDone, juce::String scriptLine, Range selection)
    {
        // Playback stops before the change to the audio is built.
        if (auto* transport = context.transport.get())
            transport->stop();
        auto change = Operations::fixProblemsChange (std::move (problems), selection, context.scratch, name, scriptLine);
        change.progressTitle = name + "...";
        // How the operation ended is ignored, so onDone is called for whichever end is reported.
        owner.runOperation (std::move (change), {}, TRANS ("Unable to {0}").replace ("{0}", name),
                      [onDone = std::move (onDone)] (DocumentEditor::OperationEnd)
                      {
                          if (onDone)
                              onDone();
                      });
    }

    void DocumentTools::lookForProblemsInSelection (std::optional<Problem::Kind> kind, const juce::String& name,
                                                     std::function<void()> onDone)
    {
        const auto selection = document->getSelection();
        // The search reads this snapshot on its own thread, so editing can't change the audio
        // beneath it. The same snapshot later shows whether the result still fits the document.
        const auto snapshot = document->getState();
        // Carries the result from the search to the completion callback. It is shared because both
        // outlive this method.
        auto lookedAt = std::make_shared<std::optional<Operations::FoundInSelection>>();

        runWithProgress (
            TRANS ("Looking for Problems..."),
            [snapshot, selection, kind, lookedAt] (const std::function<bool (double)>& progress)
            {
                *lookedAt = Operations::findProblemsInSelection (*snapshot, selection, kind, progress);
                // An empty result counts as a search that didn't finish, and reaches the callback
                // as not ok.
                return lookedAt->has_value();
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (&owner), snapshot, selection, kind, lookedAt, name,
             onDone = std::move (onDone)] (bool ok)
            {
                if (weak == nullptr)
                    return;
                juce::String refusal;
                // The snapshot is compared just when the search gave a result. A cancelled or
                // failed search therefore leaves the refusal empty and ends without a message,
                // while a document that changed meanwhile gets an error.
                if (! ok || ! lookedAt->has_value() || ! Operations::isStillSnapshot (*weak->document, snapshot, refusal))
                {
                    if (onDone)
                        onDone();
                    if (refusal.isNotEmpty())
                        showError (TRANS ("Unable to {0}").replace ("{0}", name), refusal);
                    return;
                }
                const auto& found = **lookedAt;
                if (! found.problems.empty())
                {
                    // From here fixProblemList calls onDone, so it isn't called in this branch.
                    // The script line is empty, and the range is the one that was searched, not
                    // the present selection.
                    weak->tools.fixProblemList (found.problems, name, onDone, {}, selection);
                    return;
                }
                // Nothing will be fixed unless the user asks for it, so the caller is released
                // before any message appears.
                if (onDone)
                    onDone();

                const auto unavailable = TRANS ("Content Analysis Unavailable");
                // For hum, or for all kinds at once, there is no Fix Anyway, so the reason is
                // given and the search ends here. Other kinds that couldn't be looked for go on to
                // the question below.
                if (! found.looked && (! kind || *kind == Problem::hum))
                    return showInformation (unavailable, cannotLookText (kind, true, name));
                if (! kind)
                    return showInformation (TRANS ("Nothing to Fix"), TRANS ("Varn didn't find any problems in the selection."));
                // Damaged audio and hum point to another command instead of offering a fix across
                // the whole selection.
                if (*kind == Problem::damagedAudio)
                    return showInformation (TRANS ("Nothing Found"),
                                            TRANS ("Varn didn't find any damaged audio (a stretch held at one value) in the selection. To silence it anyway, use Edit > Silence."));
                if (*kind == Problem::hum)
                    return showInformation (TRANS ("Nothing Found"),
                                            TRANS ("Varn didn't find mains hum (50 or 60 Hz) in the selection. To take out a hum anyway, or one at another frequency, use the Hum & Rumble plug-in."));

                const auto plosive = *kind == Problem::plosive;
                // Both reasons for finding nothing lead to the same question. Just the text and
                // the title differ, depending on whether the search could look at all.
                const auto text = ! found.looked ? cannotLookText (kind, true, name) : plosive
                    ? TRANS ("Varn didn't find a plosive in the selection.\n\nFix Anyway takes out the low frequencies (under about 120 Hz) across the whole selection.")
                    : TRANS ("Varn didn't find a harsh S in the selection.\n\nFix Anyway turns the high frequencies (over about 4.5 kHz) down by 9 dB across the whole selection.");
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::QuestionIcon)
                                                    .withTitle (found.looked ? TRANS ("Nothing Found") : unavailable).withMessage (text)
                                                    .withButton (TRANS ("Fix Anyway")).withButton (TRANS ("Cancel")),
                           [weak, kind = *kind, selection, name] (int result)
                           {
                               // Here 0 is Fix Anyway, the first button added, unlike windows
                               // where 0 means Cancel. The editor is tested again because it may
                               // have closed while the question was open.
                               if (result != 0 || weak == nullptr)
                                   return;
                               // Makes one problem out of the searched range and fixes it like a
                               // found one. The onDone callback is left empty, as it was already
                               // called before the question.
                               weak->tools.fixProblemList ({ Operations::fixAnywayProblem (kind, selection) }, name, {}, {}, selection);
                           });
            });
    }
}
