/*
 * Reduces audio to a minimum and maximum per drawn column, on a grid given by an origin and a
 * column width. computeOnGrid resets the output, copies what it can from columns kept per thread
 * and lets computePart fill the rest: from samples when a column is narrower than an overview
 * block, otherwise from finished overview blocks, with samples read just at the ragged ends of a
 * segment. Columns that need an unfinished block are left not valid, and results are kept for
 * reuse only if the overviews were complete before the computation began. computeMix runs this for
 * the main audio and for each audible track, then scales and adds the limits.
 */
#include "processing/WaveformSummary.h"

#include "document/TrackMixer.h"
#include "document/DocumentState.h"
#include "document/SourceKey.h"
#include "document/WorkspacePeaks.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        // Serves both as the frames per overview block and as the column width at which reading
        // switches from samples to overviews. computePart and computeOnGrid must share this limit,
        // because only columns made from overviews are kept.
        constexpr int64 block = WorkspacePeaks::framesPerBlock;

        int64 floorTo (double x)   { return (int64) std::floor (x); }
        int64 ceilTo (double x)    { return (int64) std::ceil (x); }

        // Widens one column in each output channel by a run of the buffer, which needs at least as
        // many channels as the output. Callers pass non-empty runs, since merging marks the column
        // valid whatever the count.
        void mergeSamples (WaveformSummary::Columns& out, int column, const juce::AudioBuffer<float>& buffer,
                           int from, int count)
        {
            for (size_t c = 0; c < out.size(); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer ((int) c, from), count);
                out[c][(size_t) column].merge (range.getStart(), range.getEnd());
            }
        }

        // True as well for an output with no channels or no columns.
        bool allValid (const WaveformSummary::Columns& out)
        {
            for (const auto& channel : out)
                for (const auto& column : channel)
                    if (! column.valid)
                        return false;
            return true;
        }

        /** Columns first .. first + count of the grid of origin and spc, written to the output
            from index at. */
        struct Grid
        {
            double origin = 0.0, spc = 1.0;
            int64 first = 0;
            int count = 0;
            // A grid split around reused columns writes its right-hand part at an index above 0,
            // while first remains a grid column number.
            size_t at = 0;

            /** The left edge of the column i of this part (the grid's column first + i). */
            double edge (int64 i) const noexcept  { return origin + (double) (first + i) * spc; }

            /** The part's column holding a position, one to the left to be safe from rounding. */
            int64 columnBefore (int64 position) const noexcept
            {
                // With origin 0, first 0 and spc 300, position 650 lies in column 2 and gives 1.
                // The result can be negative, so callers clamp it to 0, and the extra column costs
                // one empty intersection.
                return floorTo (((double) position - edge (0)) / spc) - 1;
            }
        };

        // Reads first .. last in chunks and spreads each chunk over the columns it touches. A
        // column that crosses a chunk edge is merged once from each side, so its result doesn't
        // depend on where the chunks fall.
        void computeFromSamples (const EditList& audio, const Grid& grid, int64 first, int64 last, WaveformSummary::Columns& out)
        {
            constexpr int chunkSize = 65536;
            juce::AudioBuffer<float> chunk (audio.getNumChannels(), (int) std::min<int64> (chunkSize, last - first));

            for (int64 m = first; m < last; m += chunkSize)
            {
                const int n = (int) std::min<int64> (chunkSize, last - m);
                audio.read (chunk, 0, m, n);

                for (int64 i = std::max<int64> (0, grid.columnBefore (m)); i < grid.count; ++i)
                {
                    // A sample belongs to the column whose half-open span holds its position. At
                    // spc 2.5 from origin 0 the edges 0, 2.5 and 5 round up to 0, 3 and 5, so
                    // samples 0 to 2 go to column 0 and samples 3 and 4 to column 1, with none
                    // shared or lost.
                    const int64 spanStart = ceilTo (grid.edge (i));
                    const int64 spanEnd = std::max (spanStart, ceilTo (grid.edge (i + 1)));
                    if (spanStart >= m + n)
                        break;

                    // Clips the column to the loaded chunk; positions in the chunk buffer are
                    // relative to m.
                    const int64 from = std::max (spanStart, m), to = std::min (spanEnd, m + n);
                    if (from < to)
                        mergeSamples (out, (int) (grid.at + (size_t) i), chunk, (int) (from - m), (int) (to - from));
                }
            }
        }

        // Walks the segments that overlap first .. last and merges each one's share into the
        // columns. A column may gather several segments, so whether it is usable is settled only
        // after the last of them.
        void computeFromOverviews (const EditList& audio, const Grid& grid, int64 first, int64 last, WaveformSummary::Columns& out)
        {
            // Marks columns that met an unfinished overview block in some segment.
            std::vector<bool> pending ((size_t) grid.count, false);
            const int channels = audio.getNumChannels();
            juce::AudioBuffer<float> edge (channels, (int) block);

            // Reads workspace frames from .. to in pieces, because the buffer holds a single
            // block. It does nothing when to is not above from, which the calls below rely on.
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
                const int64 firstColumn = std::max<int64> (0, grid.columnBefore (C));
                // columnBefore is one column left of the one holding F, so adding 3 makes the
                // exclusive end reach one column past it. This margin covers rounding; columns
                // that turn out not to meet the segment are skipped.
                const int64 endColumn = std::min<int64> (grid.count, grid.columnBefore (F) + 3);

                if (segment.isSilence())
                {
                    for (int64 i = firstColumn; i < endColumn; ++i)
                    {
                        // Column edges are rounded down here, as in framesOf, so silent and
                        // recorded segments agree on which column a frame belongs to. At spc 300.5
                        // the first two columns are 0 .. 300 and 300 .. 601.
                        const int64 I = floorTo (grid.edge (i));
                        const int64 J = std::max (I + 1, floorTo (grid.edge (i + 1)));
                        // Silence needs no read, but it must still be merged: it makes the column
                        // valid and pulls the range to include zero.
                        if (std::max (I, C) < std::min (J, F))
                            for (auto& channel : out)
                                channel[grid.at + (size_t) i].merge (0.0f, 0.0f);
                    }
                    continue;
                }

                const auto& workspace = *segment.workspace;
                const auto& peaks = workspace.getPeaks();
                const int64 N = segment.offset, M = segment.offset + segment.length;
                // O and Q bound the whole blocks inside the segment. With 256-frame blocks, offset
                // 100 and length 1000, N is 100, M is 1100, O is 256 and Q is 1024, so 100 .. 256
                // and 1024 .. 1100 are read as samples. If no block edge lies inside, O and Q both
                // equal M and the entire segment is read as samples.
                const int64 O = std::min (M, (N + block - 1) / block * block);
                const int64 Q = std::max (O, M / block * block);

                // The part of column i within the segment, in workspace frames.
                const auto framesOf = [&] (int64 i) -> juce::Range<int64>
                {
                    const int64 I = floorTo (grid.edge (i));
                    const int64 J = std::max (I + 1, floorTo (grid.edge (i + 1)));
                    // Clips the column to the segment in audio positions, then shifts it to
                    // workspace frames. With C 1000 and N 100, a column 1000 .. 1200 becomes
                    // frames 100 .. 300.
                    const int64 cutStart = std::max (I, C), cutEnd = std::min (J, F);
                    return cutStart < cutEnd ? juce::Range<int64> (N + (cutStart - C), N + (cutEnd - C)) : juce::Range<int64>();
                };

                // Whole blocks come from the overview, rounded out to block edges within the
                // segment: a column may take in up to a block of its neighbours' frames, which
                // keeps its cost independent of its width and free of sample reads.
                const auto blocksOf = [&] (juce::Range<int64> frames) -> juce::Range<int64>
                {
                    // Clipping to O and Q first keeps the rounding inside the segment. With O 256
                    // and Q 1024, frames 300 .. 700 give blocks 1 .. 3, which is frames 256 ..
                    // 768.
                    const int64 from = std::max (frames.getStart(), O), to = std::min (Q, frames.getEnd());
                    return from < to ? juce::Range<int64> (from / block, (to + block - 1) / block) : juce::Range<int64>();
                };

                // The first two columns are requested up front; after that, work on column i
                // requests column i + 2, so no column is requested twice for a segment.
                constexpr int64 ahead = 2;
                for (int64 i = firstColumn; i < std::min (endColumn, firstColumn + ahead); ++i)
                    if (const auto blocks = blocksOf (framesOf (i)); ! blocks.isEmpty())
                        peaks.prefetch (blocks.getStart(), blocks.getEnd());

                for (int64 i = firstColumn; i < endColumn; ++i)
                {
                    if (i + ahead < endColumn)
                        if (const auto blocks = blocksOf (framesOf (i + ahead)); ! blocks.isEmpty())
                            peaks.prefetch (blocks.getStart(), blocks.getEnd());

                    const auto frames = framesOf (i);
                    if (frames.isEmpty())
                        continue;

                    const auto column = (int) (grid.at + (size_t) i);
                    const int64 P = frames.getStart(), Pe = frames.getEnd();

                    if (const auto blocks = blocksOf (frames); ! blocks.isEmpty())
                    {
                        // One unfinished block is enough to give up on the column, as a range from
                        // the finished ones alone could miss a peak.
                        if (peaks.getFinished() < blocks.getEnd())
                        {
                            pending[(size_t) i] = true;
                            continue;
                        }

                        for (int c = 0; c < channels; ++c)
                        {
                            // A workspace with fewer channels than the audio repeats its last one,
                            // so a mono workspace fills both channels of stereo audio.
                            const auto range = peaks.getRange (std::min (c, peaks.getNumChannels() - 1), blocks.getStart(), blocks.getEnd());
                            out[(size_t) c][(size_t) column].merge (range.min, range.max);
                        }
                    }

                    // The samples before the first whole block and after the last one. Either
                    // range is empty when the column does not reach that end of the segment.
                    mergeRead (workspace, column, P, std::min (O, Pe));
                    mergeRead (workspace, column, std::max (P, Q), Pe);
                }
            }

            // Done after all segments, because another segment may have merged into a pending
            // column before or after it was marked, and a partial range would look valid.
            for (size_t i = 0; i < pending.size(); ++i)
                if (pending[i])
                    for (auto& channel : out)
                        channel[grid.at + i] = {};
        }

        /** Computes one part of the grid into the output, which holds one vector per channel. */
        void computePart (const EditList& audio, const Grid& grid, WaveformSummary::Columns& out)
        {
            // Happens when kept columns reach the left or right edge of a request and that side
            // has nothing left to compute.
            if (grid.count <= 0)
                return;

            const int64 first = std::max<int64> (0, floorTo (grid.edge (0)));
            // The added 1 takes in the sample at a fractional right edge: at 10.5 the end is 11,
            // so sample 10 is included. At a whole edge it admits one sample too many, which the
            // clipping per column drops.
            const int64 last = std::min (audio.getLength(), floorTo (grid.edge (grid.count)) + 1);
            // The part lies wholly before or after the audio, and its columns stay not valid.
            if (first >= last)
                return;

            if (grid.spc < (double) block)
                computeFromSamples (audio, grid, first, last, out);
            else
                computeFromOverviews (audio, grid, first, last, out);
        }

        //==============================================================================
        /** Zoomed-out columns kept for the last few grids, per thread. A column of complete
            audio is a pure function of the segments and its place in the grid: the workspaces
            are immutable and their finished overviews never change. The kept segments hold
            their workspaces weakly, so that a closed document's audio is not kept alive and a
            new workspace at a freed address is never taken for the old one. */
        class KeptColumns
        {
        public:
            struct Entry
            {
                // One segment as it was when the columns were computed. The raw pointer is
                // compared, and the weak one tells whether that workspace still exists.
                struct Part
                {
                    std::weak_ptr<const Workspace> owner;
                    const Workspace* workspace = nullptr;
                    int64 offset = 0, length = 0;
                };

                std::vector<Part> parts;
                int channels = 0;
                double origin = 0.0, spc = 0.0;
                int64 first = 0;                    // the grid column of columns[c][0]
                WaveformSummary::Columns columns;
                juce::uint64 lastUse = 0;

                int64 end() const noexcept   { return first + (columns.empty() ? 0 : (int64) columns[0].size()); }

                // Origin and width are compared exactly, so a grid shifted by a fraction of a
                // sample does not match.
                bool holds (const EditList& audio, double o, double s) const
                {
                    const auto& segments = audio.getSegments();
                    if (o != origin || s != spc || channels != audio.getNumChannels() || segments.size() != parts.size())
                        return false;

                    for (size_t i = 0; i < parts.size(); ++i)
                    {
                        const auto& part = parts[i];
                        const auto& segment = segments[i];
                        // Silent segments have a null workspace, so their offset and owner are not
                        // compared.
                        if (part.workspace != segment.workspace.get() || part.length != segment.length
                            || (part.workspace != nullptr && (part.offset != segment.offset || part.owner.expired())))
                            return false;
                    }

                    return true;
                }
            };

            // The pointer refers into the entries vector, so it must not be used after keep has
            // added an entry. A hit counts as a use and protects the entry from replacement.
            Entry* find (const EditList& audio, double origin, double spc)
            {
                for (auto& entry : entries)
                    if (entry.holds (audio, origin, spc))
                    {
                        entry.lastUse = ++uses;
                        return &entry;
                    }

                return nullptr;
            }

            /** Keeps columns first .. first + n of the output, joined to the entry's when they
                touch or overlap, else in place of them. */
            void keep (Entry* entry, const EditList& audio, double origin, double spc, int64 first,
                       const WaveformSummary::Columns& out)
            {
                if (out.empty() || out[0].empty())
                    return;

                const auto n = (int64) out[0].size();

                // A null entry means no match for this audio and grid: a new one is added, or the
                // least recently used one is taken over once there are six.
                if (entry == nullptr)
                {
                    if (entries.size() < maxEntries)
                        entry = &entries.emplace_back();
                    else
                        entry = &*std::min_element (entries.begin(), entries.end(),
                                                    [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });

                    entry->parts.clear();
                    for (const auto& segment : audio.getSegments())
                        entry->parts.push_back ({ segment.workspace, segment.workspace.get(), segment.offset, segment.length });
                    entry->channels = audio.getNumChannels();
                    entry->origin = origin;
                    entry->spc = spc;
                    // A reused entry still has its old first column. Emptying the columns makes
                    // the check below replace them instead of joining two different grids.
                    entry->columns.clear();
                }

                entry->lastUse = ++uses;
                const int64 from = std::min (first, entry->first), to = std::max (first + n, entry->end());

                // Joining across a gap would leave columns in between that nobody computed. The
                // width limit applies to joining; a single request wider than it is still kept
                // whole.
                if (entry->columns.empty() || first > entry->end() || first + n < entry->first || to - from > maxColumns)
                {
                    entry->first = first;
                    entry->columns = out;
                    return;
                }

                for (size_t c = 0; c < out.size(); ++c)
                {
                    auto& kept = entry->columns[c];
                    // Grows the kept columns at both ends, then writes the new ones over the
                    // overlap. Kept 100 .. 300 joined with 50 .. 150 gets 50 columns in front, a
                    // size of 250, and the new columns at index 0.
                    kept.insert (kept.begin(), (size_t) (entry->first - from), {});
                    kept.resize ((size_t) (to - from));
                    std::copy (out[c].begin(), out[c].end(), kept.begin() + (first - from));
                }

                entry->first = from;
            }

        private:
            static constexpr size_t maxEntries = 6;
            static constexpr int64 maxColumns = 1 << 15;
            std::vector<Entry> entries;
            juce::uint64 uses = 0;
        };

        // Segments of silence have no workspace and count as complete.
        bool overviewsComplete (const EditList& audio)
        {
            for (const auto& segment : audio.getSegments())
                if (segment.workspace != nullptr && ! segment.workspace->getPeaks().isComplete())
                    return false;

            return true;
        }
    }

    //==============================================================================
    void WaveformSummary::Column::merge (float low, float high) noexcept
    {
        // The first range replaces the default zeros. Widening from them would turn samples
        // between 0.2 and 0.5 into 0 to 0.5.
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
        // The start becomes the grid's origin, so kept columns are reused only by calls with
        // exactly the same start and width.
        computeOnGrid (audio, start, samplesPerColumn, 0, columns, out);
    }

    void WaveformSummary::computeOnGrid (const EditList& audio, double origin, double samplesPerColumn, juce::int64 firstColumn,
                                         int columns, Columns& out)
    {
        // Resets all columns to not valid before the early return, so old contents of the output
        // never survive a call.
        out.assign ((size_t) std::max (0, audio.getNumChannels()),
                    std::vector<Column> ((size_t) std::max (0, columns)));

        // Written as a negation so that a NaN width is turned away too.
        if (! (samplesPerColumn > 0.0) || columns <= 0 || audio.isEmpty() || out.empty())
            return;

        const Grid whole { origin, samplesPerColumn, firstColumn, columns, 0 };

        // Zoomed in the columns are read from the samples, which are not kept.
        if (samplesPerColumn < (double) block)
        {
            computePart (audio, whole, out);
            return;
        }

        // Decided before computing: an overview finished meanwhile must not make columns
        // computed while it was pending look final.
        const bool complete = overviewsComplete (audio);
        // One set per thread, so no lock is needed.
        thread_local KeptColumns kept;
        auto* entry = complete ? kept.find (audio, origin, samplesPerColumn) : nullptr;
        const int64 end = firstColumn + columns;

        // Without overlap there is nothing to copy, but the entry still goes to keep, which can
        // join columns that merely touch.
        if (entry == nullptr || entry->first >= end || entry->end() <= firstColumn)
        {
            computePart (audio, whole, out);
        }
        else
        {
            // Copies the overlap, then computes what is left on either side. With 100 .. 300 kept
            // and 250 .. 450 asked for, 50 columns are copied to index 0, the left part is empty
            // and the right part computes 300 .. 450 at index 50.
            const int64 from = std::max (firstColumn, entry->first), to = std::min (end, entry->end());
            for (size_t c = 0; c < out.size(); ++c)
                std::copy (entry->columns[c].begin() + (from - entry->first), entry->columns[c].begin() + (to - entry->first),
                           out[c].begin() + (from - firstColumn));

            computePart (audio, { origin, samplesPerColumn, firstColumn, (int) (from - firstColumn), 0 }, out);
            computePart (audio, { origin, samplesPerColumn, to, (int) (end - to), (size_t) (to - firstColumn) }, out);
        }

        // Columns from incomplete overviews may be not valid merely for now, and keeping them
        // would hide the peaks that arrive later.
        if (complete)
            kept.keep (entry, audio, origin, samplesPerColumn, firstColumn, out);
    }

    bool WaveformSummary::computeMix (const DocumentState& state, const std::map<int, TrackControls>& controls,
                                      double start, double samplesPerColumn, int columns, Columns& out)
    {
        compute (state.audio, start, samplesPerColumn, columns, out);

        if (Mix::isMainOnly (state, controls))
            return allValid (out);

        const auto gainOf = [&controls] (int key)
        {
            // A source without controls plays at unity gain.
            const auto found = controls.find (key);
            return found != controls.end() ? found->second.gain : 1.0f;
        };

        const float mixGain = gainOf (SourceKey::mixTrack);
        // Inaudible main audio gets gain 0 instead of being left out: its columns flatten to zero
        // but stay valid, as a base for adding the tracks.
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
            // A track without channels must be skipped, or the index of the last channel below
            // would wrap around.
            if (! isTrackAudible (state, controls, track.id) || track.audio.getNumChannels() < 1)
                continue;

            compute (track.audio, start, samplesPerColumn, columns, trackColumns);
            const float gain = mixGain * gainOf (track.id);

            for (size_t c = 0; c < out.size(); ++c)
            {
                // A track with fewer channels than the main audio repeats its last one, so a mono
                // track shows in every main channel.
                const auto& source = trackColumns[std::min (c, trackColumns.size() - 1)];

                for (size_t i = 0; i < out[c].size() && i < source.size(); ++i)
                {
                    auto& column = out[c][i];
                    // Adds limits, not samples, so the result can be wider than the real mix when
                    // peaks don't coincide. The sum is held to full scale: 0.7 plus 0.6 gives 1.0.
                    column.min = juce::jlimit (-1.0f, 1.0f, column.min + gain * source[i].min);
                    column.max = juce::jlimit (-1.0f, 1.0f, column.max + gain * source[i].max);
                    // A sum that lacks one source must not pass for finished, so one missing track
                    // column makes the mixed column not valid.
                    column.valid = column.valid && source[i].valid;

                    if (! source[i].valid)
                        complete = false;
                }
            }
        }

        return complete;
    }
}
