#include "analysis/core/TempoEstimator.h"

#include "document/EditList.h"

namespace varn
{
    std::optional<double> TempoEstimator::estimate (const EditList&, juce::Range<juce::int64>)
    {
        return std::nullopt;
    }
}
