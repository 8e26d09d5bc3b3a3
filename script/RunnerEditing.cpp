/*
 * Runs the editing steps of a script: undo, clipboard work, cutting and silencing, and changes of
 * sample rate or channels. Each function checks what its step needs, such as a selection or a
 * filled clipboard, and then makes one call that changes the document. Failures come back as
 * false, with the reason passed through run.fail or written by the document to run.error. The
 * clipboard and the scratch space belong to the run's environment, so a copy in one step serves a
 * paste in a later one.
 */
#include "audio/Mix.h"
#include "document/ApproximateEquality.h"
#include "document/Localization.h"
#include "operations/DocumentOperations.h"
#include "processing/AudioTools.h"
#include "processing/ChannelConversion.h"
#include "operations/RepairChanges.h"
#include "operations/TrackChanges.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

namespace varn
{
    using namespace scriptdetail;

    // The message is made only when the document reports that it had nothing to step to.
    bool scriptdetail::undoOrRedo (const RunnerStep& run)
    {
        if (run.step.action == "undo")
            return run.document.undo() || run.fail (tr ("There's nothing to undo."));
        return run.document.redo() || run.fail (tr ("There's nothing to redo."));
    }

    // Both actions fill the clipboard; "cut" then erases the same selection. The copy has to come
    // first, while the audio is still there.
    bool scriptdetail::copyOrCut (const RunnerStep& run)
    {
        if (run.selection.isEmpty())
            return run.fail (tr ("Select something to {0} first.", run.step.action));
        *run.environment.clipboard = run.document.copy (run.selection);
        return run.step.action == "copy" || run.document.erase (run.selection, tr ("Cut"), run.error);
    }

    bool scriptdetail::paste (const RunnerStep& run)
    {
        const auto& clip = *run.environment.clipboard;
        if (clip.audio.getLength() <= 0)
            return run.fail (tr ("The clipboard is empty."));
        return run.document.paste (clip, run.selection, tr ("Paste"), false, run.error);
    }

    // One check of the selection serves all three actions, and the action's own word goes into the
    // message. Whatever is neither "delete" nor "silence" crops.
    bool scriptdetail::deleteCropOrSilence (const RunnerStep& run)
    {
        const auto& action = run.step.action;
        if (run.selection.isEmpty())
            return run.fail (tr ("Select something to {0} first.", action));
        if (action == "delete")
            return run.document.erase (run.selection, tr ("Delete"), run.error);
        if (action == "silence")
            return run.document.silence (run.selection, run.error);
        run.document.crop (run.selection);
        return true;
    }

    // Inserts at the selection's start and needs no selected length. A length of zero or less is
    // refused.
    bool scriptdetail::insertSilence (const RunnerStep& run)
    {
        const auto written = run.textOf ("length");
        const auto amount = Script::parseTime (written, run.rate, run.length);
        if (! amount || *amount <= 0)
            return run.fail (tr ("\"{0}\" isn't a length.", written));
        run.document.insertSilence (run.selection.getStart(), *amount);
        return true;
    }

    bool scriptdetail::mixClipboard (const RunnerStep& run)
    {
        // The amount is a percentage and 100 when not given; the mix takes a factor, so 50 becomes
        // 0.5.
        const auto amount = run.numberOf ("amount", 100.0);
        return run.runChange (Operations::mixClip (run.selection.getStart(), run.environment.clipboard->audio, (float) (amount / 100.0),
                                                   *run.environment.scratch, run.text, run.text));
    }

    bool scriptdetail::changeSampleRate (const RunnerStep& run)
    {
        const auto rate = run.numberOf ("rate", 0.0);
        // The document already has this rate: a success that changes nothing and adds no work.
        if (approximatelyEqual (rate, run.rate))
            return true;
        // Written as a negated comparison so that a value that isn't a number is refused along
        // with zero and negative rates.
        if (! (rate > 0.0))
            return run.fail (tr ("{0} isn't a sample rate.", run.textOf ("rate")));
        // Modifying hands the document the new rate alone; converting is a change that works with
        // the scratch space and goes through runChange.
        if (run.step.action == "modify sample rate")
        {
            run.document.modifySampleRate (rate);
            return true;
        }
        return run.runChange (Operations::convertSampleRateChange (rate, *run.environment.scratch, run.text, run.text));
    }

    bool scriptdetail::mixDownTracks (const RunnerStep& run)
    {
        const auto state = run.document.getState();
        if (state->tracks.empty())
            return run.fail (tr ("There are no tracks to mix down."));
        // The mix is made from the state held above and a snapshot of the mixer. The document is
        // replaced only after it succeeded, so a failed mix leaves the tracks in place.
        const auto mix = Mix::render (*state, run.document.getMixer()->snapshot(), *run.environment.scratch, run.progress);
        if (! mix)
            return run.fail (tr ("Varn couldn't mix down the tracks. The scratch disk may be full."));
        run.document.replaceWithMixdown (*mix, run.text, false);
        return true;
    }

    // Any action other than "convert to mono" converts to two channels. The mixer's snapshot goes
    // along with the change.
    bool scriptdetail::convertChannelCount (const RunnerStep& run)
    {
        return run.runChange (Operations::convertChannelCount (run.step.action == "convert to mono" ? 1 : 2, -1,
                                                               run.document.getMixer()->snapshot(), *run.environment.scratch,
                                                               run.text, run.text));
    }
}
