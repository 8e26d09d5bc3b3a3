/*
 * Measures the peak and RMS of a range, mixes a clipboard into audio, and crossfades the ends of a
 * loop. The two editing tools leave their input alone: they check their arguments, write the new
 * audio block by block to scratch space and return patches that pair a range with its replacement.
 * Applying the patches is left to the caller. Failures come back as an empty result, with a
 * message from the editing tools.
 */
#include "processing/AudioTools.h"

#include "document/ApproximateEquality.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "processing/ChannelConversion.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Long ranges are worked through in pieces of this many frames, so memory use doesn't grow
        // with their length.
        constexpr int blockFrames = 65536;
        using int64 = juce::int64;

        // The target's L frames blended with the source's, written as new scratch audio.
        std::optional<EditList> blend (const EditList& audio, int64 target, int64 source, int64 length,
                                       bool sourceFadesIn, bool equalPower, ScratchSpace& scratch)
        {
            const int channels = audio.getNumChannels();
            auto writer = scratch.createWriter (channels, audio.getSampleRate());
            if (writer == nullptr)
                return std::nullopt;

            // A crossfade shorter than a block gets buffers of just its own length; later blocks
            // are never longer than the first.
            juce::AudioBuffer<float> t (channels, (int) std::min<int64> (blockFrames, length));
            juce::AudioBuffer<float> x (channels, t.getNumSamples());

            for (int64 offset = 0; offset < length; offset += blockFrames)
            {
                const int n = (int) std::min<int64> (blockFrames, length - offset);
                // Both buffers are reused, so they are cleared to keep samples of the previous
                // block out of this one.
                t.clear();
                x.clear();
                audio.read (t, 0, target + offset, n);
                audio.read (x, 0, source + offset, n);

                for (int i = 0; i < n; ++i)
                {
                    // The half frame puts each gain at the middle of its frame, which makes the
                    // ramp symmetrical: a length of 4 gives 0.125, 0.375, 0.625 and 0.875. Adding
                    // offset carries the ramp on across blocks.
                    const float h = ((float) (offset + i) + 0.5f) / (float) length;
                    const float g = sourceFadesIn ? h : 1.0f - h;
                    const float halfPi = juce::MathConstants<float>::halfPi;
                    // The squares of the sine and cosine gains add up to 1, which holds the power
                    // steady for unrelated sounds; halfway both are about 0.707. The straight
                    // gains add up to 1 themselves and are both 0.5 there, which suits similar
                    // sounds.
                    const float sourceGain = equalPower ? std::sin (g * halfPi) : g;
                    const float targetGain = equalPower ? std::cos (g * halfPi) : 1.0f - g;

                    for (int c = 0; c < channels; ++c)
                        t.getWritePointer (c)[i] = t.getSample (c, i) * targetGain + x.getSample (c, i) * sourceGain;
                }

                if (! writer->write (t, 0, n))
                    return std::nullopt;
            }

            // The audio can be used only after finish has succeeded, so a failure here counts like
            // a failed write.
            auto workspace = writer->finish();
            if (workspace == nullptr)
                return std::nullopt;

            return EditList::fromWorkspace (workspace);
        }
    }

    std::optional<AudioTools::PeakInfo> AudioTools::findPeak (const EditList& audio, juce::Range<int64> range,
                                                              const ProgressCallback& progress)
    {
        // The range is cut to the audio that exists. One that lies wholly outside ends up empty
        // and gives no result.
        const int64 start = std::max<int64> (0, range.getStart());
        const int64 end = std::min (std::max<int64> (0, audio.getLength()), range.getEnd());

        if (start >= end)
            return std::nullopt;

        const int channels = audio.getNumChannels();
        PeakInfo info;
        info.samplePosition = start;
        // Starting below any magnitude lets the first sample win even when it is zero, so silence
        // reports the first frame of the range on channel 0.
        float best = -1.0f;
        double sum = 0.0;
        juce::AudioBuffer<float> block (std::max (channels, 1), (int) std::min<int64> (blockFrames, end - start));

        for (int64 p = start; p < end; p += blockFrames)
        {
            const int n = (int) std::min<int64> (blockFrames, end - p);
            block.clear();
            audio.read (block, 0, p, n);

            for (int c = 0; c < channels; ++c)
            {
                const float* x = block.getReadPointer (c);

                for (int i = 0; i < n; ++i)
                {
                    // The squares are summed in double precision, because a float total would lose
                    // small samples in a long range.
                    sum += (double) x[i] * x[i];
                    const float magnitude = std::abs (x[i]);

                    // Channels are scanned one after another within a block, so a later channel
                    // can hold an equal peak at an earlier frame. If channel 0 peaks at frame 500
                    // and channel 1 equally at frame 200, frame 200 wins. At the same frame the
                    // lower channel stays.
                    if (magnitude > best || (magnitude == best && p + i < info.samplePosition))
                    {
                        best = magnitude;
                        info.samplePosition = p + i;
                        info.channel = c;
                        info.sampleValue = x[i];
                    }
                }
            }

            // Progress counts the block just finished, so the last report is 1. A cancel discards
            // the partial result, which would describe only part of the range.
            if (! reportProgress (progress, (double) (p + n - start) / (double) (end - start)))
                return std::nullopt;
        }

        // The mean is taken over the samples of all channels together. A constant 0.5 gives 0.25,
        // or about -6 dB. Silence is given -144 because the logarithm of zero has no finite value.
        const double meanSquare = sum / ((double) std::max (channels, 1) * (double) (end - start));
        info.rmsDecibels = meanSquare <= 1.0e-15 ? -144.0f : (float) (10.0 * std::log10 (meanSquare));
        return info;
    }

    std::optional<AudioPatch> AudioTools::mix (const EditList& audio, int64 position, const EditList& clipboard,
                                               float level, ScratchSpace& scratch, juce::String& error)
    {
        if (clipboard.isEmpty())
        {
            error = tr ("Mix mixes the clipboard into the audio. Copy some audio first.");
            return std::nullopt;
        }

        // Frames are mixed one to one without resampling, so a clipboard at another rate would
        // play at the wrong speed and pitch.
        if (! approximatelyEqual (clipboard.getSampleRate(), audio.getSampleRate()))
        {
            error = tr ("The clipboard's audio is at a different sample rate ({0} kHz) from this document's, so it can't be mixed in.",
                        juce::String (clipboard.getSampleRate() / 1000.0, 1));
            return std::nullopt;
        }

        const int64 start = std::max<int64> (0, position);
        int64 clipboardEnd = 0;
        // If the sum overflows, the end falls back to position. The range is then empty and the
        // check below refuses it.
        if (__builtin_add_overflow (position, clipboard.getLength(), &clipboardEnd))
            clipboardEnd = position;
        // With position -100 and a clipboard of 1000 frames, the mix covers frames 0 to 899,
        // provided the audio is that long.
        const int64 end = std::min (std::max<int64> (0, audio.getLength()), clipboardEnd);

        if (start >= end)
        {
            error = tr ("There's no audio here to mix the clipboard into.");
            return std::nullopt;
        }

        const int channels = audio.getNumChannels();
        EditList source = clipboard;

        // The block loop uses the same channel index for both inputs, so their channel counts must
        // agree before it starts. The conversion replaces a local copy and leaves the caller's
        // clipboard unchanged.
        if (source.getNumChannels() != channels)
        {
            auto converted = convertChannels (source, channels, scratch, {}, {});
            if (! converted)
            {
                error = tr ("Varn couldn't match the clipboard's channels to this document's.");
                return std::nullopt;
            }
            source = *converted;
        }

        auto writer = scratch.createWriter (channels, audio.getSampleRate());
        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return std::nullopt;
        }

        const int size = (int) std::min<int64> (blockFrames, end - start);
        juce::AudioBuffer<float> a (channels, size), b (channels, size);

        for (int64 off = 0; off < end - start; off += blockFrames)
        {
            const int n = (int) std::min<int64> (blockFrames, end - start - off);
            a.clear();
            b.clear();
            audio.read (a, 0, start + off, n);
            // The clipboard is read from its first frame even when position is negative.
            source.read (b, 0, off, n);

            for (int c = 0; c < channels; ++c)
            {
                // The audio is scaled before the clipboard is added; the other way round the
                // clipboard would be scaled as well. A level of 0.25 keeps 0.75 of the audio and
                // adds 0.25 of the clipboard.
                a.applyGain (c, 0, n, 1.0f - level);
                a.addFrom (c, 0, b, c, 0, n, level);
            }

            if (! writer->write (a, 0, n))
            {
                error = tr ("A disk error occurred while mixing. The scratch disk may be full.");
                return std::nullopt;
            }
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish writing the mix.");
            return std::nullopt;
        }

        // The frames written add up to end - start, so the patch is exactly as long as the range
        // it replaces.
        return AudioPatch { { start, end }, EditList::fromWorkspace (workspace) };
    }

    std::optional<std::vector<AudioPatch>> AudioTools::crossfadeLoop (const EditList& audio, juce::Range<int64> loop,
                                                                      const LoopCrossfade& settings, ScratchSpace& scratch,
                                                                      juce::String& error)
    {
        const int64 S = loop.getStart(), E = loop.getEnd();
        // The length is rounded to whole frames: 10 ms at 48000 Hz is 480. A setting that rounds
        // to zero is refused below, before blend would divide by it.
        const int64 L = std::llround (audio.getSampleRate() * settings.lengthMs / 1000.0);

        if (L <= 0)
        {
            error = tr ("The crossfade has no length.");
            return std::nullopt;
        }

        if (E - S < L)
        {
            error = tr ("Varn can't make a crossfade longer than the loop itself.");
            return std::nullopt;
        }

        // The blend reads the L frames before the loop, from S - L on. With S = 300 and L = 480
        // that would begin before the audio, and the message asks for 180 more.
        if (settings.endIntoStart && S < L)
        {
            error = tr ("There isn't enough audio before the loop's start for the crossfade: {0} more samples are needed.",
                        juce::String (L - S));
            return std::nullopt;
        }

        // The other blend reads from E to E + L, so that many frames must exist after the loop.
        if (settings.startFromEnd && audio.getLength() < E + L)
        {
            error = tr ("There isn't enough audio after the loop's end for the crossfade: {0} more samples are needed.",
                        juce::String (E + L - audio.getLength()));
            return std::nullopt;
        }

        if (! settings.endIntoStart && ! settings.startFromEnd)
        {
            error = tr ("Choose which end of the loop to crossfade.");
            return std::nullopt;
        }

        // Both patches are checked before any scratch audio is written.
        if (settings.endIntoStart && settings.startFromEnd && E - S < 2 * L)
        {
            error = tr ("The loop is too short for crossfades at both ends this long.");
            return std::nullopt;
        }

        std::vector<AudioPatch> patches;

        if (settings.endIntoStart)
        {
            // The loop's last L frames fade into the L frames before its start. Its final frame
            // then sounds like the one just before S, so the jump back to S carries on as the
            // recording did there.
            auto blended = blend (audio, E - L, S - L, L, true, settings.equalPower, scratch);
            if (! blended)
            {
                error = tr ("Varn couldn't write to the scratch disk.");
                return std::nullopt;
            }
            patches.push_back ({ { E - L, E }, *blended });
        }

        if (settings.startFromEnd)
        {
            // Here the loop's start begins as the audio following E and fades back to its own
            // sound by S + L, so playback runs past the end without a break. It reads the
            // unchanged audio, not the first patch.
            auto blended = blend (audio, S, E, L, false, settings.equalPower, scratch);
            if (! blended)
            {
                error = tr ("Varn couldn't write to the scratch disk.");
                return std::nullopt;
            }
            patches.push_back ({ { S, S + L }, *blended });
        }

        return patches;
    }
}
