/*
 * Runs the script steps that choose what to work on: words heard in a transcript, tracks or
 * channels, time ranges and single positions. The word functions go through findWords, which first
 * has transcribeSource provide a transcript, then searches it and widens the hits to the sound
 * around them. runWordStep applies one direct action to those hits, while runWordTarget runs a
 * whole wrapped step on each hit and folds the history it leaves into one entry. The other
 * selection functions check the step's values before they touch the document's selection. Failure
 * is a false result, with any message left in the run's error.
 */
#include "analysis/SpeechRecognizer.h"
#include "processing/analysis/ContentAnalysis.h"
#include "analysis/TranscriptCache.h"
#include "analysis/TranscriptWords.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "processing/ProcessRegistry.h"
#include "processing/VoiceoverDucking.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

namespace varn
{
    namespace
    {
        using namespace scriptdetail;

        const char* const noModel = "Finding words needs a transcript, and no speech model is installed: "
                                    "download one in Settings > AI & Formats > AI Setup.";

        // Transcribes the whole of the audio it is given. The model name is written only after a
        // model is found, and only the main audio branch of transcribeSource goes on to use it,
        // when it saves the cache.
        std::optional<std::vector<Annotation>> recognise (const EditList& audio, ScratchSpace& scratch,
                                                          const ProgressCallback& progress, juce::String& error,
                                                          juce::String& modelName)
        {
            const auto model = SpeechRecognizer::findInstalledModel();
            if (! model)
            {
                error = tr (noModel);
                return {};
            }
            modelName = model->title;
            return SpeechRecognizer().transcribe (audio, { 0, audio.getLength() }, *model, "auto", scratch, progress, error, {});
        }

        //==============================================================================
        /** The word finder: the ranges of the word (empty: filler words), all or the first;
            none with the message set. */
        std::optional<std::vector<Range>> findWords (const RunnerStep& run, const juce::String& word, bool every,
                                                     TranscriptEdit::Action action)
        {
            auto& document = run.document;
            // Transcribing takes the first half of the progress; runWordTarget reports its own
            // work from 0.5 onwards.
            if (! transcribeSource (document, *run.environment.scratch, progressSlice (run.progress, 0.0, 0.5), run.error))
                return {};

            // The lane that transcription filled, widened against the audio it was made from.
            const auto source = document.getTranscriptSource();
            const auto* lane = document.getTranscript (source);
            // Silence in the transcript is an error only when a single word was asked for. With
            // "every", no words simply means no ranges, and the caller treats that as success.
            if (lane == nullptr || lane->items.empty())
            {
                if (every)
                    return std::vector<Range>();
                run.fail (tr ("No words were heard in the audio."));
                return {};
            }

            // A side the script doesn't mention keeps the default padding and stays unfixed. A
            // given one is converted from samples to seconds and marked fixed: 24000 samples at a
            // rate of 48000 become 0.5.
            WordPadding padding;
            for (const auto& [key, before] : { std::pair ("padBefore", true), std::pair ("padAfter", false) })
                if (run.has (key))
                    if (const auto samples = Script::parseTime (run.textOf (key), run.rate, {}))
                    {
                        const auto seconds = (double) *samples / run.rate;
                        (before ? padding.before : padding.after) = seconds;
                        (before ? padding.beforeFixed : padding.afterFixed) = true;
                    }

            TranscriptEdit edit;
            edit.action = action;
            edit.text = word;
            // The snapshot is held in a local because the search result is widened against audio
            // that is reached through it.
            const auto state = document.getState();
            auto ranges = findTranscriptRanges (*lane, edit, run.rate, run.length, 0.0);
            // Falls back to the main audio when the source has no transcript audio of its own in
            // this state.
            const auto* audio = Document::getTranscriptAudio (*state, source);
            ranges = widenToSound (audio != nullptr ? *audio : state->audio, *lane, ranges, padding);

            if (ranges.empty())
            {
                if (every)
                    return ranges;
                run.fail (word.isEmpty() ? tr ("There are no filler words in the transcript.")
                                         : tr ("{0} isn't said in the transcript.", word.quoted()));
                return {};
            }
            // The list can't be empty here, so the resize only cuts it down and never adds a blank
            // range.
            if (! every)
                ranges.resize (1);
            return ranges;
        }

        /** The shown transcript's words over the range, trimmed and joined, end punctuation cut. */
        juce::String wordsOver (const Document& document, Range range)
        {
            // A word counts as soon as any part of it overlaps the range. Only the very end loses
            // its punctuation: "Hello," and "world." give "Hello, world". Without a shown
            // transcript the result is empty.
            juce::StringArray words;
            if (const auto* lane = document.getTranscript (document.getShownTranscriptSource()))
                for (const auto& item : lane->items)
                    if (item.range.intersects (range))
                        words.add (item.text.trim());
            words.removeEmptyStrings();
            return words.joinIntoString (" ").trimCharactersAtEnd (".,;:!?");
        }

        /** Length-changing processes move every later word: their words are done last first. */
        bool changesLength (const ScriptStep& step, const ProcessRegistry& registry)
        {
            if (step.action != "process")
                return false;
            // The loop doesn't stop at a match, so the last description with that name decides. A
            // name that matches none counts as keeping the length.
            const ProcessInfo* found = nullptr;
            for (const auto& info : registry.getDescriptions())
                if (processName (info) == step.params["process"].toString())
                    found = &info;
            return found != nullptr && found->changesLength;
        }

        // These actions search the audio for problems, so runWordTarget analyses the main audio
        // once for them and passes the result along in the cache.
        bool isProblemFix (const juce::String& action)
        {
            return action == "fix plosives" || action == "fix sibilance" || action == "fix all problems";
        }

        /** Puts the document's blend settings back however the word target ends. */
        struct BlendRestorer
        {
            Document& document;
            // Copied when the object is made, so the object has to exist before the settings are
            // changed. The reference above must stay declared first, because members are
            // initialised in that order.
            BlendSettings kept = document.blendSettings;
            ~BlendRestorer() { document.blendSettings = kept; }
        };
    }

    //==============================================================================
    bool scriptdetail::transcribeSource (Document& document, ScratchSpace& scratch, const ProgressCallback& progress,
                                         juce::String& error)
    {
        const auto source = document.getTranscriptSource();
        // A transcript that is already there is used as it is, even when it holds no words;
        // findWords handles the empty case.
        if (document.getTranscript (source) != nullptr)
            return true;
        const auto state = document.getState();
        juce::String modelName;

        if (source != SourceKey::mainAudio)
        {
            // Asked before the guide audio is made, so that a missing model fails without that
            // work. The check inside recognise still serves the main audio.
            if (! SpeechRecognizer::findInstalledModel())
            {
                error = tr (noModel);
                return false;
            }
            const auto audio = VoiceoverDucking::getGuideAudio (*state, source, scratch, {});
            const auto* belongs = Document::getTranscriptAudio (*state, source);
            if (! audio || belongs == nullptr)
            {
                error = tr ("Varn couldn't read {0} to transcribe it.", document.getSourceName (source));
                return false;
            }
            const auto words = recognise (*audio, scratch, progress, error, modelName);
            if (! words)
                return false;
            // The words come from the guide audio but are stored against the audio that
            // getTranscriptAudio names for this source. findWords asks the same function later, so
            // both sides refer to the same sound.
            document.setTranscript (*belongs, *words, "Transcript", source);
            return true;
        }

        const auto& audio = state->audio;
        // The cache is keyed by the file, so it is used only while the history is empty and the
        // file exists. Once there is history the audio may differ from the file; the key then
        // stays empty and the cache is neither read nor written.
        const auto key = document.getHistory().empty() && document.getFile().existsAsFile()
                           ? TranscriptCache::getKey (document.getFile()) : juce::String();
        // A hit here needs no speech model, as recognise is never reached.
        if (key.isNotEmpty())
            if (auto cached = TranscriptCache::load (key, audio.getSampleRate(), audio.getLength()))
            {
                document.setTranscript (audio, std::move (*cached), "Transcript", SourceKey::mainAudio);
                return true;
            }
        const auto words = recognise (audio, scratch, progress, error, modelName);
        if (! words)
            return false;
        // Saved with the same sample rate and length that the load above passes in, so that a
        // later run can ask for it on equal terms.
        if (key.isNotEmpty())
            TranscriptCache::save (key, *words, audio.getSampleRate(), audio.getLength(), modelName);
        document.setTranscript (audio, *words, "Transcript", SourceKey::mainAudio);
        return true;
    }

    //==============================================================================
    bool scriptdetail::runWordStep (const RunnerStep& run)
    {
        const auto& action = run.step.action;
        // Only deleting and silencing tell the search what will happen to the words. Selecting,
        // going to and marking all search as a plain find.
        const auto code = action == "silence" ? TranscriptEdit::silence
                        : action == "delete" ? TranscriptEdit::remove : TranscriptEdit::find;
        const auto every = (bool) run.get ("every");
        const auto ranges = findWords (run, run.textOf ("word"), every, code);
        if (! ranges)
            return false;
        auto& document = run.document;

        // Only the first hit is used, even with "every", since there is one selection. "go to"
        // turns it into an empty range at the word's start. With no hits the selection stays where
        // it was.
        if (action == "select" || action == "go to")
        {
            if (! ranges->empty())
                document.setSelection (action == "select" ? ranges->front() : Range::emptyRange (ranges->front().getStart()));
            return true;
        }
        // Reached with no ranges only under "every", as findWords has already failed for a single
        // word. Nothing is committed.
        if (ranges->empty())
            return true;
        if (action == "delete")
            return document.eraseRanges (*ranges, run.text, run.error);
        if (action == "silence")
            return document.silenceRanges (*ranges, run.text, run.error);

        // Works on a copy of the marker list, so that all the words end up in a single commit
        // after the loop.
        auto markers = document.getState()->markers;
        for (const auto& range : *ranges)
        {
            // A given name is shared by all the hits; without one, each marker or region is named
            // after the words it covers.
            const auto name = run.has ("name") ? run.textOf ("name") : wordsOver (document, range);
            if (action == "marker")
                markers.addMarker (range.getStart(), name, true);
            else
                markers.addRegion (range, name);
        }
        return run.commitMarkers (std::move (markers));
    }

    // Runs a step once for each word found. Each run selects the word first, so the wrapped step
    // acts on it as if the user had selected it, and the history entries made on the way are
    // replaced by one at the end.
    bool scriptdetail::runWordTarget (const RunnerStep& run)
    {
        // The word parameters are removed from a copy, so the step handed to runStep is an
        // ordinary one and doesn't target words again.
        auto wrapped = run.step;
        wrapped.params.remove ("onWord");
        wrapped.params.remove ("onEvery");
        // Every word acts on the same document, so nothing that replaces or ends it is wrapped.
        if (! ScriptRunner::needsDocument (wrapped) || wrapped.action == "close")
            return run.fail (tr ("Varn doesn't know how to {0}.", run.text.quoted()));

        const auto ranges = findWords (run, run.textOf ("onWord"), (bool) run.get ("onEvery"), TranscriptEdit::find);
        if (! ranges)
            return false;
        if (ranges->empty())
            return true;

        auto& document = run.document;
        // Remembered before any word is touched: this is where the history goes back to when the
        // entries are folded together.
        const auto position = document.getHistoryPosition();
        const BlendRestorer blend { document };
        // Caps the blend at 10 ms for the short ranges of single words: 50 becomes 10, while 4
        // stays 4.
        document.blendSettings.lengthMs = std::min (document.blendSettings.lengthMs, 10.0);

        if (wrapped.action == "stem")
        {
            // The part is separated once from the whole main audio and reused for each word, so
            // the costly work, reported from 0.5 to 0.9, doesn't grow with the number of hits.
            const auto part = separatePart (run, progressSlice (run.progress, 0.5, 0.4));
            if (! part)
                return false;
            for (const auto& range : *ranges)
            {
                if (! stemOver (run, *part, range, {}))
                    return false;
            }
        }
        else
        {
            // One analysis serves every word of a fix: problems are looked for near each word.
            std::optional<ContentAnalysis> analysis;
            if (isProblemFix (wrapped.action))
            {
                // The state is kept in a local because the audio reference points into it while
                // the analysis runs. The analysis is made before the first word is changed.
                const auto audioState = document.getState();
                const auto& audio = audioState->audio;
                analysis = ContentAnalysis::analyse (audio, { 0, audio.getLength() }, progressSlice (run.progress, 0.5, 0.1), {});
                if (! analysis)
                    return run.fail ({});
            }

            const auto n = ranges->size();
            // Going backwards keeps the ranges that are still waiting valid, because a change of
            // length moves only what comes after it. Three words are then done as 2, 1, 0.
            const auto backwards = changesLength (wrapped, *run.environment.processes);
            for (size_t k = 0; k < n; ++k)
            {
                const auto i = backwards ? n - 1 - k : k;
                const auto& range = (*ranges)[i];
                document.setSelection (range);
                juce::String message;
                // Counts by k and not by i, so progress rises in either direction. With four
                // words, the second one done starts at 0.625 and spans 0.125.
                const auto slice = progressSlice (run.progress, 0.5 + 0.5 * (double) k / (double) n, 0.5 / (double) n);
                const ScriptRunner::Cache cache { analysis ? &*analysis : nullptr };
                // A message gets the word's time in front of it. An empty one is passed on empty,
                // so that no bare time is shown for a failure that has nothing to say.
                if (! run.runner.runStep (run.holder, wrapped, slice, message, &cache))
                    return run.fail (message.isEmpty() ? message : tr ("At {0}: {1}", Script::formatTime (range.getStart(), run.rate), message));
            }
        }

        // Folds the entries into one named after the script line. The final state must be copied
        // before going back, since going back changes the current state. A step that added no
        // history, such as one that only selects, skips this.
        if (document.getHistoryPosition() > position)
        {
            const auto final = *document.getState();
            document.goToHistoryPosition (position);
            document.perform (run.text, final, run.selection);
        }
        // The loop moved the selection from word to word, so the one the run started with is put
        // back.
        document.setSelection (run.selection);
        return true;
    }

    //==============================================================================
    bool scriptdetail::selectTracks (const RunnerStep& run)
    {
        const auto state = run.document.getState();
        const auto channels = state->audio.getNumChannels();
        // The value may be a list or a single item: 3 is treated as a list holding 3, and a
        // missing value as an empty list.
        const auto items = run.get (run.textOf ("kind") == "channels" ? "channels" : "tracks");
        juce::Array<juce::var> list;
        if (const auto* array = items.getArray())
            list = *array;
        else if (! items.isVoid())
            list.add (items);

        juce::StringArray trackNames { "Main" }, channelNames;
        for (const auto& track : state->tracks)
            trackNames.add (track.name.quoted());
        // There may be fewer stored names than channels, so the index is checked before each name
        // is read.
        for (int c = 0; c < channels; ++c)
            if (c < state->channelNames.size() && state->channelNames[c].isNotEmpty())
                channelNames.add (state->channelNames[c].quoted());
        const auto choices = channels > 1 && ! channelNames.isEmpty()
                               ? tr ("The tracks are {0}. The channels are {1}.", trackNames.joinIntoString (", "),
                                     channelNames.joinIntoString (", "))
                               : tr ("The tracks are {0}.", trackNames.joinIntoString (", "));

        // Gives the channel's index counted from 0, ignoring case and outer spaces. The first
        // match wins.
        const auto channelNamed = [&] (const juce::String& name) -> std::optional<int>
        {
            for (int c = 0; c < channels; ++c)
                if (c < state->channelNames.size() && state->channelNames[c].trim().equalsIgnoreCase (name.trim()))
                    return c;
            return {};
        };

        std::set<int> chosenChannels;
        if (run.textOf ("kind") == "channels")
        {
            if (channels == 1)
                return run.fail (tr ("The audio has only one channel."));
            for (const auto& item : list)
            {
                // Text is looked up as a name, while numbers count from 1. With two channels, 2 is
                // stored as index 1, and 0 and 3 are refused.
                if (item.isString())
                {
                    const auto c = channelNamed (item.toString());
                    if (! c)
                        return run.fail (tr ("There's no channel called {0}. {1}", item.toString().quoted(), choices));
                    chosenChannels.insert (*c);
                }
                else if ((int) item < 1 || (int) item > channels)
                    return run.fail (tr ("There's no channel {0}: there are {1}.", item.toString(), channels));
                else
                    chosenChannels.insert ((int) item - 1);
            }
            run.document.setSelectedChannels (chosenChannels, SourceKey::mainAudio);
            return true;
        }

        std::set<int> tracks;
        // "none" and "all" have this meaning only as a single piece of text. Inside a list they
        // are looked up as names like any other.
        if (items.toString() == "none" && items.isString())
        {
            run.document.setSelectedTracks ({});
            return true;
        }
        if (items.toString() == "all" && items.isString())
        {
            tracks.insert (SourceKey::mainAudio);
            for (const auto& track : state->tracks)
                tracks.insert (track.id);
            run.document.setSelectedTracks (tracks);
            return true;
        }
        const auto count = (int) state->tracks.size();
        for (const auto& item : list)
        {
            // A track's name is tried first, then "main", then the channels of the main audio when
            // it has at least two. A track that is itself called "main" therefore wins over the
            // main audio.
            if (item.isString())
            {
                const auto name = item.toString();
                const auto* found = [&]() -> const Track*
                {
                    for (const auto& track : state->tracks)
                        if (track.name.equalsIgnoreCase (name))
                            return &track;
                    return nullptr;
                }();
                if (found != nullptr)
                    tracks.insert (found->id);
                else if (name.equalsIgnoreCase ("main"))
                    tracks.insert (SourceKey::mainAudio);
                else if (const auto c = channels >= 2 ? channelNamed (name) : std::nullopt)
                    chosenChannels.insert (*c);
                else
                    return run.fail (tr ("There's no track or channel called {0}. {1}", name.quoted(), choices));
                continue;
            }
            // Track 1 is the main audio, so track 2 is the first in the list, and -1 means the
            // last one. With two tracks, 3 gives index 1, and 4 is refused because there are 3.
            const auto n = (int) item;
            if (n == -1 && count > 0)
                tracks.insert (state->tracks.back().id);
            else if (n == 1)
                tracks.insert (SourceKey::mainAudio);
            else if (n >= 2 && n - 2 < count)
                tracks.insert (state->tracks[(size_t) (n - 2)].id);
            else if (count == 0)
                return run.fail (tr ("There's no track {0}: there is only the main audio (track 1).", item.toString()));
            else
                return run.fail (tr ("There's no track {0}: there are {1}.", item.toString(), count + 1));
        }
        // Channels may be named together with the main audio they belong to, but not with other
        // tracks. The selection is set only after the whole list has been read, so a refused item
        // leaves it unchanged.
        if (! chosenChannels.empty())
        {
            if (! tracks.empty() && tracks != std::set<int> { SourceKey::mainAudio })
                return run.fail (tr ("Varn can select channels of the main audio, or tracks, but not both at once."));
            run.document.setSelectedChannels (chosenChannels, SourceKey::mainAudio);
            return true;
        }
        // An empty or missing list arrives here with an empty set, the same as "none".
        run.document.setSelectedTracks (tracks);
        return true;
    }

    bool scriptdetail::selectRange (const RunnerStep& run)
    {
        const auto kind = run.textOf ("kind");
        const auto length = run.length;
        // Shared by "first" and "last". It sets the message itself, so the caller only has to
        // return false.
        const auto lengthParameter = [&]() -> std::optional<int64>
        {
            const auto amount = Script::parseTime (run.textOf ("length"), run.rate, length);
            if (! amount)
                run.fail (tr ("\"{0}\" isn't a length.", run.textOf ("length")));
            return amount;
        };

        // "none" keeps the start of the present selection as an empty range, so the position isn't
        // lost.
        Range range;
        if (kind == "all")
            range = { 0, length };
        else if (kind == "none")
            range = Range::emptyRange (run.selection.getStart());
        else if (kind == "first" || kind == "last")
        {
            const auto amount = lengthParameter();
            if (! amount)
                return false;
            // Clamped so the range stays inside the audio. With a length of 100, "last" 30 gives
            // 70 to 100, and 500 gives everything.
            const auto n = std::clamp<int64> (*amount, 0, length);
            range = kind == "first" ? Range (0, n) : Range (length - n, length);
        }
        else if (kind == "region")
        {
            const auto name = run.textOf ("name");
            const auto regionsState = run.document.getState();
            const auto& regions = regionsState->markers.regions;
            // Case is ignored, and the first region wins when several share a name.
            const auto found = std::find_if (regions.begin(), regions.end(),
                                             [&] (const Region& r) { return r.name.equalsIgnoreCase (name); });
            if (found == regions.end())
                return run.fail (tr ("There's no region called {0}.", name.quoted()));
            range = found->range;
        }
        else
        {
            // Any other kind is read as a pair of times; readRange has already set the message
            // when it gives none.
            const auto read = run.readRange();
            if (! read)
                return false;
            range = *read;
        }
        run.document.setSelection (range);
        return true;
    }

    bool scriptdetail::goTo (const RunnerStep& run)
    {
        // A marker takes precedence over a time when the step has both. The first marker with the
        // name is used, ignoring case.
        if (run.has ("marker"))
        {
            const auto name = run.textOf ("marker");
            const auto markersState = run.document.getState();
            for (const auto& marker : markersState->markers.markers)
                if (marker.name.equalsIgnoreCase (name))
                {
                    run.document.setSelection (Range::emptyRange (marker.position));
                    return true;
                }
            return run.fail (tr ("There's no marker called {0}.", name.quoted()));
        }
        // readTime sets the message on failure, so nothing is added here.
        const auto time = run.readTime ("time");
        if (! time)
            return false;
        run.document.setSelection (Range::emptyRange (*time));
        return true;
    }
}
