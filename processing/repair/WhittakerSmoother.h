#pragma once

#include <vector>

namespace varn
{
    /** The second-order Whittaker smoother: replaces x by the y that minimises
        Σ wᵢ (yᵢ − xᵢ)² + λ Σ (yᵢ − 2yᵢ₊₁ + yᵢ₊₂)², i.e. solves (W + λ DᵀD) y = W x with D the
        second-difference matrix, by five-diagonal elimination in linear time. Samples given
        little or no weight are redrawn from those around them.

        The work buffers belong to the object and are sized by prepare(), so smooth() never
        allocates and may run on the audio thread. One object per thread. */
    class WhittakerSmoother
    {
    public:
        WhittakerSmoother() = default;
        explicit WhittakerSmoother (int maxLength)      { prepare (maxLength); }

        /** Sizes the work buffers for windows of up to maxLength samples (allocates). */
        void prepare (int maxLength);

        int getMaxLength() const noexcept               { return (int) diagonal.size(); }

        /** Smooths samples[0 .. n) in place with one weight per sample; n must not exceed
            getMaxLength(). A pivot that comes out exactly 0 is taken as 0.001. */
        void smooth (float* samples, const double* weights, int n, double lambda) noexcept;

    private:
        std::vector<double> diagonal, upper1, upper2, lower1, lower2, rhs;
    };
}
