/*
 * Feeds the numbers 1 to 10 to a slicer with frame length 4 and hop 2, in three different
 * chunkings, and expects the same five frames each time.
 */
#include <gtest/gtest.h>

#include "helper/FrameSlicer.h"

#include <numeric>

TEST (FrameSlicer, CutsOverlappingFramesAndPadsTheLastOnesWithZeros)
{
    std::vector<double> stream (10);
    std::iota (stream.begin(), stream.end(), 1.0);
    const std::vector<std::vector<double>> expected { { 1, 2, 3, 4 }, { 3, 4, 5, 6 }, { 5, 6, 7, 8 },
                                                      { 7, 8, 9, 10 }, { 9, 10, 0, 0 } };

    // The same frames however the stream arrives.
    for (const auto& chunks : { std::vector<int> { 10 }, std::vector<int> { 1, 2, 3, 4 }, std::vector<int> { 3, 0, 7 } })
    {
        varn::FrameSlicer slicer (4, 2);
        std::vector<std::vector<double>> frames;
        const auto collect = [&] (const double* frame) { frames.emplace_back (frame, frame + 4); };

        int offset = 0;
        // The chunk sizes of each case add up to 10; the empty chunk of the third must change
        // nothing.
        for (int n : chunks)
        {
            slicer.push (stream.data() + offset, n, collect);
            offset += n;
        }
        slicer.finish (collect);

        EXPECT_EQ (frames, expected) << chunks.size() << " chunks";
    }
}
