/*
 * Carries out one script step on a document. A step to open a file goes straight to its own
 * function; any other needs a document, gets a scope that carries its line, and is bundled with
 * the document's rate, length and selection into a RunnerStep. The first table entry whose test
 * accepts the step then runs, and its result is the result of the step. The RunnerStep methods are
 * helpers for those handlers: they turn written times into sample positions, commit changes and
 * pass on notes. The insert functions at the end keep a document's carried plan and its live chain
 * in step through the insertPlanLoaded flag.
 */
#include "script/ScriptRunner.h"

#include "document/Localization.h"
#include "operations/ProcessOperation.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "plugins/PluginHost.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

namespace varn
{
    using namespace scriptdetail;

    namespace
    {
        using Fits = bool (*) (const ScriptStep&);
        using Runs = bool (*) (const RunnerStep&);

        // Pairs a test with its handler. Both are plain function pointers, so the lambdas in the
        // table can't capture anything: a test decides from the step alone, never from the
        // document.
        struct Entry
        {
            Fits fits;
            Runs runs;
        };

        // An exact, case-sensitive comparison: the action must be spelt just as the table spells
        // it.
        bool is (const ScriptStep& s, const char* a)      { return s.action == a; }
        // Presence alone counts: a "word" parameter with an empty value still sends the step to
        // the word handlers.
        bool hasWord (const ScriptStep& s)                { return s.params.contains ("word"); }

        // The order in which actions are recognised: the first entry that fits runs.
        const Entry table[] = {
            { [] (const ScriptStep& s) { return s.params.contains ("onWord"); }, runWordTarget },
            { [] (const ScriptStep& s) { return is (s, "add track"); }, addTrack },
            { [] (const ScriptStep& s) { return is (s, "duck"); }, duck },
            { [] (const ScriptStep& s) { return is (s, "voiceover ducking"); }, voiceoverDucking },
            { [] (const ScriptStep& s) { return is (s, "separate stems"); }, separateStems },
            { [] (const ScriptStep& s) { return is (s, "denoise"); }, denoise },
            { [] (const ScriptStep& s) { return is (s, "stem"); }, stem },
            { [] (const ScriptStep& s) { return (is (s, "select") || is (s, "go to")) && hasWord (s); }, runWordStep },
            { [] (const ScriptStep& s) { return is (s, "marker") && s.params.contains ("beats"); }, tempoMarkers },
            { [] (const ScriptStep& s) { return is (s, "regions from markers"); }, regionsFromMarkers },
            { [] (const ScriptStep& s) { return is (s, "delete except audio"); }, deleteExceptAudio },
            { [] (const ScriptStep& s) { return is (s, "nudge markers"); }, nudgeMarkers },
            { [] (const ScriptStep& s) { return is (s, "rename"); }, renameMarkers },
            { [] (const ScriptStep& s) { return is (s, "marker") && s.params.contains ("interval"); }, intervalMarkers },
            { [] (const ScriptStep& s) { return (is (s, "marker") || is (s, "region")) && hasWord (s); }, runWordStep },
            { [] (const ScriptStep& s) { return (is (s, "delete") || is (s, "silence")) && hasWord (s); }, runWordStep },
            { [] (const ScriptStep& s)
              {
                  // A step without a "kind" gives an empty text here and fails the test, so it
                  // goes on to the plain "select" entry below. One with a "word" never gets this
                  // far, since the word entry above has already taken it.
                  const auto kind = s.params["kind"].toString();
                  return is (s, "select") && (kind == "tracks" || kind == "channels");
              }, selectTracks },
            { [] (const ScriptStep& s) { return is (s, "set volume") || is (s, "set pan"); }, setVolumeOrPan },
            { [] (const ScriptStep& s)
              {
                  return is (s, "insert plug-in") || is (s, "set insert") || is (s, "remove insert")
                      || is (s, "bypass insert") || is (s, "unbypass insert");
              }, insertStep },
            { [] (const ScriptStep& s) { return is (s, "curve") || is (s, "insert curve"); }, drawCurve },
            { [] (const ScriptStep& s) { return is (s, "clear curve"); }, clearCurve },
            { [] (const ScriptStep& s) { return is (s, "select"); }, selectRange },
            { [] (const ScriptStep& s) { return is (s, "go to"); }, goTo },
            { [] (const ScriptStep& s) { return is (s, "undo") || is (s, "redo"); }, undoOrRedo },
            { [] (const ScriptStep& s) { return is (s, "copy") || is (s, "cut"); }, copyOrCut },
            { [] (const ScriptStep& s) { return is (s, "paste"); }, paste },
            { [] (const ScriptStep& s) { return is (s, "delete") || is (s, "crop") || is (s, "silence"); }, deleteCropOrSilence },
            { [] (const ScriptStep& s) { return is (s, "insert silence"); }, insertSilence },
            { [] (const ScriptStep& s) { return is (s, "mix"); }, mixClipboard },
            { [] (const ScriptStep& s) { return is (s, "marker"); }, singleMarker },
            { [] (const ScriptStep& s) { return is (s, "region") || is (s, "loop"); }, regionOrLoop },
            { [] (const ScriptStep& s) { return is (s, "normalize") || is (s, "process") || is (s, "plug-in"); }, renderProcessStep },
            { [] (const ScriptStep& s) { return is (s, "convert sample rate") || is (s, "modify sample rate"); }, changeSampleRate },
            { [] (const ScriptStep& s) { return is (s, "mix down tracks"); }, mixDownTracks },
            { [] (const ScriptStep& s) { return is (s, "convert to mono") || is (s, "convert to stereo"); }, convertChannelCount },
            { [] (const ScriptStep& s) { return is (s, "repair click") || is (s, "repair clicks"); }, repairClicks },
            { [] (const ScriptStep& s) { return is (s, "threshold") || is (s, "define tracks"); }, findSounds },
            { [] (const ScriptStep& s) { return is (s, "strip silence"); }, stripSilence },
            { [] (const ScriptStep& s) { return is (s, "crossfade loop"); }, crossfadeLoop },
            { [] (const ScriptStep& s) { return is (s, "silence damaged audio"); }, silenceDamagedAudio },
            { [] (const ScriptStep& s)
              {
                  return is (s, "fix plosives") || is (s, "fix sibilance") || is (s, "fix all problems") || is (s, "remove hum");
              }, fixProblems },
            { [] (const ScriptStep& s) { return is (s, "find peak"); }, findPeak },
            { [] (const ScriptStep& s) { return is (s, "guess tempo"); }, guessTempo },
            { [] (const ScriptStep& s) { return is (s, "save") || is (s, "save as"); }, save },
            { [] (const ScriptStep& s) { return is (s, "save as project"); }, saveAsProject },
            { [] (const ScriptStep& s) { return is (s, "close"); }, close },
        };

        // Adding or removing an entry breaks the build until this count is changed too. Place a
        // new entry with care: a narrow test, such as "marker" with "beats", has to stand before
        // the plain "marker" entry, which would otherwise take the step.
        static_assert (std::size (table) == 46);
    }

    //==============================================================================
    double RunnerStep::numberOf (const char* key, double fallback) const
    {
        return numberIn (step, key, fallback);
    }

    // Gives a sample position from 0 to length, both included. An empty result means that error
    // already holds the reason, so a handler can simply return false.
    std::optional<int64> RunnerStep::readTime (const char* key) const
    {
        const auto written = textOf (key);
        // Answered before the parser is asked. The position is one past the last sample, which is
        // what the end of a range needs.
        if (written == "end")
            return length;
        const auto time = Script::parseTime (written, rate, length);
        if (! time)
        {
            error = tr ("\"{0}\" isn't a time.", written);
            return {};
        }
        // The length itself is allowed: with 48000 samples, 48000 passes and 48001 is refused.
        if (*time > length)
        {
            error = tr ("{0} is past the end of the audio ({1}).", written, Script::formatTime (length, rate));
            return {};
        }
        // A time before the start is moved to 0 rather than refused, so -480 becomes 0.
        return std::max<int64> (0, *time);
    }

    std::optional<Range> RunnerStep::readRange() const
    {
        // The first time that can't be read ends the reading, so error speaks of "from" even when
        // "to" is wrong as well.
        const auto from = readTime ("from");
        if (! from)
            return {};
        const auto to = readTime ("to");
        if (! to)
            return {};
        // The times may come in either order: from 96000 to 48000 gives the range 48000 to 96000.
        // Without the swap, juce::Range would collapse it to an empty range at 96000. Two equal
        // times give an empty range, not a failure.
        return Range (std::min (*from, *to), std::max (*from, *to));
    }

    const PluginHost& RunnerStep::host() const
    {
        return environment.plugins != nullptr ? *environment.plugins : *PluginHost::builtInOnly();
    }

    void RunnerStep::note (const juce::String& text) const
    {
        // Calling an empty std::function throws, so the note is dropped when no receiver was
        // given.
        if (environment.onNote)
            environment.onNote (text);
    }

    bool RunnerStep::runChange (const Change& change) const
    {
        juce::String nothing;
        if (! Operations::run (document, change, progress, error, &nothing))
            return false;
        // The change succeeded but left a message, so it goes out as a note and the step still
        // returns true; error is kept for failures.
        if (nothing.isNotEmpty())
            note (nothing);
        return true;
    }

    std::vector<int> RunnerStep::contentTracks() const
    {
        return Operations::targetsOf (document).tracks;
    }

    bool RunnerStep::commitMarkers (MarkerList markers) const
    {
        // Works on a copy of the whole state, so everything but the markers carries over and the
        // document changes only through perform.
        auto state = *document.getState();
        state.markers = std::move (markers);
        // The selection is the one runStep read before the handler began, so the marker change
        // leaves it as it was at that point.
        document.perform (text, std::move (state), selection);
        return true;
    }

    //==============================================================================
    ScriptRunner::ScriptRunner (Environment e)
        : environment (std::move (e))
    {
        // jassert checks in debug builds only, so whoever builds the environment has to supply all
        // three.
        jassert (environment.processes != nullptr && environment.scratch != nullptr && environment.clipboard != nullptr);
    }

    bool ScriptRunner::needsDocument (const ScriptStep& step)
    {
        return step.action != "open";
    }

    bool ScriptRunner::run (std::unique_ptr<Document>& document, const ScriptStep& step, const ProgressCallback& progress,
                            juce::String& error) const
    {
        // Without a cache the handlers get a null analysis. Only runWordTarget, a friend of the
        // class, can call runStep with one.
        return runStep (document, step, progress, error, nullptr);
    }

    bool ScriptRunner::runStep (std::unique_ptr<Document>& holder, const ScriptStep& step, const ProgressCallback& progress,
                                juce::String& error, const Cache* cache) const
    {
        // The caller may reuse one string for many steps, and a false result with an empty error
        // means a stop, so old text mustn't survive.
        error.clear();
        const auto text = step.toText();
        // Handled before the check for a document, because the holder may be empty, and outside
        // the line's scope, because the document that scope would belong to may be replaced.
        if (step.action == "open")
            return openFile (environment, holder, step, progress, error);
        if (holder == nullptr)
        {
            error = tr ("There's no document to {0}: open one first.", text);
            return false;
        }

        auto& document = *holder;
        // Held in an optional so that a handler can end the scope early through the lambda passed
        // below. One that empties the holder needs this: left alone, the scope would be destroyed
        // on return, after the document it was made for.
        std::optional<Document::ScopedScriptLine> line;
        line.emplace (document, text);

        RunnerStep run { *this, environment, holder, document, step, text, progress, error,
                         cache != nullptr ? cache->analysis : nullptr, [&line] { line.reset(); } };
        // These values are read once, before the handler runs. After a handler has changed the
        // document they still describe the audio and selection from before the change.
        const auto state = document.getState();
        run.rate = state->audio.getSampleRate();
        // Never below 0, so that the 0 to length span readTime works with can't be reversed.
        run.length = std::max<int64> (0, state->audio.getLength());
        run.selection = document.getSelection();
        run.selectionOrAll = document.getSelectionOrAll();

        // A handler that fails ends the search: its false is returned and no later entry is tried,
        // even if it would fit too.
        for (const auto& entry : table)
            if (entry.fits (step))
                return entry.runs (run);

        error = tr ("Varn doesn't know how to {0}.", text.quoted());
        return false;
    }

    //==============================================================================
    InsertChain& ScriptRunner::getInserts (Document& document) const
    {
        // There are three cases: with no plan carried, an empty one is recorded; a plan not yet
        // loaded is applied to the chain; after that, later calls return the chain as it is, so
        // edits made by earlier steps are kept.
        auto chain = InsertChain::of (document);
        if (chain == nullptr)
        {
            // A document outside the program holds a pass-through chain: give it a real one.
            chain = std::make_shared<InsertChain>();
            document.setInserts (chain, false);
            document.updateInsertChannels();
        }
        if (document.insertPlan == nullptr && ! document.insertPlanLoaded)
        {
            // Nothing carried: what the steps now put in the chain is the plan to record.
            document.insertPlan = std::make_shared<const InsertPlan>();
            document.insertPlanLoaded = true;
        }
        if (! document.insertPlanLoaded)
        {
            // Set before the plan is applied, so it is applied once only, even when some of its
            // plug-ins don't load. Applying it again would act on a chain that steps may have
            // changed since.
            document.insertPlanLoaded = true;
            const auto* host = environment.plugins != nullptr ? environment.plugins : PluginHost::builtInOnly();
            juce::String ignored;   // a plug-in that no longer loads is simply missing
            document.insertPlan->applyTo (*chain, {}, *host, document.getState()->audio.getSampleRate(), ignored);
        }
        return *chain;
    }

    std::shared_ptr<const InsertPlan> ScriptRunner::getInsertPlan (Document& document)
    {
        // Until the carried plan is loaded the live chain doesn't reflect it, so the chain mustn't
        // be read here: the carried plan, or null, is the answer.
        if (document.insertPlan == nullptr || ! document.insertPlanLoaded)
            return document.insertPlan;
        // The plan is built anew from the chain on each call, with the stored plan as the second
        // source; the stored plan itself isn't updated. Without a chain it is returned as it
        // stands.
        if (const auto chain = InsertChain::existingOf (document))
            return std::make_shared<const InsertPlan> (InsertPlan::of (*chain, *document.insertPlan));
        return document.insertPlan;
    }

    bool ScriptRunner::transcribe (Document& document, ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        return transcribeSource (document, scratch, progress, error);
    }
}
