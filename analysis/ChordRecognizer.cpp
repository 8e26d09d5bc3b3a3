#include "analysis/ChordRecognizer.h"

namespace varn
{
    std::vector<Annotation> ChordRecognizer::mergeRepeats (const std::vector<Annotation>& annotations, double sampleRate)
    {
        const auto gap = (juce::int64) sampleRate;
        std::vector<Annotation> out;
        for (auto& a : annotations)
        {
            if (! out.empty() && out.back().text == a.text && a.range.getStart() - out.back().range.getEnd() < gap)
            {
                auto& last = out.back();
                const auto start = std::min (last.range.getStart(), a.range.getStart());
                const auto end = std::max ({ last.range.getEnd(), a.range.getEnd(), start });
                last.range = { start, end };
            }
            else
            {
                out.push_back (a);
            }
        }
        return out;
    }
}
