/*
 * Carries out the steps that add a track from a file, duck one source under another, duck under a
 * voiceover, silence damaged audio or fix audible problems. isRunnerStep tells whether a step
 * belongs here and runRunnerStep passes it to its function, so the first has to accept a step
 * before the second is called. The functions here first read or analyse and then commit, so a
 * refusal or a stop on the way comes before the document is changed. The environment's scratch
 * space and clipboard are used without a null check and must be set.
 */
#include "script/ScriptRunnerSteps.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "document/SourceKey.h"
#include "operations/DocumentOperations.h"
#include "processing/VoiceoverDucking.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        // The actions that share fixProblems. The same text is handed on to
        // Operations::findProblemsToFix, so an action added here has to be one that function
        // knows.
        bool isProblemFix (const juce::String& action)
        {
            return action == "fix plosives" || action == "fix sibilance" || action == "fix all problems" || action == "remove hum";
        }

        bool silenceDamaged (Document& document, const ScriptRunner::Environment& environment, const juce::String& text,
                             const ProgressCallback& progress, juce::String& error)
        {
            // Searches the selection, or all the audio when there is none. The search isn't given
            // the error text, so when it returns nothing the step fails with error as it was.
            const auto damaged = Operations::findDamagedAudio (*document.getState(), document.getSelectionOrAll(), progress);
            return damaged && Operations::fixProblems (document, *damaged, *environment.scratch, text, text, {}, error);
        }

        bool fixProblems (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                          const juce::String& text, const ProgressCallback& progress, juce::String& error)
        {
            // The action itself selects what is looked for. Unlike silenceDamaged, this passes the
            // selection on as it is, without widening an empty one to all the audio.
            const auto problems = Operations::findProblemsToFix (*document.getState(), step.action, document.getSelection(), progress);
            return problems && Operations::fixProblems (document, *problems, *environment.scratch, text, text, {}, error);
        }

        //==============================================================================
        /** The source a "target" or "guide" names: 0 the main audio, a track's id, or a channel. */
        std::optional<int> readSource (const DocumentState& state, const ScriptStep& step, const char* role, juce::String& error)
        {
            const auto& value = step.params[role];
            // The kind is stored beside the value under the role's name: for "target" it is read
            // from "targetKind".
            const auto kind = step.params[juce::Identifier (juce::String (role) + "Kind")].toString();
            if (kind == "channel")
            {
                const auto channels = state.audio.getNumChannels();
                // Channels count from 1, so a text value is turned into 0 and refused below
                // instead of being converted to a number.
                const auto n = value.isString() ? 0 : (int) value;
                if (n < 1 || n > channels)
                {
                    error = TRANS ("There's no channel {0}: there are {1}.").replace ("{0}", value.toString())
                                                                              .replace ("{1}", juce::String (channels));
                    return {};
                }
                // The only channel of mono audio is the main audio itself, so both ways of naming
                // it give the same source and duck can see that they match. Otherwise the key
                // counts from 0: channel 2 becomes forChannel (1).
                return channels == 1 ? SourceKey::mainAudio : SourceKey::forChannel (n - 1);
            }
            if (value.isString())
            {
                const auto name = value.toString();
                // Tracks are searched before the word "main" is considered, so a track with that
                // name wins over the main audio. Case is ignored, and of several tracks with one
                // name the first is taken.
                for (const auto& track : state.tracks)
                    if (track.name.equalsIgnoreCase (name))
                        return track.id;
                if (name.equalsIgnoreCase ("main"))
                    return SourceKey::mainAudio;
                error = TRANS ("There's no track called {0}.").replace ("{0}", "\"" + name + "\"");
                return {};
            }
            // Number 1 is the main audio and the tracks follow from 2. With three tracks, 2 to 4
            // are valid: 4 gives index 2, while 5 gives index 3 and is refused.
            const auto n = (int) value;
            if (n == 1)
                return SourceKey::mainAudio;
            // n >= 2 has to be tested first: a smaller n would turn into a huge index in the cast
            // to size_t.
            if (n >= 2 && (size_t) (n - 2) < state.tracks.size())
                return state.tracks[(size_t) (n - 2)].id;
            error = TRANS ("There's no track {0}.").replace ("{0}", value.toString());
            return {};
        }

        bool duck (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                   const juce::String& text, const ProgressCallback& progress, juce::String& error)
        {
            const auto state = document.getState();
            // Both sources are resolved before any audio is read, so a wrong name is reported at
            // once.
            const auto target = readSource (*state, step, "target", error);
            if (! target)
                return false;
            const auto guide = readSource (*state, step, "guide", error);
            if (! guide)
                return false;
            // Compares the resolved sources, not the words, so "main" and 1 count as the same when
            // no track is called "main".
            if (*target == *guide)
            {
                error = TRANS ("A track can't be ducked under itself.");
                return false;
            }

            // Remembers a stop, because duckUnderSource returns no envelope both for a stop and
            // for a failure. Only the failure gets a message; after a stop error stays empty,
            // which callers read as stopped.
            bool stopped = false;
            const auto watched = [&] (double fraction)
            {
                // Once a stop was seen, progress isn't asked again, so a later answer can't take
                // it back.
                stopped = stopped || ! reportProgress (progress, fraction);
                return ! stopped;
            };
            const auto envelope = VoiceoverDucking::duckUnderSource (*state, *guide, VoiceoverDucking::settingsFrom (step.params),
                                                                     *environment.scratch, watched);
            if (! envelope)
            {
                if (! stopped)
                    error = TRANS ("Varn couldn't read the guide's audio. The scratch disk may be full.");
                return false;
            }
            // An empty envelope means there is nothing to duck: the step succeeds without a
            // commit, so it adds nothing to undo.
            if (! envelope->isEmpty())
                Operations::commitDucking (document, *target, *envelope, text, text);
            return true;
        }

        //==============================================================================
        bool addTrack (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment, const juce::String& text,
                       const ProgressCallback& progress, juce::String& error)
        {
            if (environment.audioFiles == nullptr)
            {
                error = TRANS ("Adding a track from a file isn't possible here.");
                return false;
            }
            const auto written = step.params["file"].toString();
            // Only a leading "~" is expanded: with the home folder /home/me, "~/a.wav" becomes
            // "/home/me/a.wav".
            const auto path = written.startsWithChar ('~')
                                ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + written.substring (1)
                                : written;
            // The path is tested before a juce::File is made from it, since juce::File expects an
            // absolute path and asserts on others in debug builds. The message shows the path as
            // written, not as expanded.
            if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            {
                error = TRANS ("There's no file {0}.").replace ("{0}", "\"" + written + "\"");
                return false;
            }
            const juce::File file (path);
            // The file is read in full before the commit, so a failed or stopped read leaves the
            // tracks as they were, with the reason from readTrackFile in error.
            const auto audio = Operations::readTrackFile (*environment.audioFiles, file, *document.getState(), *environment.scratch,
                                                          progress, error);
            if (! audio)
                return false;
            Operations::commitTrackFromFile (document, file, *audio, text);
            error.clear();   // a damaged file adds what could be read of it
            return true;
        }
    }

    //==============================================================================
    bool scriptdetail::isRunnerStep (const ScriptStep& step)
    {
        // Has to name the same actions as runRunnerStep: one accepted here but not handled there
        // would end up in fixProblems.
        const auto& a = step.action;
        return a == "add track" || a == "duck" || a == "voiceover ducking" || a == "silence damaged audio" || isProblemFix (a);
    }

    bool scriptdetail::runRunnerStep (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                                      const juce::String& text, const ProgressCallback& progress, juce::String& error)
    {
        const auto& a = step.action;
        if (a == "add track")
            return addTrack (document, step, environment, text, progress, error);
        if (a == "duck")
            return duck (document, step, environment, text, progress, error);
        // The voiceover is the clipboard's audio, placed at the start of the selection; an empty
        // selection still gives a position.
        if (a == "voiceover ducking")
            return VoiceoverDucking::apply (document, environment.clipboard->audio, document.getSelection().getStart(),
                                            VoiceoverDucking::settingsFrom (step.params), *environment.scratch, text,
                                            progress, error);
        if (a == "silence damaged audio")
            return silenceDamaged (document, environment, text, progress, error);
        // Whatever is left is taken for a problem fix without another test, which holds only for
        // steps isRunnerStep has accepted.
        return fixProblems (document, step, environment, text, progress, error);
    }
}
