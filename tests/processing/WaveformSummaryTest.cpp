/*
 * Checks the minimum and maximum per display column that a waveform view draws, for single edit
 * lists and for a mix of tracks. Random lists are compared with a slow reference that reads the
 * samples one by one, and hand-made signals cover silence, views past the end, overviews that are
 * only partly built, gains and clipping. Most cases run on both sides of 256 frames per column,
 * where the summary changes from reading samples to using the overview's blocks. Zoomed-out
 * results therefore depend on the helper having built that overview first.
 */
#include "document/DocumentState.h"
#include "document/SourceKey.h"
#include "processing/WaveformSummary.h"
#include "ProcessTestSupport.h"

#include <cmath>

namespace varn::test
{
    namespace
    {
        using Columns = WaveformSummary::Columns;
        using int64 = juce::int64;

        // Passing false leaves the overview unbuilt, so that a test can build just part of it.
        // Otherwise it is finished before the workspace is handed out, as zoomed-out columns need
        // it.
        std::shared_ptr<MemoryWorkspace> workspaceOf (juce::AudioBuffer<float> buffer, bool buildOverview = true)
        {
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 48000.0);
            if (buildOverview)
                workspace->buildPeaks ({});
            return workspace;
        }

        // The columns by definition, read sample by sample from the workspaces' buffers.
        // Zoomed in a column spans [ceil (start + i spc), ceil (start + (i + 1) spc)). Zoomed
        // out it spans [floor (start + i spc), floor (start + (i + 1) spc)), at least one
        // frame, and within each segment the part that whole overview blocks serve is rounded
        // out to block edges (never beyond the segment).
        Columns bruteForce (const EditList& audio, double start, double spc, int columns)
        {
            const int channels = audio.getNumChannels();
            // Columns start out invalid and become valid with the first merged sample, so those
            // that reach no audio stay invalid.
            Columns out ((size_t) channels, std::vector<WaveformSummary::Column> ((size_t) columns));
            const int64 first = std::max<int64> (0, (int64) std::floor (start));
            const int64 last = std::min (audio.getLength(), (int64) std::floor (start + columns * spc) + 1);
            constexpr int64 B = 256;

            for (int i = 0; i < columns; ++i)
            {
                // Exactly 256 frames per column already counts as zoomed out.
                const bool zoomedIn = spc < 256.0;
                // Below one frame per column some columns hold no frame. With start 0 and 0.7
                // frames per column, column 3 runs from ceil (2.1) = 3 to ceil (2.8) = 3 and stays
                // invalid.
                const int64 from = zoomedIn ? (int64) std::ceil (start + i * spc) : (int64) std::floor (start + i * spc);
                const int64 to = zoomedIn ? std::max (from, (int64) std::ceil (start + (i + 1) * spc))
                                          : std::max (from + 1, (int64) std::floor (start + (i + 1) * spc));

                for (int s = 0; s < audio.getNumSegments(); ++s)
                {
                    const auto& segment = audio.getSegments()[(size_t) s];
                    const int64 C = audio.getStarts()[(size_t) s], F = C + segment.length;
                    // Limits the column to this segment and to the view, in frames of the edit
                    // list. A column that crosses a cut collects its values from several segments.
                    const int64 cutFrom = std::max ({ from, C, first }), cutTo = std::min ({ to, F, last });
                    if (cutFrom >= cutTo)
                        continue;

                    // Takes positions in the workspace, not in the list. Silence merges zeros,
                    // which makes its columns valid and flat.
                    const auto take = [&] (int64 p0, int64 p1)
                    {
                        for (int64 p = p0; p < p1; ++p)
                            for (int c = 0; c < channels; ++c)
                            {
                                const float v = segment.isSilence() ? 0.0f
                                    : dynamic_cast<const MemoryWorkspace&> (*segment.workspace).getBuffer().getSample (c, (int) p);
                                out[(size_t) c][(size_t) i].merge (v, v);
                            }
                    };

                    // N and M bound the segment within its workspace; P and Pe bound the column's
                    // share of it.
                    const int64 N = segment.offset, M = N + segment.length;
                    const int64 P = N + cutFrom - C, Pe = N + cutTo - C;

                    // Rounding to blocks applies only to zoomed-out audio; silence has no
                    // workspace and therefore no blocks.
                    if (zoomedIn || segment.isSilence())
                    {
                        take (P, Pe);
                        continue;
                    }

                    // O and Q are the first and last block edges inside the segment. With offset
                    // 100 and length 1000 they are 256 and 1024, and a column covering 300 to 600
                    // is widened to 256 to 768. A segment without a whole block gets O = Q, so the
                    // first two calls cover it exactly.
                    const int64 O = std::min (M, (N + B - 1) / B * B), Q = std::max (O, M / B * B);
                    take (P, std::min (O, Pe));
                    take (std::max (P, Q), Pe);
                    if (std::max (P, O) < std::min (Q, Pe))
                        take (std::max (P, O) / B * B, (std::min (Q, Pe) + B - 1) / B * B);
                }
            }

            return out;
        }

        // Compares values exactly, without tolerance, and skips minimum and maximum where a column
        // is invalid. A failed ASSERT leaves only this helper, so the calling loop goes on to its
        // next case.
        void expectSame (const Columns& actual, const Columns& expected, const std::string& what)
        {
            ASSERT_EQ (actual.size(), expected.size()) << what;
            for (size_t c = 0; c < actual.size(); ++c)
            {
                ASSERT_EQ (actual[c].size(), expected[c].size()) << what;
                for (size_t i = 0; i < actual[c].size(); ++i)
                {
                    const auto& a = actual[c][i];
                    const auto& e = expected[c][i];
                    ASSERT_EQ (a.valid, e.valid) << what << " channel " << c << " column " << i;
                    if (e.valid)
                    {
                        ASSERT_EQ (a.min, e.min) << what << " channel " << c << " column " << i;
                        ASSERT_EQ (a.max, e.max) << what << " channel " << c << " column " << i;
                    }
                }
            }
        }

        // A list of pieces of two workspaces and silences, cut at random places.
        EditList randomList (juce::Random& random, int channels)
        {
            const auto a = workspaceOf (noise (channels, 9000, random.nextInt64()));
            const auto b = workspaceOf (noise (channels, 7000, random.nextInt64()));
            EditList list (channels, 48000.0);

            for (int piece = 0, count = 2 + random.nextInt (5); piece < count; ++piece)
            {
                // Kinds 0 and 1 take audio from a and b; kind 2 is silence.
                const int kind = random.nextInt (3);
                const auto& workspace = kind == 0 ? a : b;
                const int64 length = 1 + random.nextInt (kind == 2 ? 900 : 3000);
                // The bound stays positive, as nextInt requires: pieces have at most 3000 frames
                // and the shorter workspace has 7000.
                const int64 offset = random.nextInt ((int) (workspace->getLength() - length));
                list.append (Segment { kind == 2 ? nullptr : workspace, offset, length });
            }

            return list;
        }

        DocumentState stateWith (juce::AudioBuffer<float> main)
        {
            return DocumentState (EditList::fromWorkspace (workspaceOf (std::move (main))), {});
        }

        Track trackOf (int id, juce::AudioBuffer<float> audio)
        {
            Track track;
            track.id = id;
            track.name = "T" + juce::String (id);
            track.audio = EditList::fromWorkspace (workspaceOf (std::move (audio)));
            return track;
        }

        juce::AudioBuffer<float> constant (int channels, int frames, float value)
        {
            return makeBuffer (channels, frames, [&] (int, int) { return value; });
        }
    }

    TEST (WaveformSummary, ColumnsOfRandomEditListsEqualABruteForceMinMax)
    {
        juce::Random random (17);

        for (int round = 0; round < 60; ++round)
        {
            const auto list = randomList (random, 1 + round % 2);
            // 255.9 and 256.0 sit directly on either side of the switch between samples and
            // blocks.
            for (const double spc : { 0.7, 3.3, 97.0, 255.9, 256.0, 300.5, 777.7, 2048.0 })
            {
                const int columns = 1 + random.nextInt (40);
                // Ranges from a tenth of the length before the audio to four tenths into it, so
                // some views begin at negative positions. Wide views also run past the end.
                const double start = (random.nextDouble() - 0.2) * (double) list.getLength() * 0.5;
                Columns out;
                WaveformSummary::compute (list, start, spc, columns, out);
                expectSame (out, bruteForce (list, start, spc, columns),
                            "round " + std::to_string (round) + " spc " + std::to_string (spc) + " start " + std::to_string (start));
            }
        }
    }

    TEST (WaveformSummary, SilenceIsValidAndNothingOutsideTheAudio)
    {
        auto list = EditList::fromWorkspace (workspaceOf (constant (1, 1024, 0.5f)));
        // The list has 1024 frames at 0.5 and 4096 of silence, 5120 in all, while the views below
        // cover 8192. Their last columns thus lie past the end.
        list.append (Segment { nullptr, 0, 4096 });

        for (const double spc : { 64.0, 512.0 })
        {
            Columns out;
            WaveformSummary::compute (list, 0.0, spc, (int) (8192 / spc), out);
            ASSERT_EQ (out.size(), 1u);
            const auto& columns = out[0];
            EXPECT_TRUE (columns.front().valid);
            EXPECT_EQ (columns.front().max, 0.5f);
            // Frame 3000 is well inside the silence: column 46 at 64 frames per column, column 5
            // at 512.
            const auto& silent = columns[(size_t) (3000 / spc)];
            EXPECT_TRUE (silent.valid);
            EXPECT_EQ (silent.min, 0.0f);
            EXPECT_EQ (silent.max, 0.0f);
            EXPECT_FALSE (columns.back().valid) << spc;
        }

        Columns out;
        // Zero frames per column must still give the requested number of columns, all without
        // content.
        WaveformSummary::compute (list, 0.0, 0.0, 10, out);
        ASSERT_EQ (out[0].size(), 10u);
        EXPECT_FALSE (out[0][0].valid);
    }

    TEST (WaveformSummary, ColumnsWhoseOverviewIsNotBuiltAreNotReady)
    {
        const auto workspace = workspaceOf (noise (1, 200000), false);
        int chunks = 0;
        // The callback returns true once and then false, which stops the build after its first
        // chunk: 65536 frames, or 256 blocks of 256.
        workspace->buildPeaks ([&] { return chunks++ < 1; }); // the first 65536 frames only
        ASSERT_EQ (workspace->getPeaks().getFinished(), 256);

        const auto list = EditList::fromWorkspace (workspace);
        Columns out;
        WaveformSummary::compute (list, 0.0, 1000.0, 200, out);
        // Column 10 starts at frame 10000, within the finished blocks; column 100 starts at frame
        // 100000, beyond them.
        EXPECT_TRUE (out[0][10].valid);
        EXPECT_FALSE (out[0][100].valid);

        // Zoomed in, samples are read whatever the overview's state.
        WaveformSummary::compute (list, 150000.0, 10.0, 100, out);
        EXPECT_TRUE (out[0][50].valid);

        DocumentState state (list, {});
        // The result is true only if the whole view could be served. 200 columns reach frame
        // 200000, but 60 end at 60000, before the overview stops.
        EXPECT_FALSE (WaveformSummary::computeMix (state, {}, 0.0, 1000.0, 200, out));
        EXPECT_TRUE (WaveformSummary::computeMix (state, {}, 0.0, 1000.0, 60, out));
    }

    TEST (WaveformSummary, TheMixAddsTracksByTheirGainsAndClips)
    {
        auto state = stateWith (constant (2, 4096, 0.5f));
        state.tracks.push_back (trackOf (1, constant (1, 4096, 0.25f)));
        // The track was pushed into the state directly, so the next ID has to be moved past its ID
        // 1 by hand.
        state.nextTrackId = 2;

        struct Case
        {
            const char* what;
            std::map<int, TrackControls> controls;
            float left, right;
        };

        TrackControls half, muted, loud;
        half.gain = 0.5f;
        muted.muted = true;
        loud.gain = 4.0f;

        // Sources without an entry in the map play at unity gain. The main audio is 0.5 and the
        // track 0.25: halving the track gives 0.5 + 0.125 = 0.625, while halving only the right
        // channel gives 0.25 + 0.25 = 0.5 there. The loud track would reach 0.5 + 1 = 1.5 and is
        // clipped to 1.
        for (const auto& c : {
                 Case { "a mono track adds to both channels", {}, 0.75f, 0.75f },
                 Case { "the track's own gain", { { 1, half } }, 0.625f, 0.625f },
                 Case { "the mix gain scales everything", { { SourceKey::mixTrack, half } }, 0.375f, 0.375f },
                 Case { "a channel's gain", { { SourceKey::forChannel (1), half } }, 0.75f, 0.5f },
                 Case { "a muted main audio shows only the track", { { 0, muted } }, 0.25f, 0.25f },
                 Case { "a muted channel", { { SourceKey::forChannel (0), muted } }, 0.25f, 0.75f },
                 Case { "a loud track clips at 1", { { 1, loud } }, 1.0f, 1.0f },
             })
        {
            // Runs each case from samples and from overview blocks, which have to agree.
            for (const double spc : { 32.0, 512.0 })
            {
                Columns out;
                EXPECT_TRUE (WaveformSummary::computeMix (state, c.controls, 0.0, spc, (int) (4096 / spc), out)) << c.what;
                ASSERT_EQ (out.size(), 2u);
                EXPECT_FLOAT_EQ (out[0][2].max, c.left) << c.what << " " << spc;
                EXPECT_FLOAT_EQ (out[1][2].max, c.right) << c.what << " " << spc;
                // All signals are constant, so the minimum must equal the maximum; gains have to
                // reach both.
                EXPECT_FLOAT_EQ (out[1][2].min, c.right) << c.what << " " << spc;
            }
        }
    }

    TEST (WaveformSummary, TheMainAudioAloneIsNotScaled)
    {
        const auto state = stateWith (constant (1, 2048, -0.8f));
        Columns out;
        EXPECT_TRUE (WaveformSummary::computeMix (state, {}, 0.0, 512.0, 4, out));
        // Exact equality, unlike the comparisons for the mix above: with no tracks or gains the
        // values must pass through untouched.
        EXPECT_EQ (out[0][1].min, -0.8f);
        // Four columns of 512 cover the 2048 frames exactly; the fifth starts at the end and finds
        // no audio.
        EXPECT_FALSE (WaveformSummary::computeMix (state, {}, 0.0, 512.0, 5, out)); // past the end
    }
}
