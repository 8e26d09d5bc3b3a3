/*
 * Decides from the settings and the given state which analyses are wanted, then fills a copy of
 * the state step by step. SystemMusicAnalysis runs first, because its result feeds the tempo, the
 * key, the sections and the key lane; TempoEstimator steps in when it yields no tempo. Sections
 * need a tempo and so follow it, and the chords come after them with their own share of the
 * progress. A cancel seen between these steps drops the whole copy, but whatever onTempoAndKey was
 * given earlier has already gone out.
 */
#include "analysis/AnalyzeOnOpen.h"

#include "analysis/ChordRecognizer.h"
#include "analysis/SongStructure.h"
#include "processing/analysis/SystemMusicAnalysis.h"
#include "processing/analysis/TempoEstimator.h"

namespace varn
{
    namespace
    {
        using Kind = AnnotationLane::Kind;

        // A region counts as a section by its name alone, so one named by hand counts too if
        // kindOf knows the name, and is removed when existing sections are replaced.
        bool hasSectionRegions (const MarkerList& markers)
        {
            return std::any_of (markers.regions.begin(), markers.regions.end(),
                                [] (auto& r) { return SongStructure::kindOf (r.name) != SongStructure::none; });
        }

        /** Replaces the lane of that kind for the main audio (removing it when items is empty);
            false, leaving it alone, when the new lane would hold just what the old one does. */
        bool replaceLane (Annotations& annotations, Kind kind, const juce::String& name, std::vector<Annotation> items)
        {
            // The new lane is first built in a scratch object, so that the comparison is between
            // two lanes as addLane stores them. The items are copied here because they are needed
            // again below.
            Annotations fresh;
            if (! items.empty())
                fresh.addLane (name, kind, items, 0);
            const auto* old = annotations.findLane (kind, 0);
            const auto* next = fresh.findLane (kind, 0);
            if (old == nullptr ? next == nullptr : (next != nullptr && old->name == next->name && old->items == next->items))
                return false;

            if (old != nullptr)
                annotations.removeLane (old->id);
            if (! items.empty())
                annotations.addLane (name, kind, std::move (items), 0);
            return true;
        }

        /** The section regions' ranges and names, in order. */
        std::vector<std::pair<juce::Range<juce::int64>, juce::String>> sectionsOf (const MarkerList& markers)
        {
            std::vector<std::pair<juce::Range<juce::int64>, juce::String>> sections;
            for (auto& r : markers.regions)
                if (SongStructure::kindOf (r.name) != SongStructure::none)
                    sections.push_back ({ r.range, r.name });
            return sections;
        }
    }

    std::optional<DocumentState> AnalyzeOnOpen::find (const DocumentState& state, const Settings& settings,
                                                      const ProgressCallback& progress)
    {
        const auto again = settings.replaceExisting;
        const auto& audio = state.audio;
        const auto rate = audio.getSampleRate();
        const auto length = std::max<juce::int64> (0, audio.getLength());

        const auto wantTempo = settings.findTempo && (again || state.tempo <= 0.0);
        const auto wantSections = settings.findSongStructure && (again || ! hasSectionRegions (state.markers));
        // The main key goes with findTempo but the key lane with findChords, and only the chords
        // depend on the recogniser being installed.
        const auto wantKey = settings.findTempo && (again || state.key.isEmpty());
        const auto wantChords = settings.findChords && ChordRecognizer::isInstalled()
                                && (again || state.annotations.findLane (Kind::chords, 0) == nullptr);
        const auto wantKeyLane = settings.findChords && (again || state.annotations.findLane (Kind::keys, 0) == nullptr);
        // The rate test is written as a negation so that NaN is refused along with zero and
        // negative rates.
        if (! (wantTempo || wantSections || wantKey || wantChords || wantKeyLane) || ! (rate > 0.0))
            return {};

        // With chords wanted, the steps before them share 0 to 0.6 of the progress: the helper at
        // half way reports 0.3 * 0.5 * 0.6 = 0.09. Without chords those steps have the full range.
        const auto chordShare = wantChords ? 0.4 : 0.0;
        const auto scaled = [&] (double p) { return ! progress || progress (p * (1.0 - chordShare)); };

        // Tempo and key are shown as soon as the helper has them; the sections take longer.
        const auto early = [&] (const SystemMusicAnalysis::Result& first)
        {
            auto partial = state;
            auto changed = false;
            if (wantTempo)
                if (auto grid = SystemMusicAnalysis::fitGrid (first, rate))
                {
                    partial.tempo = grid->tempo;
                    partial.firstBeat = grid->anchor;
                    changed = true;
                }
            if (wantKey && first.key.isNotEmpty())
            {
                partial.key = first.key;
                changed = true;
            }
            if (changed)
                settings.onTempoAndKey (partial);
        };
        // The early callback calls onTempoAndKey without checking it, so it is passed on only when
        // that function is set.
        const auto helper = SystemMusicAnalysis::analyse (audio, { 0, length }, [&] (double q) { return scaled (0.3 * q); },
                                                          settings.onTempoAndKey ? std::function<void (const SystemMusicAnalysis::Result&)> (early)
                                                                                 : std::function<void (const SystemMusicAnalysis::Result&)>());
        // The main key and the key lane come from the helper alone, so without its result there is
        // nothing left to do for them.
        if (! (wantTempo || wantSections || wantChords) && ! helper)
            return {};

        // Starts at zero when a tempo is wanted, so that the old value cannot pass for a new
        // finding.
        auto tempo = wantTempo ? 0.0 : state.tempo;
        auto firstBeat = state.firstBeat;
        auto onDownbeat = true;
        if (tempo <= 0.0 && helper)
            if (auto grid = SystemMusicAnalysis::fitGrid (*helper, rate))
            {
                tempo = grid->tempo;
                firstBeat = grid->anchor;
            }

        if (tempo <= 0.0 && (wantTempo || wantSections))
        {
            if (! scaled (0.3))
                return {};
            // Holds the progress at the same point while the beat is sought, yet still passes a
            // cancel on.
            const ProgressCallback goOn = [&] (double) { return scaled (0.3); };
            // The beat is looked for in the first 60 seconds at most, which is 2,880,000 samples
            // at 48 kHz, and then refined over the whole length.
            if (auto beat = TempoEstimator::findBeat (audio, { 0, std::min (length, (juce::int64) (rate * 60.0)) }, goOn))
            {
                const auto refined = TempoEstimator::refine (audio, { 0, length }, *beat, goOn);
                tempo = refined.tempo;
                firstBeat = refined.position;
                // The first strong onset, which need not start a bar.
                onDownbeat = false;
            }
            // Asked again after the search, so that a cancel during it is not taken for audio
            // without a beat.
            if (! scaled (0.3))
                return {};
        }

        auto result = state;
        auto lanesChanged = false;

        // A tempo worked out only for the sections is not stored. When none was found the old one
        // stays, even with replaceExisting.
        if (wantTempo && tempo > 0.0)
        {
            result.tempo = tempo;
            result.firstBeat = firstBeat;
        }
        if (wantKey && helper && helper->key.isNotEmpty())
            result.key = helper->key;

        if (wantSections && tempo > 0.0)
        {
            SongStructure::Settings structure;
            structure.tempo = tempo;
            structure.firstBeat = firstBeat;
            structure.firstBeatIsDownbeat = onDownbeat;
            structure.beatsPerBar = state.beatsPerBar;
            structure.transcriptWords = settings.transcriptWords;
            structure.system = helper ? &*helper : nullptr;
            const auto sections = SongStructure::analyse (audio, { 0, length }, structure, scaled);
            if (! scaled (1.0))
                return {};

            // The same sections again leave the regions (and their ids) as they are.
            std::vector<std::pair<juce::Range<juce::int64>, juce::String>> found;
            for (auto& s : sections)
                found.push_back ({ { s.start, s.end }, s.name });
            if (! (again && found == sectionsOf (state.markers)))
            {
                // The loop walks the regions of state while removing from result, so a removal
                // cannot upset the iteration. Regions that are not sections stay, and if no
                // sections were found the old ones still go.
                if (again)
                    for (auto& region : state.markers.regions)
                        if (SongStructure::kindOf (region.name) != SongStructure::none)
                            result.markers.removeRegion (region.id);
                for (auto& s : sections)
                    result.markers.addRegion ({ s.start, s.end }, s.name);
            }
        }

        if (wantChords)
        {
            juce::String error;
            const auto chords = ChordRecognizer::recognise (audio, { 0, length }, [&] (double r)
                                                            { return ! progress || progress (0.6 + 0.4 * r); }, error);
            if (chords)
            {
                lanesChanged = replaceLane (result.annotations, Kind::chords, "Chords", *chords) || lanesChanged;
            }
            else if (error.isEmpty())
            {
                // No chords and no error text is taken as a cancel, which gives up the tempo, key
                // and sections found so far. After a failure with a text those are kept.
                return {};
            }
            else if (settings.error != nullptr)
            {
                *settings.error = error;
            }
        }

        if (wantKeyLane && helper && ! helper->keys.empty())
        {
            std::vector<Annotation> items;
            const auto& keys = helper->keys;
            for (size_t i = 0; i < keys.size(); ++i)
            {
                // Each key lasts until the next one starts, and the last until the end. With a
                // length of 1000 and keys at -5, 400 and 400, the first covers 0 to 400, the
                // second is empty and dropped, and the third covers 400 to 1000.
                const auto start = juce::jlimit<juce::int64> (0, length, keys[i].position);
                const auto end = i + 1 < keys.size() ? juce::jlimit<juce::int64> (start, length, keys[i + 1].position) : length;
                if (start < end)
                    items.push_back ({ { start, end }, keys[i].name, 1.0f });
            }
            // The call stands before the || because a chord lane that has already changed would
            // otherwise keep it from running.
            lanesChanged = replaceLane (result.annotations, Kind::keys, "Keys", std::move (items)) || lanesChanged;
        }

        if (result.tempo == state.tempo && result.firstBeat == state.firstBeat && result.key == state.key
            && result.markers == state.markers && ! lanesChanged)
            return {};
        return result;
    }
}
