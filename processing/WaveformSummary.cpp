#include "processing/WaveformSummary.h"

#include "document/TrackMixer.h"
#include "document/DocumentState.h"
#include "document/SourceKey.h"
#include "document/WorkspacePeaks.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        constexpr int64 block = WorkspacePeaks::framesPerBlock;

        int64 floorTo (double x)   { return (int64) std::floor (x); }
        int64 ceilTo (double x)    { return (int64) std::ceil (x); }

        void mergeSamples (WaveformSummary::Columns& out, int column, const juce::AudioBuffer<float>& buffer,
                           int from, int count)
        {
            for (size_t c = 0; c < out.size(); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer ((int) c, from), count);
                out[c][(size_t) column].merge (range.getStart(), range.getEnd());
            }
        }

        bool allValid (const WaveformSummary::Columns& out)
        {
            for (const auto& channel : out)
                for (const auto& column : channel)
                    if (! column.valid)
                        return false;
            return true;
        }

        void computeFromSamples (const EditList& audio, double start, double spc, int columns, int64 first, int64 last,
                                 WaveformSummary::Columns& out)
        {
            constexpr int chunkSize = 65536;
            juce::AudioBuffer<float> chunk (audio.getNumChannels(), (int) std::min<int64> (chunkSize, last - first));

            for (int64 m = first; m < last; m += chunkSize)
            {
                const int n = (int) std::min<int64> (chunkSize, last - m);
                audio.read (chunk, 0, m, n);

                for (int64 i = std::max<int64> (0, floorTo ((double) (m - start) / spc)); i < columns; ++i)
                {
                    const int64 spanStart = ceilTo (start + (double) i * spc);
                    const int64 spanEnd = std::max (spanStart, ceilTo (start + (double) (i + 1) * spc));
                    if (spanStart >= m + n)
                        break;

                    const int64 from = std::max (spanStart, m), to = std::min (spanEnd, m + n);
                    if (from < to)
                        mergeSamples (out, (int) i, chunk, (int) (from - m), (int) (to - from));
                }
            }
        }

        void computeFromOverviews (const EditList& audio, double start, double spc, int columns, int64 first, int64 last,
                                   WaveformSummary::Columns& out)
        {
            std::vector<bool> pending ((size_t) columns, false);
            const int channels = audio.getNumChannels();
            juce::AudioBuffer<float> edge (channels, (int) block);

            const auto mergeRead = [&] (const Workspace& workspace, int column, int64 from, int64 to)
            {
                for (int64 p = from; p < to; p += block)
                {
                    const int n = (int) std::min (block, to - p);
                    workspace.read (edge, 0, p, n);
                    mergeSamples (out, column, edge, 0, n);
                }
            };

            const auto& segments = audio.getSegments();
            const auto& starts = audio.getStarts();

            for (int s = std::max (0, audio.findSegment (first)); s < (int) segments.size() && starts[(size_t) s] < last; ++s)
            {
                const auto& segment = segments[(size_t) s];
                const int64 C = starts[(size_t) s], F = C + segment.length;
                const int64 firstColumn = std::max<int64> (0, floorTo ((double) (C - start) / spc));
                const int64 endColumn = std::min<int64> (columns, ceilTo ((double) (F - start) / spc));

                for (int64 i = firstColumn; i < endColumn; ++i)
                {
                    const int64 I = floorTo (start + (double) i * spc);
                    const int64 J = std::max (I + 1, floorTo (start + (double) (i + 1) * spc));
                    const int64 cutStart = std::max (I, C), cutEnd = std::min (J, F);
                    if (cutStart >= cutEnd)
                        continue;

                    const auto column = (int) i;

                    if (segment.isSilence())
                    {
                        for (auto& channel : out)
                            channel[(size_t) column].merge (0.0f, 0.0f);
                        continue;
                    }

                    const auto& workspace = *segment.workspace;
                    const int64 N = segment.offset, M = segment.offset + segment.length;
                    const int64 P = N + (cutStart - C), Pe = N + (cutEnd - C);
                    const int64 O = std::min (M, (N + block - 1) / block * block);
                    const int64 Q = std::max (O, M / block * block);

                    // Whole blocks come from the overview, rounded out to block edges within
                    // the segment: a column may take in up to a block of its neighbours' frames,
                    // which keeps its cost independent of its width and free of sample reads.
                    const int64 blocksFrom = std::max (P, O), blocksTo = std::min (Q, Pe);
                    if (blocksFrom < blocksTo)
                    {
                        const auto& peaks = workspace.getPeaks();
                        const int64 firstBlock = blocksFrom / block, endBlock = (blocksTo + block - 1) / block;

                        if (peaks.getFinished() < endBlock)
                        {
                            pending[(size_t) column] = true;
                            continue;
                        }

                        for (int c = 0; c < channels; ++c)
                        {
                            const auto range = peaks.getRange (std::min (c, peaks.getNumChannels() - 1), firstBlock, endBlock);
                            out[(size_t) c][(size_t) column].merge (range.min, range.max);
                        }
                    }

                    mergeRead (workspace, column, P, std::min (O, Pe));
                    mergeRead (workspace, column, std::max (P, Q), Pe);
                }
            }

            for (size_t i = 0; i < pending.size(); ++i)
                if (pending[i])
                    for (auto& channel : out)
                        channel[i] = {};
        }
    }

    //==============================================================================
    void WaveformSummary::Column::merge (float low, float high) noexcept
    {
        if (valid)
        {
            min = std::min (min, low);
            max = std::max (max, high);
        }
        else
        {
            min = low;
            max = high;
            valid = true;
        }
    }

    void WaveformSummary::compute (const EditList& audio, double start, double samplesPerColumn, int columns, Columns& out)
    {
        out.assign ((size_t) std::max (0, audio.getNumChannels()),
                    std::vector<Column> ((size_t) std::max (0, columns)));

        if (! (samplesPerColumn > 0.0) || columns <= 0 || audio.isEmpty() || out.empty())
            return;

        const int64 first = std::max<int64> (0, floorTo (start));
        const int64 last = std::min (audio.getLength(), floorTo (start + columns * samplesPerColumn) + 1);
        if (first >= last)
            return;

        if (samplesPerColumn < (double) block)
            computeFromSamples (audio, start, samplesPerColumn, columns, first, last, out);
        else
            computeFromOverviews (audio, start, samplesPerColumn, columns, first, last, out);
    }

    bool WaveformSummary::computeMix (const DocumentState& state, const std::map<int, TrackControls>& controls,
                                      double start, double samplesPerColumn, int columns, Columns& out)
    {
        compute (state.audio, start, samplesPerColumn, columns, out);

        if (Mix::isMainOnly (state, controls))
            return allValid (out);

        const auto gainOf = [&controls] (int key)
        {
            const auto found = controls.find (key);
            return found != controls.end() ? found->second.gain : 1.0f;
        };

        const float mixGain = gainOf (SourceKey::mixTrack);
        const float mainGain = isTrackAudible (state, controls, SourceKey::mainAudio) ? mixGain * gainOf (SourceKey::mainAudio) : 0.0f;
        bool complete = allValid (out);

        for (size_t c = 0; c < out.size(); ++c)
        {
            const float gain = isMainChannelAudible (state, controls, (int) c) ? mainGain * gainOf (SourceKey::forChannel ((int) c)) : 0.0f;
            for (auto& column : out[c])
            {
                column.min *= gain;
                column.max *= gain;
            }
        }

        Columns trackColumns;

        for (const auto& track : state.tracks)
        {
            if (! isTrackAudible (state, controls, track.id) || track.audio.getNumChannels() < 1)
                continue;

            compute (track.audio, start, samplesPerColumn, columns, trackColumns);
            const float gain = mixGain * gainOf (track.id);

            for (size_t c = 0; c < out.size(); ++c)
            {
                const auto& source = trackColumns[std::min (c, trackColumns.size() - 1)];

                for (size_t i = 0; i < out[c].size() && i < source.size(); ++i)
                {
                    auto& column = out[c][i];
                    column.min = juce::jlimit (-1.0f, 1.0f, column.min + gain * source[i].min);
                    column.max = juce::jlimit (-1.0f, 1.0f, column.max + gain * source[i].max);
                    column.valid = column.valid && source[i].valid;

                    if (! source[i].valid)
                        complete = false;
                }
            }
        }

        return complete;
    }
}
