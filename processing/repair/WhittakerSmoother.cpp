/*
 * Builds the banded matrix of the smoothing problem and solves it in place. The penalty fills the
 * bands, the weights join the diagonal, then elimination runs down the rows and substitution back
 * up, leaving the result in rhs. prepare() must have sized the buffers first, as smooth() cuts n
 * to their length.
 */
#include "processing/repair/WhittakerSmoother.h"

#include <juce_core/juce_core.h>

namespace varn
{
    void WhittakerSmoother::prepare (int maxLength)
    {
        const auto n = (size_t) std::max (0, maxLength);
        for (auto* v : { &diagonal, &upper1, &upper2, &lower1, &lower2, &rhs })
            v->assign (n, 0.0);
    }

    void WhittakerSmoother::smooth (float* samples, const double* weights, int n, double lambda) noexcept
    {
        jassert (n <= getMaxLength());
        n = std::min (n, getMaxLength());
        if (n <= 0)
            return;

        double* d = diagonal.data();
        double* e = upper1.data();   // M[i][i+1]
        double* f = upper2.data();   // M[i][i+2]
        double* l1 = lower1.data();  // M[i][i-1]
        double* l2 = lower2.data();  // M[i][i-2]
        double* r = rhs.data();

        // λ DᵀD: each second difference (1, −2, 1) over k, k+1, k+2 adds its outer product.
        for (int i = 0; i < n; ++i)
            d[i] = e[i] = f[i] = 0.0;

        // With λ = 1 and n = 5, row 2 gathers 1 + 4 + 1 = 6 on its diagonal and e[1] gathers −2 −
        // 2 = −4. Below three samples there is no penalty.
        for (int k = 0; k + 2 < n; ++k)
        {
            d[k] += lambda;
            d[k + 1] += 4.0 * lambda;
            d[k + 2] += lambda;
            e[k] -= 2.0 * lambda;
            e[k + 1] -= 2.0 * lambda;
            f[k] += lambda;
        }

        for (int i = 0; i < n; ++i)
        {
            d[i] += weights[i];
            r[i] = weights[i] * (double) samples[i];
        }

        // The matrix is symmetric, but elimination changes the two sides differently, so the lower
        // bands need their own copy first.
        for (int i = 0; i < n; ++i)
        {
            l1[i] = i >= 1 ? e[i - 1] : 0.0;
            l2[i] = i >= 2 ? f[i - 2] : 0.0;
        }

        for (int i = 0; i < n; ++i)
        {
            if (d[i] == 0.0)
                d[i] = 0.001;

            const double pivot = d[i];

            if (i + 1 < n)
            {
                const double m = l1[i + 1] / pivot;
                d[i + 1] -= m * e[i];
                e[i + 1] -= m * f[i];
                r[i + 1] -= m * r[i];
            }

            if (i + 2 < n)
            {
                const double m = l2[i + 2] / pivot;
                // Row i + 2 still has an entry in column i + 1; the next turn takes its multiplier
                // from this updated value.
                l1[i + 2] -= m * e[i];
                d[i + 2] -= m * f[i];
                r[i + 2] -= m * r[i];
            }
        }

        for (int i = n - 1; i >= 0; --i)
        {
            double v = r[i];
            if (i + 1 < n) v -= e[i] * r[i + 1];
            if (i + 2 < n) v -= f[i] * r[i + 2];
            r[i] = v / d[i];
        }

        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float> (r[i]);
    }
}
