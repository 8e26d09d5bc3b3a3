/*
 * Runs the repair, ducking and separation steps. Most check what they need, turn the step's values
 * into settings and pass an operation to runChange; the two that mend found problems search first
 * and then fix what was found. Ducking resolves both of its sources to ids before it starts.
 * Separation needs Demucs and mono or stereo audio, and removing or keeping a part has two stages:
 * separatePart gets the part for the whole length, and stemOver rebuilds a range with it.
 */
#include "analysis/Demucs.h"
#include "analysis/Denoise.h"
#include "analysis/PartEdit.h"
#include "analysis/StemSeparation.h"
#include "document/Clip.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "effects/ClickAndCrackle.h"
#include "effects/ClickRepair.h"
#include "processing/repair/StripSilence.h"
#include "operations/DocumentOperations.h"
#include "operations/RepairChanges.h"
#include "operations/SeparationChanges.h"
#include "processing/AudioTools.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

namespace varn
{
    using namespace scriptdetail;

    namespace
    {
        // Sets the message only when there are more than two channels, so callers just return
        // false.
        bool monoOrStereo (const RunnerStep& run, const juce::String& message)
        {
            return run.document.getState()->audio.getNumChannels() <= 2 || run.fail (message);
        }

        /** The source a "target" or "guide" names: 0 the main audio, a track's id, or a channel. */
        std::optional<int> readSource (const RunnerStep& run, const DocumentState& state, const char* role)
        {
            const auto& value = run.get (role);
            if (run.textOf ((juce::String (role) + "Kind").toRawUTF8()) == "channel")
            {
                const auto channels = state.audio.getNumChannels();
                // Text can't name a channel here; it becomes 0 and fails the range check.
                const auto n = value.isString() ? 0 : (int) value;
                if (n < 1 || n > channels)
                {
                    run.fail (tr ("There's no channel {0}: there are {1}.", value.toString(), channels));
                    return {};
                }
                // Channels are numbered from 1 in scripts and from 0 in the key. In mono audio
                // channel 1 is the main audio itself, so both spellings give the same source.
                return channels == 1 ? SourceKey::mainAudio : SourceKey::forChannel (n - 1);
            }
            if (value.isString())
            {
                const auto name = value.toString();
                // Track names are tried before the word "main", so a track with that name takes
                // precedence. Case is ignored, and the first of several tracks with equal names
                // wins.
                for (const auto& track : state.tracks)
                    if (track.name.equalsIgnoreCase (name))
                        return track.id;
                if (name.equalsIgnoreCase ("main"))
                    return SourceKey::mainAudio;
                run.fail (tr ("There's no track called {0}.", name.quoted()));
                return {};
            }
            // Number 1 is the main audio and the tracks follow from 2, so 2 is tracks[0]. With
            // three tracks, 4 is the highest number accepted.
            const auto n = (int) value;
            if (n == 1)
                return SourceKey::mainAudio;
            if (n >= 2 && (size_t) (n - 2) < state.tracks.size())
                return state.tracks[(size_t) (n - 2)].id;
            run.fail (tr ("There's no track {0}.", value.toString()));
            return {};
        }
    }

    //==============================================================================
    bool scriptdetail::repairClicks (const RunnerStep& run)
    {
        const auto& selection = run.selection;
        // The scope follows from the selection, the sample rate and whether the step gives an
        // "amount"; it decides both what is allowed and which range is used.
        const auto scope = Operations::clickScopeOf (selection, run.rate, false, run.has ("amount"));
        // Only "repair click" insists on a selection small enough to be a single click; the other
        // action accepts whatever scope comes out.
        if (run.step.action == "repair click" && scope != Operations::ClickScope::oneClick)
            return run.fail (tr ("Select the click first (at most {0} ms).", (int) ClickRepair::maxSelectionMs));
        const auto values = Script::getCommandForm (run.step.action).fromStep (run.step);
        // The script gives a percentage and the operation takes a fraction, so 50 becomes 0.5.
        const auto amount = (float) ((double) values["amount"] / 100.0);
        // Only the scope that covers everything falls back to the whole audio when nothing is
        // selected.
        return run.runChange (Operations::repairClicks (scope, scope == Operations::ClickScope::throughout ? run.selectionOrAll : selection,
                                                        Operations::channelMask (run.document), amount, *run.environment.scratch,
                                                        run.text, run.text));
    }

    bool scriptdetail::stripSilence (const RunnerStep& run)
    {
        // Reading through the command's form gives the operation the values the form defines for
        // this step, not the raw parameters.
        const auto values = Script::getCommandForm ("strip silence").fromStep (run.step);
        return run.runChange (Operations::stripSilence (run.selectionOrAll, Operations::stripSilenceSettings (values), run.text, run.text));
    }

    bool scriptdetail::crossfadeLoop (const RunnerStep& run)
    {
        const auto state = run.document.getState();
        // The loop is optional in the state and is dereferenced below, so its absence has to end
        // the step here.
        if (! state->markers.loop)
            return run.fail (tr ("There's no loop to crossfade."));
        const auto values = Script::getCommandForm ("crossfade loop").fromStep (run.step);
        return run.runChange (Operations::crossfadeLoop (state->markers.loop->range, Operations::loopCrossfadeSettings (values),
                                                         *run.environment.scratch, run.text, run.text));
    }

    bool scriptdetail::silenceDamagedAudio (const RunnerStep& run)
    {
        const auto damaged = Operations::findDamagedAudio (*run.document.getState(), run.selectionOrAll, run.progress);
        // An empty result ends the step with an empty message, before anything in the document is
        // touched.
        if (! damaged)
            return run.fail ({});
        return Operations::fixProblems (run.document, *damaged, run.selection, *run.environment.scratch, run.text, run.text, {},
                                        run.error);
    }

    bool scriptdetail::fixProblems (const RunnerStep& run)
    {
        // The action's own name tells the search which kind of problem to look for. It gets the
        // plain selection, not selectionOrAll, along with the run's analysis.
        const auto problems = Operations::findProblemsToFix (*run.document.getState(), run.step.action, run.selection,
                                                             run.progress, run.analysis);
        if (! problems)
            return run.fail ({});
        return Operations::fixProblems (run.document, *problems, run.selection, *run.environment.scratch, run.text, run.text, {},
                                        run.error);
    }

    //==============================================================================
    bool scriptdetail::duck (const RunnerStep& run)
    {
        // One state serves both lookups, so target and guide are resolved against the same list of
        // tracks.
        const auto state = run.document.getState();
        const auto target = readSource (run, *state, "target");
        if (! target)
            return false;
        const auto guide = readSource (run, *state, "guide");
        if (! guide)
            return false;
        // Compares resolved sources, not the words in the script. In a mono document channel 1 and
        // track 1 both come out as the main audio and are refused.
        if (*target == *guide)
            return run.fail (tr ("A track can't be ducked under itself."));

        return run.runChange (Operations::duckUnder (*target, *guide, run.step.params,
                                                     *run.environment.scratch, run.text, run.text));
    }

    bool scriptdetail::voiceoverDucking (const RunnerStep& run)
    {
        // The voiceover is the audio on the clipboard, so it has to be there before this step
        // runs.
        return run.runChange (Operations::voiceoverDucking (run.environment.clipboard->audio, run.selection,
                                                            run.step.params, *run.environment.scratch,
                                                            run.text, run.text));
    }

    //==============================================================================
    bool scriptdetail::hasDemucs (const RunnerStep& run)
    {
        // Looks for the program on disk at each call, so setting it up or removing it between
        // steps is noticed.
        return run.environment.demucs != nullptr && run.environment.demucs->getProgram().existsAsFile();
    }

    bool scriptdetail::separateStems (const RunnerStep& run)
    {
        // Comes first because the operation below dereferences demucs.
        if (! hasDemucs (run))
            return run.fail (tr ("Separating stems needs Demucs (Settings > AI & Formats > AI Setup)."));
        if (! monoOrStereo (run, tr ("Varn can only separate stems from mono or stereo audio.")))
            return false;
        // The number of stems and the quality choice together select the model, and the second
        // value says which stem is wanted.
        const auto [model, stem] = Operations::stemModel ((int) run.get ("stems"), (bool) run.get ("quality"));
        return run.runChange (Operations::separateStems (*run.environment.demucs, run.selectionOrAll, model, stem,
                                                         *run.environment.scratch, run.text, run.text));
    }

    bool scriptdetail::denoise (const RunnerStep& run)
    {
        if (! hasDemucs (run))
            return run.fail (tr ("Denoising needs Demucs (Settings > AI & Formats > AI Setup)."));
        if (! monoOrStereo (run, tr ("Varn can only denoise mono or stereo audio.")))
            return false;
        Denoise::Settings settings;
        settings.material = run.textOf ("material") == "music" ? 1 : 0;
        // The quality choice counts only when the material isn't music; for music it stays off
        // whatever the step says.
        settings.highQuality = settings.material == 0 && (bool) run.get ("quality");
        const auto& blend = run.document.blendSettings;
        // Blending is passed on only when the document has it enabled; otherwise the operation
        // gets no blend settings at all.
        return run.runChange (Operations::denoise (*run.environment.demucs, run.selectionOrAll, settings,
                                                   blend.enabled ? std::optional<BlendSettings> (blend) : std::nullopt, "Noise",
                                                   *run.environment.scratch, run.text, run.text));
    }

    // Separates the whole audio, whatever is selected, so that positions in the result match
    // positions in the document. An empty result means failure.
    std::optional<EditList> scriptdetail::separatePart (const RunnerStep& run, const ProgressCallback& progress)
    {
        if (! hasDemucs (run))
        {
            run.fail (tr ("Removing or keeping a part needs Demucs to separate it from the mix (Settings > AI & Formats > AI Setup)."));
            return {};
        }
        if (! monoOrStereo (run, tr ("Varn can only separate a part from mono or stereo audio.")))
            return {};
        const auto part = run.textOf ("part");
        const auto& demucs = *run.environment.demucs;
        // Holding the state keeps the audio it refers to alive for the length of the separation.
        const auto audioState = run.document.getState();
        const auto& audio = audioState->audio;
        const auto stems = StemSeparation::run (demucs, audio, { 0, audio.getLength() }, PartEdit::getModelFor (part, demucs),
                                                part, *run.environment.scratch, progress, run.error);
        if (! stems)
            return {};
        // The part is found by name, so the order in which the stems come back doesn't matter.
        for (const auto& stem : stems->stems)
            if (stem.name == part)
                return stem.audio;
        // The separation can succeed and still lack the named stem, and then this message explains
        // the failure; one already set is kept.
        if (run.error.isEmpty())
            run.fail (tr ("Demucs didn't return the {0}.", part));
        return {};
    }

    // Expects a part as long as the document, because the same range is cut from both. An "action"
    // other than "isolate" removes the part.
    bool scriptdetail::stemOver (const RunnerStep& run, const EditList& part, Range range, const ProgressCallback& progress)
    {
        const auto action = run.textOf ("action") == "isolate" ? PartEdit::isolate : PartEdit::remove;
        const auto rebuilt = PartEdit::remix (run.document.getState()->audio, range, part.extract (range), false, action,
                                              nullptr, *run.environment.scratch, progress, run.error);
        // The document is changed only when the remix worked, and the result is false if either
        // stage fails.
        return rebuilt && run.document.replaceAudio (range, *rebuilt, run.text, run.error);
    }

    bool scriptdetail::stem (const RunnerStep& run)
    {
        // The two slices meet: separating moves the progress from 0.5 to 0.9 and rebuilding takes
        // it from there to 1.0. Only the selection is rebuilt, or everything when there is none,
        // though the part was separated over the full length.
        const auto part = separatePart (run, progressSlice (run.progress, 0.5, 0.4));
        return part && stemOver (run, *part, run.selectionOrAll, progressSlice (run.progress, 0.9, 0.1));
    }
}
