/*
 * Lowers a document's main audio while a voiceover speaks. Speech is found as whatever lies
 * between the silences of a guide recording, and those ranges become a volume envelope in dB with
 * an attack and a release slope. Applying it either adds the voiceover as a new track and merges
 * the envelope into the volume automation, or mixes both into new audio that replaces the affected
 * stretch. The document changes in one last step, so a failure or cancel before it leaves the
 * document as it was. Empty results can also mean a cancel, so callers watch the progress callback
 * themselves.
 */
#include "processing/VoiceoverDucking.h"

#include "document/Document.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "document/Progress.h"
#include "document/ScratchSpace.h"
#include "document/SourceKey.h"
#include "document/WorkspaceWriter.h"
#include "processing/repair/StripSilence.h"
#include "processing/ChannelConversion.h"

#include <cmath>
#include <limits>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // The gain that volume automation plays for a value in dB.
        float volumeGain (float db)
        {
            // Values at or below the silent limit become exactly zero instead of a tiny gain.
            // Elsewhere -20 dB gives 0.1 and 0 dB gives 1.
            return db <= silentVolume ? 0.0f : std::pow (10.0f, db / 20.0f);
        }

        // Finds the largest absolute sample over all channels, reading block by block so that long
        // audio needn't fit in memory. Empty audio gives zero.
        float peakOf (const EditList& audio)
        {
            constexpr int blockSize = 65536;
            juce::AudioBuffer<float> block (std::max (1, audio.getNumChannels()), blockSize);
            float peak = 0.0f;

            for (int64 p = 0; p < audio.getLength(); p += blockSize)
            {
                const int n = (int) std::min<int64> (blockSize, audio.getLength() - p);
                audio.read (block, 0, p, n);
                for (int c = 0; c < audio.getNumChannels(); ++c)
                    peak = std::max (peak, block.getMagnitude (c, 0, n));
            }

            return peak;
        }
    }

    //==============================================================================
    VoiceoverDucking::Settings VoiceoverDucking::settingsFrom (const juce::NamedValueSet& parameters)
    {
        Settings s;
        const auto read = [&] (const char* key, auto& field)
        {
            // A key that is absent leaves the default in place. The value is read as text up to
            // the first space, so "-12 dB" gives -12.
            if (const auto* value = parameters.getVarPointer (key))
                field = (std::remove_reference_t<decltype (field)>) value->toString().trim()
                            .upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        };

        read ("depth", s.depth);
        read ("attack", s.attack);
        read ("release", s.release);
        read ("preroll", s.preroll);
        read ("postroll", s.postroll);
        read ("gap", s.gap);
        // Being present is enough to switch this on; the value stored under the key isn't looked
        // at.
        s.mixed = parameters.contains ("mixed");
        return s;
    }

    // Returns the speech ranges in guide frames, in ascending order. An empty result means an
    // empty guide, pure silence or a cancel.
    std::vector<VoiceoverDucking::Range> VoiceoverDucking::findSpeech (const EditList& guide, double gapSeconds,
                                                                       const ProgressCallback& progress)
    {
        if (guide.isEmpty())
            return {};

        const float peak = peakOf (guide);
        // Digital silence has no speech, and it must leave here because the logarithm below needs
        // a positive peak.
        if (peak <= 0.0f)
            return {};

        StripSilence::Settings silence;
        // The threshold follows the recording's own loudness, 30 dB under its peak but never under
        // -70 dB. A peak of 0.5 is about -6 dB and gives -36 dB; a peak of 0.001 is -60 dB and
        // would give -90, so -70 is used.
        silence.threshold = std::max (std::max (20.0f * std::log10 (peak), -100.0f) - 30.0f, -70.0f);
        // Pauses shorter than the gap don't count as silence, so the ducking holds through them.
        silence.shortestMs = gapSeconds * 1000.0;
        silence.keepMs = 0.0;

        // The silence finder answers a cancel with no silences, which would read as all speech.
        bool cancelled = false;
        const auto watched = [&] (double fraction)
        {
            cancelled = ! reportProgress (progress, fraction);
            return ! cancelled;
        };

        const auto silences = StripSilence::find (guide, { 0, guide.getLength() }, silence, watched);
        if (cancelled)
            return {};

        std::vector<Range> speech;
        int64 cursor = 0;

        // Collects the complement of the silences, which must come in order. With silences 0..100
        // and 500..800 in 1000 frames, the speech is 100..500 and, from the check after the loop,
        // 800..1000.
        for (const auto& s : silences)
        {
            if (cursor < s.getStart())
                speech.push_back ({ cursor, s.getStart() });
            cursor = s.getEnd();
        }

        if (cursor < guide.getLength())
            speech.push_back ({ cursor, guide.getLength() });

        return speech;
    }

    // Builds four points for each stretch of speech: 0 dB, down to the depth, held there, and back
    // to 0 dB. The offset moves guide positions to document positions, and the speech must be
    // sorted by start.
    Envelope VoiceoverDucking::makeEnvelope (const std::vector<Range>& speech, int64 offset, const Settings& settings,
                                             double sampleRate, int64 length)
    {
        const auto samples = [sampleRate] (double seconds) { return (int64) std::llround (sampleRate * seconds); };
        std::vector<Range> merged;

        for (const auto& s : speech)
        {
            // At 48000 with a preroll of 0.1 s and an attack of 0.2 s, speech from frame 48000
            // starts the slope at 33600. With a postroll of 0.3 s and a release of 0.5 s, speech
            // ending at 96000 ends it at 134400.
            const int64 low = offset + s.getStart() - samples (settings.preroll + settings.attack);
            const int64 high = std::max (low, offset + s.getEnd() + samples (settings.postroll + settings.release));

            // Ranges that touch or overlap once widened become one, so the volume stays down
            // between them instead of starting to rise and dropping again.
            if (! merged.empty() && low <= merged.back().getEnd())
                merged.back() = { std::min (merged.back().getStart(), low), std::max (merged.back().getEnd(), high) };
            else
                merged.push_back ({ low, high });
        }

        std::vector<Breakpoint> points;
        // Slopes are worked out on the real positions and clamped only when stored, so speech near
        // an end of the audio yields no point outside it.
        const auto clamp = [length] (int64 p) { return juce::jlimit<int64> (0, std::max<int64> (0, length), p); };

        for (const auto& r : merged)
        {
            // Continuing the example, the depth is reached at 33600 + 9600 = 43200 and held until
            // 134400 - 24000 = 110400. The limits keep the points in order even if the slopes are
            // longer than the range.
            const int64 p1 = std::max (r.getStart(), r.getStart() + samples (settings.attack));
            const int64 p2 = std::max (p1, r.getEnd() - samples (settings.release));
            points.push_back ({ clamp (r.getStart()), 0.0f });
            points.push_back ({ clamp (p1), settings.depth });
            points.push_back ({ clamp (p2), settings.depth });
            points.push_back ({ clamp (r.getEnd()), 0.0f });
        }

        return Envelope (std::move (points));
    }

    // Layers one envelope over another. Adding dB values multiplies the gains, so -3 dB of
    // existing automation under a -12 dB duck gives -15 dB.
    Envelope VoiceoverDucking::combine (const Envelope& a, const Envelope& b)
    {
        // An empty envelope changes nothing, so the other one is passed on with its points
        // untouched.
        if (a.isEmpty())
            return b;
        if (b.isEmpty())
            return a;

        std::vector<int64> positions;
        for (const auto* e : { &a, &b })
            for (const auto& p : e->points)
                positions.push_back (p.position);

        // Both envelopes are evaluated at every breakpoint of either, so no corner is lost.
        // Sorting has to come first, since unique removes only neighbouring duplicates.
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());

        std::vector<Breakpoint> points;
        // The sum is held at the silent limit, so two deep cuts can't go below the lowest volume.
        for (const auto p : positions)
            points.push_back ({ p, std::max (a.getValueAt (p) + b.getValueAt (p), silentVolume) });

        return Envelope (std::move (points));
    }

    // Resolves a source number to audio: the main audio, a track, or a single channel of the main
    // audio. Only the channel case does any rendering, which is why it needs the scratch space and
    // can fail or be cancelled.
    std::optional<EditList> VoiceoverDucking::getGuideAudio (const DocumentState& state, int sourceId, ScratchSpace& scratch,
                                                             const ProgressCallback& progress)
    {
        if (sourceId == SourceKey::mainAudio)
            return state.audio;

        if (! SourceKey::isChannel (sourceId))
        {
            if (const auto* track = state.findTrack (sourceId))
                return track->audio;
            return {};
        }

        const int channel = SourceKey::channelOf (sourceId);
        // The channel may no longer exist if the document now has fewer channels than the source
        // number refers to.
        if (channel >= state.audio.getNumChannels())
            return {};

        return extractChannels (state.audio, { 0, state.audio.getLength() }, { channel }, scratch, progress);
    }

    Envelope VoiceoverDucking::duckUnder (const EditList& guide, const Settings& settings,
                                          const ProgressCallback& progress)
    {
        // The offset is zero because the guide is taken to start where the document does, so its
        // positions are used unchanged.
        return makeEnvelope (findSpeech (guide, settings.gap, progress), 0, settings,
                             guide.getSampleRate(), guide.getLength());
    }

    std::optional<Envelope> VoiceoverDucking::duckUnderSource (const DocumentState& state, int sourceId, const Settings& settings,
                                                               ScratchSpace& scratch, const ProgressCallback& progress)
    {
        // duckUnder answers a stop with no speech, which must not read as "nothing to duck under".
        bool stopped = false;
        const auto watched = [&] (double fraction)
        {
            // Once set, the flag stays set and the progress callback isn't asked again, so a
            // cancel during the guide extraction also holds for the later stage.
            stopped = stopped || ! reportProgress (progress, fraction);
            return ! stopped;
        };
        const auto guide = getGuideAudio (state, sourceId, scratch, progressSlice (watched, 0.0, 0.3));
        if (! guide || stopped)
            return {};
        auto envelope = duckUnder (*guide, settings, progressSlice (watched, 0.3, 0.7));
        if (stopped)
            return {};
        // An envelope without points is still a valid answer here: the guide was searched and has
        // no speech. A missing guide or a cancel gives no envelope at all.
        return envelope;
    }

    //==============================================================================
    bool VoiceoverDucking::apply (Document& document, const EditList& voiceoverIn, int64 insertAt, const Settings& settings,
                                  ScratchSpace& scratch, const juce::String& undoName,
                                  const ProgressCallback& progress, juce::String& error)
    {
        // Starts empty so that returning false with no text can mean a cancel; the real failures
        // below fill it in.
        error.clear();
        const auto state = document.getState();
        const auto& main = state->audio;
        const double rate = main.getSampleRate();
        const int64 length = main.getLength();

        if (voiceoverIn.isEmpty())
        {
            error = tr ("Copy the voiceover first: Voiceover Ducking puts what's on the clipboard in, and turns the audio down under it.");
            return false;
        }

        const double otherRate = voiceoverIn.getSampleRate();
        // The rates may differ only by floating-point rounding, about 1e-11 at 48000. Voiceover
        // frames are placed one for one on document frames, so any larger difference would change
        // its speed and pitch.
        if (std::abs (otherRate - rate) > std::numeric_limits<double>::epsilon() * std::max (std::abs (otherRate), std::abs (rate)))
        {
            error = tr ("The voiceover's sample rate isn't the document's: convert one of them first.");
            return false;
        }

        if (length <= 0 || insertAt < 0 || insertAt >= length)
        {
            error = tr ("Put the insertion point where the voiceover should start.");
            return false;
        }

        // The voiceover is cut at the end of the document instead of lengthening it. Inserting
        // 48000 frames at 90000 of 100000 keeps the first 10000.
        auto voiceover = voiceoverIn.extract ({ 0, std::min (voiceoverIn.getLength(), length - insertAt) });

        if (voiceover.getNumChannels() != main.getNumChannels())
        {
            auto converted = convertChannels (voiceover, main.getNumChannels(), scratch, {}, {});
            if (! converted)
            {
                error = tr ("Varn couldn't convert the voiceover's channels. The scratch disk may be full.");
                return false;
            }
            voiceover = std::move (*converted);
        }

        bool cancelled = false;
        const auto firstHalf = progressSlice (progress, 0.0, 0.5);
        const auto speech = findSpeech (voiceover, settings.gap, [&] (double f)
        {
            // An empty progress callback can't cancel, so it is tested before the call. The flag
            // is needed because an empty speech list alone could also mean a silent voiceover.
            cancelled = firstHalf && ! firstHalf (f);
            return ! cancelled;
        });

        if (cancelled)
            return false;

        // From here on the positions are document frames, limited to the document's length.
        const auto envelope = makeEnvelope (speech, insertAt, settings, rate, length);
        const int64 voiceoverEnd = insertAt + voiceover.getLength();

        if (! settings.mixed)
        {
            // The edit is made on a copy and handed over whole, so track and automation arrive as
            // a single undo step. The samples of the main audio aren't touched.
            DocumentState edited (*state);
            Track track;
            track.id = edited.nextTrackId++;
            track.name = "Voiceover";
            // The track spans the whole document, with silence around the voiceover, so its frames
            // line up with those of the main audio.
            track.audio = EditList::silence (main.getNumChannels(), rate, length).replace ({ insertAt, voiceoverEnd }, voiceover);
            edited.tracks.push_back (std::move (track));

            auto& volume = edited.automation.bySource[0].volume;
            // Automation already drawn by the user is kept, and the ducking is added to it.
            volume = combine (volume, envelope);

            document.perform (undoName, std::move (edited), document.getSelection());
            return true;
        }

        // The stretch to rewrite covers the voiceover and any slope that starts before it or ends
        // after it. The envelope's points are clamped to the document, so both ends stay inside
        // it.
        int64 from = insertAt, to = voiceoverEnd;
        if (! envelope.isEmpty())
        {
            from = std::min (from, envelope.points.front().position);
            to = std::max (to, envelope.points.back().position);
        }

        auto writer = scratch.createWriter (main.getNumChannels(), rate);
        if (writer == nullptr || ! writer->isOpen())
        {
            error = tr ("Varn couldn't write to the scratch disk.");
            return false;
        }

        constexpr int blockSize = 8192;
        const int channels = main.getNumChannels();
        juce::AudioBuffer<float> mainBlock (channels, blockSize), voiceBlock (channels, blockSize);
        std::vector<float> gains ((size_t) blockSize);
        const int64 total = to - from;

        for (int64 p = from; p < to; p += blockSize)
        {
            const int n = (int) std::min<int64> (blockSize, to - p);
            main.read (mainBlock, 0, p, n);
            voiceBlock.clear();

            // Part of a block may lie outside the voiceover, where the cleared buffer leaves
            // silence. If a block starts at 1000 and the voiceover at 1500, its first frame lands
            // at index 500.
            const int64 vFrom = std::max (p, insertAt), vTo = std::min (p + n, voiceoverEnd);
            if (vFrom < vTo)
                voiceover.read (voiceBlock, (int) (vFrom - p), vFrom - insertAt, (int) (vTo - vFrom));

            // The buffer first holds dB, where 0 means unchanged volume, and is converted to
            // linear gain in place after the envelope has been rendered into it.
            std::fill (gains.begin(), gains.begin() + n, 0.0f);
            envelope.render (p, n, gains.data());
            for (int i = 0; i < n; ++i)
                gains[(size_t) i] = volumeGain (gains[(size_t) i]);

            for (int c = 0; c < channels; ++c)
            {
                float* m = mainBlock.getWritePointer (c);
                const float* v = voiceBlock.getReadPointer (c);
                // Only the main audio is turned down; the voiceover is added at full level. The
                // sum is not limited here.
                for (int i = 0; i < n; ++i)
                    m[i] = v[i] + gains[(size_t) i] * m[i];
            }

            if (! writer->write (mainBlock, 0, n))
            {
                error = tr ("Varn couldn't write to the scratch disk. It may be full.");
                return false;
            }

            // Speech detection took the first half of the progress, so this runs from 0.5 to 1:
            // when the last block is done, p + n - from equals total. A cancel here drops the mix
            // before the document is changed.
            if (! reportProgress (progress, 0.5 + (double) (p + n - from) / (2.0 * (double) total)))
            {
                error.clear();
                return false;
            }
        }

        const auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't write to the scratch disk.");
            return false;
        }

        // The new audio has exactly as many frames as the stretch it replaces, so nothing after it
        // moves.
        document.patchAudio ({ AudioPatch { { from, to }, EditList::fromWorkspace (workspace) } }, undoName);
        return true;
    }
}
