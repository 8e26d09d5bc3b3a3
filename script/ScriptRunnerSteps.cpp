#include "script/ScriptRunnerSteps.h"

#include "analysis/core/ContentAnalysis.h"
#include "audio/AudioFileIO.h"
#include "document/Clip.h"
#include "document/Document.h"
#include "document/SourceKey.h"
#include "effects/ProblemFinder.h"
#include "effects/ProblemFixer.h"
#include "processing/VoiceoverDucking.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        bool isProblemFix (const juce::String& action)
        {
            return action == "fix plosives" || action == "fix sibilance" || action == "fix all problems" || action == "remove hum";
        }

        bool patch (Document& document, const EditList& audio, std::vector<Problem> problems, ScratchSpace& scratch,
                    const juce::String& text, juce::String& error)
        {
            if (problems.empty())
                return true;
            const auto patches = ProblemFixer::fix (audio, std::move (problems), scratch, {}, error);
            if (! patches)
                return false;
            if (! patches->empty())
                document.patchAudio (*patches, text);
            return true;
        }

        bool silenceDamaged (Document& document, const ScriptRunner::Environment& environment, const juce::String& text,
                             const ProgressCallback& progress, juce::String& error)
        {
            const auto state = document.getState();
            const auto damaged = ProblemFinder::findDamaged (state->audio, document.getSelectionOrAll(), progress);
            if (! reportProgress (progress, 1.0))
                return false;
            return patch (document, state->audio, damaged, *environment.scratch, text, error);
        }

        bool fixProblems (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                          const juce::String& text, const ProgressCallback& progress, juce::String& error)
        {
            const auto state = document.getState();
            const auto& audio = state->audio;
            const auto selection = document.getSelection();
            const auto range = document.getSelectionOrAll();
            const auto analysis = ContentAnalysis::analyse (audio, { 0, audio.getLength() }, progress, {});
            if (! analysis)
                return false;

            const auto& action = step.action;
            std::vector<Problem> problems;
            if (action != "remove hum")
                for (const auto& p : ProblemFinder::find (*analysis, true))
                    if ((action == "fix all problems" || (p.kind == Problem::plosive) == (action == "fix plosives"))
                        && (selection.isEmpty() || p.range.intersects (selection)))
                        problems.push_back (p);
            if (action == "fix all problems")
                ProblemFinder::merge (problems, ProblemFinder::findClicksAndDamage (audio, range, {}));
            if (action == "fix all problems" || action == "remove hum")
                ProblemFinder::merge (problems, ProblemFinder::findHum (*analysis, range));
            return patch (document, audio, std::move (problems), *environment.scratch, text, error);
        }

        //==============================================================================
        /** The source a "target" or "guide" names: 0 the main audio, a track's id, or a channel. */
        std::optional<int> readSource (const DocumentState& state, const ScriptStep& step, const char* role, juce::String& error)
        {
            const auto& value = step.params[role];
            const auto kind = step.params[juce::Identifier (juce::String (role) + "Kind")].toString();
            if (kind == "channel")
            {
                const auto channels = state.audio.getNumChannels();
                const auto n = value.isString() ? 0 : (int) value;
                if (n < 1 || n > channels)
                {
                    error = TRANS ("There's no channel {0}: there are {1}.").replace ("{0}", value.toString())
                                                                              .replace ("{1}", juce::String (channels));
                    return {};
                }
                return channels == 1 ? SourceKey::mainAudio : SourceKey::forChannel (n - 1);
            }
            if (value.isString())
            {
                const auto name = value.toString();
                for (const auto& track : state.tracks)
                    if (track.name.equalsIgnoreCase (name))
                        return track.id;
                if (name.equalsIgnoreCase ("main"))
                    return SourceKey::mainAudio;
                error = TRANS ("There's no track called {0}.").replace ("{0}", "\"" + name + "\"");
                return {};
            }
            const auto n = (int) value;
            if (n == 1)
                return SourceKey::mainAudio;
            if (n >= 2 && (size_t) (n - 2) < state.tracks.size())
                return state.tracks[(size_t) (n - 2)].id;
            error = TRANS ("There's no track {0}.").replace ("{0}", value.toString());
            return {};
        }

        bool duck (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                   const juce::String& text, const ProgressCallback& progress, juce::String& error)
        {
            const auto state = document.getState();
            const auto target = readSource (*state, step, "target", error);
            if (! target)
                return false;
            const auto guide = readSource (*state, step, "guide", error);
            if (! guide)
                return false;
            if (*target == *guide)
            {
                error = TRANS ("A track can't be ducked under itself.");
                return false;
            }

            bool stopped = false;
            const auto watched = [&] (double fraction)
            {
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
            if (envelope->isEmpty())
                return true;
            const auto* existing = state->automation.find (*target, volumeParam);
            document.setEnvelope (*target, volumeParam, VoiceoverDucking::combine (existing != nullptr ? *existing : Envelope(), *envelope),
                                  text);
            return true;
        }

        //==============================================================================
        bool addTrack (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                       const ProgressCallback& progress, juce::String& error)
        {
            if (environment.audioFiles == nullptr)
            {
                error = TRANS ("Adding a track from a file isn't possible here.");
                return false;
            }
            const auto written = step.params["file"].toString();
            const auto path = written.startsWithChar ('~')
                                ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + written.substring (1)
                                : written;
            if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            {
                error = TRANS ("There's no file {0}.").replace ("{0}", "\"" + written + "\"");
                return false;
            }
            const juce::File file (path);
            const auto& main = document.getState()->audio;
            const auto audio = environment.audioFiles->openAsTrack (file, main.getSampleRate(), main.getNumChannels(),
                                                                   *environment.scratch, progress, error);
            if (! audio)
                return false;
            document.addTrackAt (file.getFileNameWithoutExtension(), *audio, document.getSelection().getStart());
            error.clear();   // a damaged file adds what could be read of it
            return true;
        }
    }

    //==============================================================================
    bool scriptdetail::isRunnerStep (const ScriptStep& step)
    {
        const auto& a = step.action;
        return a == "add track" || a == "duck" || a == "voiceover ducking" || a == "silence damaged audio" || isProblemFix (a);
    }

    bool scriptdetail::runRunnerStep (Document& document, const ScriptStep& step, const ScriptRunner::Environment& environment,
                                      const juce::String& text, const ProgressCallback& progress, juce::String& error)
    {
        const auto& a = step.action;
        if (a == "add track")
            return addTrack (document, step, environment, progress, error);
        if (a == "duck")
            return duck (document, step, environment, text, progress, error);
        if (a == "voiceover ducking")
            return VoiceoverDucking::apply (document, environment.clipboard->audio, document.getSelection().getStart(),
                                            VoiceoverDucking::settingsFrom (step.params), *environment.scratch, text,
                                            progress, error);
        if (a == "silence damaged audio")
            return silenceDamaged (document, environment, text, progress, error);
        return fixProblems (document, step, environment, text, progress, error);
    }
}
