/*
 * Smooths edit seams in two ways: by rendering short crossfades into scratch workspaces, and by
 * writing fades into the volume envelopes of two linked tracks. blendReplacement and blendedErase
 * work out how much room a seam has, let renderCrossfade mix those frames and put the result into
 * an edit list of unchanged length. An empty optional means that scratch writing failed and is
 * passed straight up, while a seam without room gives the unblended audio. applyCrossfades renders
 * nothing; it compares the blocks of both tracks and hands the overlaps to writeFades.
 */
#include "document/Blend.h"

#include "document/DocumentState.h"
#include "document/ScratchSpace.h"
#include "document/SourceKey.h"
#include "document/TrackBlocks.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        constexpr int chunkFrames = 65536;

        // The end is limited first and then bounds the start, so the result never runs backwards:
        // with a length of 100, 80 to 150 becomes 80 to 100, and 120 to 150 becomes the empty
        // range at 100.
        Range clampedTo (Range range, int64 length)
        {
            const auto end = juce::jlimit ((int64) 0, juce::jmax ((int64) 0, length), range.getEnd());
            const auto start = juce::jlimit ((int64) 0, end, range.getStart());
            return { start, end };
        }

        //==============================================================================
        struct Fade
        {
            int64 start = 0, end = 0;
            bool fadeIn = false;
        };

        // Turns a position from 0 to 1 into decibels. Halfway, a linear fade has a gain of 0.5,
        // about -6 dB, and the sine and cosine shape has 0.707, about -3 dB.
        float fadeLevel (double x, bool fadeIn, bool linear)
        {
            constexpr double halfPi = 1.5707963267948966;
            const double gain = linear ? (fadeIn ? x : 1.0 - x)
                                       : (fadeIn ? std::sin (x * halfPi) : std::cos (x * halfPi));

            // The logarithm of zero is minus infinity, which must not get into an envelope.
            if (gain <= 0.0)
                return silentVolume;

            return juce::jmax (silentVolume, 20.0f * std::log10 ((float) gain));
        }

        // Adds ten points: eight steps of the curve and a jump made of two points on one frame. A
        // fade in from 1000 to 1800 drops from 0 dB to silence at 1000, then rises through 1100,
        // 1200 and so on to 1800. A fade out mirrors this and jumps back to 0 dB at its end, so
        // what follows on the track is not left silent.
        void addFadePoints (std::vector<Breakpoint>& points, const Fade& fade, bool linear)
        {
            const auto at = [&fade] (int i)
            {
                return (int64) std::round ((double) fade.start + (i / 8.0) * (double) (fade.end - fade.start));
            };

            if (fade.fadeIn)
            {
                points.push_back ({ fade.start, 0.0f });
                points.push_back ({ fade.start, silentVolume });

                for (int i = 1; i <= 8; ++i)
                    points.push_back ({ at (i), fadeLevel (i / 8.0, true, linear) });
            }
            else
            {
                for (int i = 0; i < 8; ++i)
                    points.push_back ({ at (i), fadeLevel (i / 8.0, false, linear) });

                points.push_back ({ fade.end, silentVolume });
                points.push_back ({ fade.end, 0.0f });
            }
        }

        // Replaces the whole volume envelope of the track, so fades from an earlier arrangement go
        // even when the new list is empty. Pan and insert envelopes stay.
        void writeFades (DocumentState& state, int trackId, const std::vector<Fade>& fades)
        {
            std::vector<Breakpoint> points;
            points.reserve (fades.size() * 10);

            for (auto& fade : fades)
                addFadePoints (points, fade, state.linearCrossfades);

            auto& automation = state.automation.bySource[trackId];
            automation.volume = Envelope (std::move (points));

            // The lookup above creates the entry if it was missing. Left behind empty, it would
            // make two otherwise equal automation sets compare as different.
            if (automation.isEmpty())
                state.automation.bySource.erase (trackId);
        }
    }

    //==============================================================================
    juce::int64 BlendSettings::getLengthInFrames (double sampleRate) const
    {
        // For example, 100 ms at 48000 frames a second is 4800 frames.
        const double frames = lengthMs * 0.001 * sampleRate;

        if (! enabled || ! std::isfinite (frames) || frames <= 0.0)
            return 0;

        // Far beyond any audio, and well inside what an int64 holds.
        return (int64) std::round (juce::jmin (frames, 1.0e15));
    }

    //==============================================================================
    std::optional<EditList> Blend::renderCrossfade (const EditList& from, int64 fromStart,
                                                    const EditList& to, int64 toStart,
                                                    int64 length, BlendSettings::Shape shape,
                                                    ScratchSpace& scratch)
    {
        const int numChannels = from.getNumChannels();

        if (length <= 0)
            return EditList (numChannels, from.getSampleRate());

        auto writer = scratch.createWriter (numChannels, from.getSampleRate());

        if (writer == nullptr)
            return {};

        // Memory stays bounded however long the crossfade is: 100000 frames are done as one chunk
        // of 65536 and one of 34464.
        const int bufferFrames = (int) juce::jmin ((int64) chunkFrames, length);
        juce::AudioBuffer<float> fromBuffer (numChannels, bufferFrames), toBuffer (numChannels, bufferFrames);
        const bool equalPower = shape == BlendSettings::Shape::equalPower;

        for (int64 offset = 0; offset < length; offset += chunkFrames)
        {
            const int frames = (int) juce::jmin ((int64) chunkFrames, length - offset);
            from.read (fromBuffer, 0, fromStart + offset, frames);
            to.read (toBuffer, 0, toStart + offset, frames);

            for (int i = 0; i < frames; ++i)
            {
                // t counts from the start of the whole crossfade, not of the chunk, so the gains
                // run on smoothly across chunks. It starts at 0 and stops one step short of 1:
                // four frames get 0, 0.25, 0.5 and 0.75, and the frame after the crossfade is the
                // first with only the new audio.
                const double t = (double) (offset + i) / (double) length;
                // With equal power the squares of both gains add up to 1: at t = 0.25 they are 0.5
                // and about 0.866. Linear gains themselves add up to 1.
                const double toGain = equalPower ? std::sqrt (t) : t;
                const double fromGain = equalPower ? std::sqrt (1.0 - t) : 1.0 - t;

                for (int c = 0; c < numChannels; ++c)
                    fromBuffer.setSample (c, i, (float) (fromBuffer.getSample (c, i) * fromGain
                                                           + toBuffer.getSample (c, i) * toGain));
            }

            if (! writer->write (fromBuffer, 0, frames))
                return {};
        }

        auto workspace = writer->finish();

        if (workspace == nullptr)
            return {};

        return EditList::fromWorkspace (std::move (workspace));
    }

    std::optional<EditList> Blend::blendReplacement (const EditList& audio, juce::Range<int64> range,
                                                     const EditList& replacement,
                                                     const BlendSettings& settings, ScratchSpace& scratch)
    {
        const auto length = audio.getLength();
        range = clampedTo (range, length);

        // Both crossfades read only the audio being replaced: one longer than the range would
        // copy the audio beside it into the result, to be heard again where it still stands.
        const auto c = juce::jmin (settings.getLengthInFrames (audio.getSampleRate()), replacement.getLength() / 2,
                                   range.getLength());

        if (c < 1 || audio.getNumChannels() != replacement.getNumChannels())
            return replacement;

        auto result = replacement;

        // Nothing precedes frame 0, so there is no seam to join there: blending it would leave
        // the file's first frames unprocessed (a whole-file gain or normalize would miss them).
        if (range.getStart() > 0)
        {
            // The result starts on the very frame that would have followed the audio before the
            // range. For a range from 10000 to 20000 and c = 480, audio frames 10000 to 10480 fade
            // into the replacement's first 480.
            auto head = renderCrossfade (audio, range.getStart(), replacement, 0, c, settings.shape, scratch);

            if (! head)
                return {};

            result = result.replace ({ 0, c }, *head);
        }

        if (range.getEnd() < length)
        {
            const auto n = replacement.getLength();
            // The mirror image of the head: the audio's last c frames inside the range fade in, so
            // the next frame heard, at the range end, follows on from them.
            auto tail = renderCrossfade (replacement, n - c, audio, range.getEnd() - c, c, settings.shape, scratch);

            if (! tail)
                return {};

            result = result.replace ({ n - c, n }, *tail);
        }

        return result;
    }

    std::optional<EditList> Blend::blendedErase (const EditList& audio, juce::Range<int64> range,
                                                 const BlendSettings& settings, ScratchSpace& scratch)
    {
        const auto length = audio.getLength();
        range = clampedTo (range, length);
        auto erased = audio.erase (range);

        if (! settings.enabled)
            return erased;

        // The tails are erased frames: with a half longer than the erase, the kept audio on
        // each side would be mixed with itself shifted by the erase, a comb filter.
        const auto h = juce::jmin (settings.getLengthInFrames (audio.getSampleRate()) / 2, range.getLength());
        const auto start = range.getStart(), end = range.getEnd();

        // The crossfade needs h kept frames on both sides. Near the start or end of the audio it
        // is left out, not shortened.
        if (h < 1 || range.isEmpty() || start < h || end + h > length)
            return erased;

        // Erasing 1000 to 1300 with h = 300 fades from frames 700 to 1300 into frames 1000 to
        // 1600. The 600 mixed frames take the place of 700 to 1300 in the erased list, whose frame
        // 1300 is the old 1600, so both ends join and the length stays.
        auto fade = renderCrossfade (audio, start - h, audio, end - h, 2 * h, settings.shape, scratch);

        if (! fade)
            return {};

        return erased.replace ({ start - h, start + h }, *fade);
    }

    //==============================================================================
    void applyCrossfades (DocumentState& state)
    {
        if (! state.crossfadeLink.has_value())
            return;

        const auto [firstId, secondId] = *state.crossfadeLink;
        const auto* first = state.findTrack (firstId);
        const auto* second = state.findTrack (secondId);

        if (first == nullptr || second == nullptr || firstId == secondId)
        {
            state.crossfadeLink.reset();
            return;
        }

        std::vector<Fade> firstFades, secondFades;
        const auto blocksA = getBlocks (*first);
        const auto blocksB = getBlocks (*second);

        for (auto& a : blocksA)
        {
            const auto ra = a.getVisibleRange();

            for (auto& b : blocksB)
            {
                const auto rb = b.getVisibleRange();
                const auto overlap = ra.getIntersectionWith (rb);

                if (overlap.isEmpty())
                    continue;

                const Fade out { overlap.getStart(), overlap.getEnd(), false };
                const Fade in { overlap.getStart(), overlap.getEnd(), true };

                // Only a partial overlap has an earlier and a later block. With blocks from 0 to
                // 1000 and from 800 to 2000, the first fades out and the second fades in over 800
                // to 1000. Blocks that start or end together, or lie one inside the other, get no
                // fade.
                if (ra.getStart() < rb.getStart() && ra.getEnd() < rb.getEnd())
                {
                    firstFades.push_back (out);
                    secondFades.push_back (in);
                }
                else if (rb.getStart() < ra.getStart() && rb.getEnd() < ra.getEnd())
                {
                    secondFades.push_back (out);
                    firstFades.push_back (in);
                }
            }
        }

        // Both tracks are written even without any overlap, which removes the fades of blocks that
        // have since been moved apart.
        writeFades (state, firstId, firstFades);
        writeFades (state, secondId, secondFades);
    }
}
