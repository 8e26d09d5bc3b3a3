/*
 * Turns a recipe read from a typed request into edits, mixer changes and an answer. applyRecipe
 * takes the stages in a fixed order; problem fixes and a tone finish later, so their callbacks
 * call it again with what is left of the recipe. A recipe about a part goes through applyToPart,
 * which finds matching tracks or channels and falls back on editPartOfMix to separate a stem.
 * Process steps from these roads meet in runRecipeSteps. The answer has to be said before a run
 * starts, because the run remembers answerSerial and its late notes join the answer only while
 * that number still holds.
 */
#include "editor/DocumentEditor.h"

#include "analysis/PartEdit.h"
#include "app/AppContext.h"
#include "audio/Transport.h"
#include "assistant/AnswerNotes.h"
#include "assistant/PartWords.h"
#include "operations/ToneChange.h"
#include "operations/SeparationChanges.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        // The id of the main audio in a list of target tracks and in the mixer. Added tracks are
        // looked up by their own ids in the document's state.
        constexpr int mainTrack = 0;

        juce::String straightQuoted (const juce::String& text)     { return "\"" + text + "\""; }

        // Raises only the first letter, so "remove the hum" becomes "Remove the hum"; an empty
        // request stays empty.
        juce::String undoNameOf (const juce::String& request)
        {
            return request.substring (0, 1).toUpperCase() + request.substring (1);
        }

        // Only 1 takes the singular: 1 gives "1 place.", 3 gives "3 places.".
        juce::String countLine (int n)
        {
            return (n == 1 ? TRANS ("{0} place.") : TRANS ("{0} places.")).replace ("{0}", juce::String (n));
        }
    }

    //==============================================================================
    void DocumentAssistant::sayAnswer (const juce::StringArray& messages)
    {
        // The lines are kept so that a later note can be appended to them. The new serial makes
        // notes still on their way for the previous answer miss their match and be dropped.
        shownAnswer = messages;
        ++answerSerial;
        inspector.setAskResult (messages.joinIntoString ("\n"));
    }

    void DocumentAssistant::runRecipeSteps (const juce::String& undoName, const std::vector<ProcessStep>& steps,
                                         std::optional<ProcessTargets> targets)
    {
        // A recipe that only muted a track or edited words ends here, without an empty undo step.
        if (steps.empty())
            return;
        auto chain = Operations::processSteps (context.processRegistry, steps, context.scratch, undoName);
        // Range and sources are read before the run, so the notes concern the audio the run was
        // given. The sources must also be copied before targets is moved from in the call below.
        const auto range = document->getSelectionOrAll();
        const auto sources = (targets ? *targets : Operations::targetsOf (*document)).tracks;
        // The callback shares ownership of the chain, because its result note is read after the
        // run. The serial is copied now, at the start, so an answer said while the run is going on
        // makes the notes stale.
        editor.tools.runProcessInstance (chain, {}, std::move (targets), {},
                            [weak = juce::WeakReference<DocumentAssistant> (this), chain, range, sources, serial = answerSerial]
                            {
                                if (weak != nullptr)
                                    weak->addAnswerNotes (serial, chain->getResultNote(), range, sources);
                            });
    }

    // Works in two hops: a job measures the peaks on a snapshot of the state, then a
    // message-thread call decides whether the result still belongs on screen.
    void DocumentAssistant::addAnswerNotes (int serial, const juce::String& note, Range range, const std::vector<int>& sources)
    {
        // The peaks are read off the message thread: the range may be hours long.
        const auto state = document->getState();
        // The weak reference is only carried through the job and is first tested back on the
        // message thread, where the assistant lives and dies. The job itself touches nothing but
        // its captured copies.
        analysePool.addJob ([weak = juce::WeakReference<DocumentAssistant> (this), state, serial, note, range, sources] (const JobQueue::ShouldExit& shouldExit)
        {
            // The callback returns false once the queue wants to exit, which lets a long scan stop
            // early.
            const auto peaks = AnswerNotes::describeOverFullScale (*state, range, sources,
                                                                   [&shouldExit] (double) { return ! shouldExit(); });
            juce::MessageManager::callAsync ([weak, state, serial, note, peaks]
            {
                // Three things can have happened meanwhile: the assistant is gone, another answer
                // was said, or the document has a new state. In the last case the peaks would
                // describe audio that is no longer there.
                if (weak == nullptr || weak->answerSerial != serial || weak->document->getState() != state)
                    return;
                auto lines = weak->shownAnswer;
                for (const auto& line : { note, peaks })
                    if (line.isNotEmpty())
                        lines.add (line);
                // Says the answer again only when a line was added, since saying it takes a new
                // serial and would cut off other notes waiting for this one.
                if (lines != weak->shownAnswer)
                    weak->sayAnswer (lines);
            });
        });
    }

    // One pass does work up to the first stage that finishes later, then returns. That stage gets
    // a copy of the recipe without itself, and its callback starts the next pass with the same
    // request, so the later edits carry the same undo name.
    void DocumentAssistant::applyRecipe (const juce::String& request, const EffectRecipe& recipe)
    {
        auto messages = recipe.summary;
        for (auto& n : recipe.notUnderstood)
            messages.add (TRANS ("Not understood: {0}").replace ("{0}", n));
        // No return here: the examples are shown by the sayAnswer further down. At most four are
        // listed.
        if (! recipe.doesSomething())
        {
            juce::StringArray examples;
            for (auto& e : getExampleRequests())
                if (examples.size() < 4)
                    examples.add (straightQuoted (e));
            messages.add (TRANS ("Try e.g. {0}...").replace ("{0}", examples.joinIntoString (", ")));
        }
        const auto undoName = undoNameOf (request);

        // False means the word edit could not be tried at all, and the remaining stages are given
        // up. The reason is already in messages.
        if (recipe.transcriptEdit && ! applyTranscriptEdit (undoName, *recipe.transcriptEdit, messages))
        {
            sayAnswer (messages);
            return;
        }

        if (recipe.problemFixes)
        {
            // Both stages already dealt with are cleared: the word edit ran just above, and
            // leaving the fixes in would start them again on every pass.
            auto rest = recipe;
            rest.problemFixes.reset();
            rest.transcriptEdit.reset();
            sayAnswer (messages);
            // A kind is chosen only when exactly one flag is set: plosives alone gives
            // Problem::plosive, sibilance alone Problem::sibilance. With both set it stays empty.
            const auto [plosives, sibilance] = *recipe.problemFixes;
            std::optional<Problem::Kind> kind;
            if (plosives && ! sibilance)
                kind = Problem::plosive;
            else if (sibilance && ! plosives)
                kind = Problem::sibilance;
            // The check on rest matters for the answer too: a pass with nothing left to do would
            // replace it with the "Try e.g." examples.
            editor.tools.fixProblems (kind, [weak = juce::WeakReference<DocumentAssistant> (this), request, rest]
                         {
                             if (weak != nullptr && rest.doesSomething())
                                 weak->applyRecipe (request, rest);
                         });
            return;
        }

        if (recipe.tone)
        {
            // The rest of the recipe works on the audio with the tone in.
            auto rest = recipe;
            // Without this the callback would insert the tone again on every pass.
            rest.tone.reset();
            sayAnswer (messages);
            makeTone (*recipe.tone, undoName, [weak = juce::WeakReference<DocumentAssistant> (this), request, rest]
                      {
                          // As with the problem fixes, an empty remainder must not start a pass,
                          // or the answer would turn into the list of examples.
                          if (weak != nullptr && rest.doesSomething())
                              weak->applyRecipe (request, rest);
                      });
            return;
        }

        if (recipe.part)
        {
            // The recipe is const, so the other names listed with the part are filled into a copy.
            // A stem skips this lookup.
            auto copy = recipe;
            if (! copy.part->isStem())
                copy.part->listedWith = findPartsListedWith (request, copy.part->name, getPartNames());
            applyToPart (undoName, copy, messages);
            return;
        }

        // The answer comes first so that runRecipeSteps captures the serial of this answer and not
        // of the one before.
        sayAnswer (messages);
        runRecipeSteps (undoName, recipe.steps, std::nullopt);
    }

    // Finds the words, widens them to the sound around them, drops those not wholly inside the
    // selection, then acts. Finding no words still returns true, so the rest of the recipe goes
    // on.
    bool DocumentAssistant::applyTranscriptEdit (const juce::String& undoName, const TranscriptEdit& edit, juce::StringArray& messages)
    {
        const auto source = document->getShownTranscriptSource();
        const auto* lane = document->getTranscript (source);
        // Counts only when the lane shown is the one being transcribed; work on another source
        // doesn't make this transcript incomplete.
        const bool transcribing = editor.transcriber.isTranscribing() && editor.transcriber.getSource() == source;
        if (lane == nullptr)
        {
            messages.add (transcribing ? TRANS ("The transcript is still being made: try again in a moment.")
                                       : TRANS ("There's no transcript of {0} yet: choose Transcribe (in the DSP menu) first.")
                                             .replace ("{0}", document->getSourceName (source)));
            return false;
        }

        // This copy of the state pointer keeps the audio reference below valid while the edits
        // give the document a new state.
        const auto state = document->getState();
        const auto& audio = state->audio;
        auto ranges = findTranscriptRanges (*lane, edit, audio.getSampleRate(), audio.getLength(), 0.0);
        // When the source has no audio of its own to offer, the widening listens to the main audio
        // instead.
        const auto* spoken = Document::getTranscriptAudio (*state, source);
        WordPadding padding;
        padding.search = 0.6;
        ranges = widenToSound (spoken != nullptr ? *spoken : audio, *lane, ranges, padding);

        const auto selection = document->getSelection();
        // A range must lie entirely within the selection, measured after widening. With 1000 to
        // 5000 selected, 1200 to 1800 stays and 4900 to 5200 goes.
        if (! selection.isEmpty())
            ranges.erase (std::remove_if (ranges.begin(), ranges.end(),
                                          [&] (const Range& r) { return ! selection.contains (r); }),
                          ranges.end());

        if (ranges.empty())
            messages.add (selection.isEmpty() ? TRANS ("No matching words found.") : TRANS ("No matching words found in the selection."));
        else
        {
            juce::String error;
            switch (edit.action)
            {
                case TranscriptEdit::silence:   document->silenceRanges (ranges, undoName, error); break;
                case TranscriptEdit::remove:    document->eraseRanges (ranges, undoName, error); break;
                // Changes no audio: a text is handed to the transcript search, while a request
                // without one selects the first range found.
                case TranscriptEdit::find:
                    if (edit.text.isNotEmpty())
                        inspector.searchTranscript (edit.text);
                    else
                        document->setSelection (ranges.front());
                    break;
                case TranscriptEdit::replace:
                {
                    // Audio without channels still gets a one-channel filling.
                    const auto channels = std::max (1, audio.getNumChannels());
                    const auto rate = audio.getSampleRate();
                    auto* scratch = &context.scratch;
                    // Checked before the document is touched, so giving up here leaves nothing
                    // half done.
                    if (edit.fromClipboard && context.clipboard.audio.getLength() == 0)
                    {
                        messages.add (TRANS ("The clipboard is empty: copy some audio first (room tone, say), then ask again."));
                        return false;
                    }
                    const auto clip = context.clipboard.audio;
                    const bool fromClipboard = edit.fromClipboard;
                    // A maker rather than finished audio, because the matched ranges differ in
                    // length. It captures by value, hence the pointer to the scratch and the copy
                    // of the clip.
                    const auto fill = [=] (juce::int64 length) -> std::optional<EditList>
                    {
                        if (fromClipboard)
                            return fitToLength (clip, channels, rate, length, *scratch);
                        // Without the clipboard the filling is a bleep: a sine of 1000 Hz at -12
                        // dB.
                        ToneSpec bleep;
                        bleep.wave = ToneSpec::sine;
                        bleep.frequency = 1000.0;
                        bleep.level = -12.0;
                        return renderTone (bleep, channels, rate, length, *scratch);
                    };
                    if (! document->replaceRanges (ranges, fill, undoName))
                        messages.add (TRANS ("Varn couldn't write to the scratch disk."));
                    break;
                }
            }
            // Find is left out because it only shows or selects and changes no places.
            if (edit.action != TranscriptEdit::find)
                messages.add (countLine ((int) ranges.size()));
        }
        // A lane can exist while its transcription is still running, so words further on may not
        // have been searched.
        if (transcribing)
            messages.add (TRANS ("The transcript isn't finished yet, so this is only as far as it goes so far."));
        return true;
    }

    //==============================================================================
    void DocumentAssistant::editPartOfMix (const juce::String& undoName, const EffectRecipe& recipe, juce::StringArray messages)
    {
        // The caller has made sure that there is a part and, when no part action is set, that
        // there are steps to run.
        const auto& part = *recipe.part;
        const auto label = part.allBut ? TRANS ("everything but the {0}").replace ("{0}", part.name) : part.name;
        // A recipe without a part action means processing the part.
        const auto action = recipe.partAction == EffectRecipe::remove    ? PartEdit::remove
                            : recipe.partAction == EffectRecipe::isolate ? PartEdit::isolate
                                                                         : PartEdit::process;
        // Processing the part runs the steps on it; removing or keeping it runs them afterwards.
        std::shared_ptr<AudioProcess> chain;
        std::vector<ProcessStep> afterwards;
        if (action == PartEdit::process)
            chain = Operations::processSteps (context.processRegistry, recipe.steps, context.scratch, undoName);
        else
            afterwards = recipe.steps;
        // A stem of another length would no longer line up with the rest of the mix. Remove and
        // isolate have no chain here, so they pass: their steps run later on the whole main audio.
        if (chain != nullptr && chain->getInfo().changesLength)
        {
            messages.add (TRANS ("That changes the length, so it can't be done to just the {0}.").replace ("{0}", part.name));
            sayAnswer (messages);
            return;
        }
        messages.add ((action == PartEdit::remove    ? TRANS ("Removing {0}, separated from the mix with Demucs.")
                       : action == PartEdit::isolate ? TRANS ("Keeping only {0}, separated from the mix with Demucs.")
                                                     : TRANS ("On {0}, separated from the mix with Demucs."))
                          .replace ("{0}", label));
        sayAnswer (messages);

        if (auto* transport = context.transport.get())
            transport->stop();
        auto change = Operations::editPart (context.demucs, document->getSelectionOrAll(), part.name, part.allBut, action, chain,
                                            context.scratch, undoName);
        change.status = part.allBut ? TRANS ("Separating everything but the {0} from the mix (Demucs)...").replace ("{0}", part.name)
                                    : TRANS ("Separating the {0} from the mix (Demucs)...").replace ("{0}", part.name);
        // The steps kept for afterwards start only once the separated result is in. For plain
        // processing the list is empty and runRecipeSteps returns at once.
        editor.runOperation (std::move (change),
                      [weak = juce::WeakReference<DocumentAssistant> (this), undoName, afterwards]
                      {
                          if (weak == nullptr)
                              return;
                          // The stem came out of the main audio, so the follow-up steps stay on it
                          // and leave the other tracks alone.
                          ProcessTargets mainOnly;
                          mainOnly.tracks = { mainTrack };
                          weak->runRecipeSteps (undoName, afterwards, mainOnly);
                      },
                      TRANS ("Unable to Complete {0}").replace ("{0}", undoName));
    }

    // Names are tried first, as a matching track or channel needs no separation. Only when none
    // matches does a stem go on to the speech shortcut or to Demucs; otherwise the matches become
    // targets for the mixer or the steps.
    void DocumentAssistant::applyToPart (const juce::String& undoName, const EffectRecipe& recipe, juce::StringArray messages)
    {
        const auto& part = *recipe.part;
        // Returns nothing, so "return say (...)" both answers and leaves the method. An empty line
        // shows the messages gathered so far.
        auto say = [&] (const juce::String& line)
        {
            if (line.isNotEmpty())
                messages.add (line);
            sayAnswer (messages);
        };
        const auto state = document->getState();
        std::vector<int> tracks;
        for (auto& t : state->tracks)
            if (nameMatchesPart (t.name, part))
                tracks.push_back (t.id);
        // Channel names count only from two channels up; a single channel is the whole main audio,
        // not a part of it.
        const auto numChannels = state->audio.getNumChannels();
        std::vector<int> channels;
        if (numChannels > 1)
            for (int c = 0; c < numChannels; ++c)
                if (const auto name = state->channelNames[c]; name.isNotEmpty() && nameMatchesPart (name, part))
                    channels.push_back (c);

        if (tracks.empty() && channels.empty())
        {
            // Only stems can be separated from a mix, so any other name has to exist in the
            // document.
            if (! part.isStem())
                return say (TRANS ("There's no track or channel called {0}.").replace ("{0}", straightQuoted (part.name)));
            if (numChannels > 2)
                return say (TRANS ("Varn can only separate the {0} from mono or stereo audio. Name the channel that holds them "
                                   "(double-click its name in the track header) and ask again.").replace ("{0}", part.name));
            const auto analysis = analyser.getCurrent();
            // Vocals in audio that is mainly speech, with music under 5 percent, are practically
            // the whole recording, so the steps run directly without separation. A fraction of
            // 0.03 passes, 0.05 does not. Removing or isolating vocals never takes this road.
            if (part.name == "vocals" && ! part.allBut && recipe.partAction == EffectRecipe::none && analysis != nullptr
                && analysis->dominantKind == ContentAnalysis::speech && analysis->musicFraction < 0.05f)
            {
                say (TRANS ("The audio is all speech, so this applies to all of it."));
                runRecipeSteps (undoName, recipe.steps, std::nullopt);
                return;
            }
            // With neither a part action nor steps there is nothing to separate for, so the user
            // isn't bothered about Demucs.
            if (recipe.partAction == EffectRecipe::none && recipe.steps.empty())
                return say ({});
            if (! editor.tools.checkDemucs())
                return say (TRANS ("Changing the {0} in a mix needs Demucs to separate them.").replace ("{0}", part.name));
            editPartOfMix (undoName, recipe, messages);
            return;
        }

        // An empty channel list stands for the whole main track, as the mixer branch below also
        // reads it.
        ProcessTargets targets;
        juce::StringArray names;
        if (! part.allBut)
        {
            if (! channels.empty())
            {
                targets.tracks.push_back (mainTrack);
                targets.channels = channels;
                for (auto c : channels)
                    names.add (TRANS ("channel {0}").replace ("{0}", straightQuoted (state->getChannelName (c))));
            }
            for (auto id : tracks)
            {
                targets.tracks.push_back (id);
                names.add (TRANS ("track {0}").replace ("{0}", straightQuoted (state->findTrack (id)->name)));
            }
        }
        else
        {
            // Three cases for the main audio: no channel matched, so all of it is in; some
            // matched, so only the others are in (2 and 3 of six leave 0, 1, 4 and 5); all
            // matched, so it stays out.
            if (channels.empty())
                targets.tracks.push_back (mainTrack);
            else if ((int) channels.size() < numChannels)
            {
                targets.tracks.push_back (mainTrack);
                for (int c = 0; c < numChannels; ++c)
                    if (std::find (channels.begin(), channels.end(), c) == channels.end())
                        targets.channels.push_back (c);
            }
            for (auto& t : state->tracks)
                if (std::find (tracks.begin(), tracks.end(), t.id) == tracks.end())
                    targets.tracks.push_back (t.id);
            // One of the two lists has an entry, since the case of both being empty returned
            // above; front() is therefore valid.
            const auto first = ! tracks.empty() ? state->findTrack (tracks.front())->name : state->getChannelName (channels.front());
            names.add ((tracks.size() + channels.size() == 1 ? TRANS ("everything but the {0}")
                                                             : TRANS ("everything but {0} and the others like it"))
                           .replace ("{0}", straightQuoted (first)));
        }
        // Reached only for "all but", when everything in the document matches the part.
        if (targets.tracks.empty())
            return say (TRANS ("There's nothing but the {0} to change.").replace ("{0}", part.name));

        const auto list = names.joinIntoString (", ");
        if (recipe.partAction != EffectRecipe::none)
        {
            // The mixer keeps a channel under the complement of its index: channel 0 is -1,
            // channel 2 is -3. That keeps channel 0 apart from the main audio's id 0.
            std::vector<int> ids;
            for (auto id : targets.tracks)
            {
                if (id == mainTrack && ! targets.channels.empty())
                    for (auto c : targets.channels)
                        ids.push_back (~c);
                else
                    ids.push_back (id);
            }
            // Targets are already inverted for "all but", so removing everything but the drums
            // mutes the other targets and leaves the drums' strip as it was.
            auto& mixer = *document->getMixer();
            for (auto id : ids)
            {
                // Read, change one flag, write back: the strip's other settings survive.
                auto controls = mixer.get (id);
                if (recipe.partAction == EffectRecipe::remove)
                    controls.muted = true;
                else
                    controls.solo = true;
                mixer.set (id, controls);
            }
            say ((recipe.partAction == EffectRecipe::remove ? TRANS ("Muted {0} (click M in its header to undo).")
                                                            : TRANS ("Soloed {0} (click S in its header to undo)."))
                     .replace ("{0}", list));
        }
        else
            say (TRANS ("On {0}.").replace ("{0}", list));
        // Steps may accompany a mute or solo and run on the same targets. Both branches above have
        // said the answer by now, so late notes join the right one.
        runRecipeSteps (undoName, recipe.steps, targets);
    }

    //==============================================================================
    void DocumentAssistant::makeTone (const EffectRecipe::Tone& tone, const juce::String& undoName, std::function<void()> afterCommit)
    {
        // The tone goes to the first track with content, or to the main audio when there is none.
        const auto content = document->getContentTracks();
        editor.runOperation (Operations::insertTone (tone.spec, tone.seconds, document->getSelection(), document->getSelectedChannels(),
                                              content.empty() ? mainTrack : content.front(), context.scratch, undoName),
                      std::move (afterCommit), TRANS ("Unable to Insert Tone"));
    }

    void DocumentAssistant::showToneDialog()
    {
        // A process description made by hand, so the ordinary process dialog can ask for the
        // tone's settings.
        ProcessInfo info;
        info.id = "TONE";
        info.title = TRANS ("Insert Tone");
        info.category = "Edit";
        info.inScripts = true;
        info.changesLength = false;
        info.parameters = {
            ParameterSpec::choice ("wave", TRANS ("Wave"), ToneSpec::getWaveNames(), 0),
            ParameterSpec::number ("frequency", TRANS ("Frequency"), "Hz", 1, 20000, 1000, 1),
            ParameterSpec::number ("level", TRANS ("Level"), "dB", -60, 0, -12, 0.1),
            ParameterSpec::number ("seconds", document->getSelection().isEmpty() ? TRANS ("Length") : TRANS ("Length (selection sets it)"),
                                   "s", 0.01, 600, 1, 0.01),
        };
        // The last values chosen are kept under the same id as above; the first time, the defaults
        // of the parameters apply.
        const auto remembered = context.processSettings.find ("TONE");
        const auto values = remembered != context.processSettings.end() ? remembered->second : info.getDefaultParams();
        showProcessDialog (info, values,
                           [weak = juce::WeakReference<DocumentAssistant> (this)] (const juce::NamedValueSet& chosen)
                           {
                               if (weak == nullptr)
                                   return;
                               // Stored before the tone is made, so the choices are remembered
                               // even when inserting it fails.
                               weak->context.processSettings["TONE"] = chosen;
                               EffectRecipe::Tone tone;
                               // Keeps the wave index within 0 to 5, so a 9 would become 5. The
                               // fallbacks on these lines match the dialog's defaults.
                               tone.spec.wave = juce::jlimit (0, 5, (int) getParam (chosen, "wave", 0));
                               tone.spec.frequency = getParam (chosen, "frequency", 1000);
                               tone.spec.level = getParam (chosen, "level", -12);
                               tone.seconds = getParam (chosen, "seconds", 1);
                               weak->makeTone (tone, TRANS ("Insert Tone"), {});
                           },
                           {});
    }
}
