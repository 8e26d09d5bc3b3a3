/*
 * Fits linear prediction filters to stretches of audio, then uses them to measure how badly
 * samples are predicted or to fill a gap. interpolate gets its filter from
 * leastSquaresCoefficients, which relies on solve and turns to predictionCoefficients when its
 * ridge steps fail; it then sets up a second system for the gap samples and hands that to solve
 * too. predictionErrors applies a finished filter. Nothing outlives a call except one window table
 * per thread.
 */
#include "effects/ClickRepairModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varn::clickmodel
{
    namespace
    {
        // The filter 1, 0, 0, …, whose error is the sample itself; used where the audio is too
        // quiet or too short for a model.
        std::vector<double> identity (int order)
        {
            std::vector<double> a ((size_t) std::max (order, 0) + 1, 0.0);
            a[0] = 1.0;
            return a;
        }
    }

    std::vector<double> predictionCoefficients (Segments segments, int order)
    {
        const auto p = (size_t) std::max (order, 0);
        std::vector<double> r (p + 1, 0.0);
        std::vector<double> windowed;

        for (const auto& [x, n] : segments)
        {
            // A stretch of p samples or fewer has no product for lag p. If none is longer, r stays
            // zero and the identity comes back.
            if (n <= (int) p)
                continue;

            // The detector asks for one block length after another: the window of the last
            // length is kept (per thread), as its cosines cost more than the sums below.
            thread_local std::vector<double> window;
            if (window.size() != (size_t) n)
            {
                window.resize ((size_t) n);
                for (int i = 0; i < n; ++i)
                    window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / n);
            }

            windowed.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                windowed[(size_t) i] = window[(size_t) i] * x[i];

            // Four lags side by side, each summed in its own order as alone: their chains of
            // additions overlap instead of each waiting on the last.
            const auto* w = windowed.data();
            size_t k = 0;
            // Order 32 has 33 lags: eight groups of four here, and lag 32 in the single loop
            // below.
            for (; k + 4 <= p + 1; k += 4)
            {
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                size_t i = k;
                // Lag k + 3 has its first product at i = k + 3. Before that, i - k - 3 would wrap
                // round in size_t and read far outside the data.
                for (; i < k + 3 && i < (size_t) n; ++i)
                {
                    s0 += w[i] * w[i - k];
                    if (i >= k + 1) s1 += w[i] * w[i - k - 1];
                    if (i >= k + 2) s2 += w[i] * w[i - k - 2];
                }
                for (; i < (size_t) n; ++i)
                {
                    s0 += w[i] * w[i - k];
                    s1 += w[i] * w[i - k - 1];
                    s2 += w[i] * w[i - k - 2];
                    s3 += w[i] * w[i - k - 3];
                }
                r[k] += s0;
                r[k + 1] += s1;
                r[k + 2] += s2;
                r[k + 3] += s3;
            }
            for (; k <= p; ++k)
            {
                double sum = 0.0;
                for (size_t i = k; i < (size_t) n; ++i)
                    sum += w[i] * w[i - k];
                r[k] += sum;
            }
        }

        auto a = identity ((int) p);

        if (r[0] <= 1e-20)
            return a;

        // Acts like a trace of white noise, which keeps the recursion stable on nearly pure tones.
        r[0] *= 1.000001;
        double err = r[0];
        std::vector<double> previous (p + 1);

        // Each round raises the order by one: k cancels the correlation left at lag i, and the
        // older coefficients are corrected by their own mirror image. They are read from previous
        // because a is overwritten meanwhile.
        for (size_t i = 1; i <= p; ++i)
        {
            double acc = r[i];
            for (size_t j = 1; j < i; ++j)
                acc += a[j] * r[i - j];

            const double k = -acc / err;
            previous = a;

            for (size_t j = 1; j < i; ++j)
                a[j] = previous[j] + k * previous[i - j];

            a[i] = k;
            err *= 1.0 - k * k;

            // Going on would divide by almost nothing. The higher coefficients are still 0, so a
            // is already a complete filter of lower order.
            if (err <= 1e-20)
                break;
        }

        return a;
    }

    std::vector<double> leastSquaresCoefficients (Segments segments, int order)
    {
        const int p = std::max (order, 0);
        const auto size = (size_t) p;
        std::vector<double> m (size * size, 0.0), b (size, 0.0), phi (size * size);

        for (const auto& [x, n] : segments)
        {
            if (n <= p)
                continue;

            std::fill (phi.begin(), phi.end(), 0.0);

            // Starting at p keeps all predecessors inside the segment. Only the first row of phi
            // is summed in full; b carries the minus sign that puts the solution in
            // prediction-error form.
            for (int t = p; t < n; ++t)
            {
                const double xt = x[t], xt1 = x[t - 1];
                for (int j = 0; j < p; ++j)
                {
                    b[(size_t) j] -= xt * x[t - 1 - j];
                    phi[(size_t) j] += xt1 * x[t - 1 - j];
                }
            }

            // Each later row of the segment's covariance follows from the one above it.
            for (int i = 1; i < p; ++i)
                for (int j = i; j < p; ++j)
                    phi[(size_t) (i * p + j)] = phi[(size_t) ((i - 1) * p + j - 1)]
                                              + x[p - 1 - i] * x[p - 1 - j] - x[n - 1 - i] * x[n - 1 - j];

            for (int i = 0; i < p; ++i)
                for (int j = i; j < p; ++j)
                    m[(size_t) (i * p + j)] += phi[(size_t) (i * p + j)];
        }

        for (int i = 0; i < p; ++i)
            for (int j = 0; j < i; ++j)
                m[(size_t) (i * p + j)] = m[(size_t) (j * p + i)];

        // The order is tested first because m is empty at order 0.
        if (p == 0 || m[0] <= 1e-20)
            return identity (p);

        // The ridge is relative to the signal's energy, so loudness doesn't matter, and it grows
        // only after a failure. solve overwrites its arguments, hence the fresh copies.
        for (const double lambda : { 1e-9, 1e-6, 1e-3 })
        {
            auto matrix = m;
            auto rhs = b;

            for (int i = 0; i < p; ++i)
                matrix[(size_t) (i * p + i)] += lambda * m[0];

            if (solve (matrix, rhs, p))
            {
                std::vector<double> a (size + 1);
                a[0] = 1.0;
                std::copy (rhs.begin(), rhs.end(), a.begin() + 1);
                return a;
            }
        }

        return predictionCoefficients (segments, p);
    }

    // Factors the matrix into L times its transpose, then substitutes downwards and upwards. Only
    // the lower triangle is used. On failure rhs is untouched, but the matrix is partly
    // overwritten.
    bool solve (std::vector<double>& matrix, std::vector<double>& rhs, int n)
    {
        if (n < 1)
            return true;

        const auto at = [&matrix, n] (int i, int j) -> double& { return matrix[(size_t) (i * n + j)]; };

        // The first non-zero of each row: the factor keeps the matrix's envelope, so the
        // banded systems of interpolation cost order × order per row, not n × n.
        std::vector<int> first ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            int k = 0;
            while (k < i && at (i, k) == 0.0)
                ++k;
            first[(size_t) i] = k;
        }

        for (int j = 0; j < n; ++j)
        {
            double d = at (j, j);
            for (int k = first[(size_t) j]; k < j; ++k)
                d -= at (j, k) * at (j, k);

            // Written as a negation so that NaN is refused along with zero and negative pivots.
            if (! (d > 0.0))
                return false;

            const double diagonal = std::sqrt (d);
            at (j, j) = diagonal;

            for (int i = j + 1; i < n; ++i)
            {
                if (first[(size_t) i] > j)
                    continue;

                double sum = at (i, j);
                for (int k = std::max (first[(size_t) i], first[(size_t) j]); k < j; ++k)
                    sum -= at (i, k) * at (j, k);

                at (i, j) = sum / diagonal;
            }
        }

        for (int i = 0; i < n; ++i)
        {
            double sum = rhs[(size_t) i];
            for (int k = first[(size_t) i]; k < i; ++k)
                sum -= at (i, k) * rhs[(size_t) k];
            rhs[(size_t) i] = sum / at (i, i);
        }

        // Column i of L serves as row i of the transpose; rows whose envelope starts after i are
        // zero there.
        for (int i = n - 1; i >= 0; --i)
        {
            double sum = rhs[(size_t) i];
            for (int k = i + 1; k < n; ++k)
                if (first[(size_t) k] <= i)
                    sum -= at (k, i) * rhs[(size_t) k];
            rhs[(size_t) i] = sum / at (i, i);
        }

        return true;
    }

    void interpolate (std::vector<double>& x, int gapStart, int gapLength)
    {
        if (gapLength <= 0)
            return;

        const int size = (int) x.size();
        const int gapEnd = gapStart + gapLength;
        const int context = std::min (gapStart, size - gapEnd);
        // Half the shorter side, between 2 and 32: a context of 512 gives 32, 20 gives 10 and 4
        // gives 2.
        const int p = std::min (context > 5 ? context / 2 : 2, 32);

        // The line is laid first, so it remains if no system can be solved. Neighbours 1 and 4
        // around a gap of two give 2 and 3; a missing neighbour counts as 0.
        const double low = gapStart >= 1 ? x[(size_t) gapStart - 1] : 0.0;
        const double high = gapEnd < size ? x[(size_t) gapEnd] : 0.0;
        for (int k = 0; k < gapLength; ++k)
            x[(size_t) (gapStart + k)] = low + (high - low) * (k + 1) / (gapLength + 1);

        const auto a = leastSquaresCoefficients ({ { x.data(), gapStart }, { x.data() + gapEnd, size - gapEnd } }, p);

        // The autocorrelation of the filter. Minimising the squared errors that touch the gap ties
        // gap samples j and k by c[|j - k|], and by nothing when they are more than p apart.
        std::vector<double> c ((size_t) p + 1, 0.0);
        for (int i = 0; i <= p; ++i)
            for (int k = i; k <= p; ++k)
                c[(size_t) i] += a[(size_t) k] * a[(size_t) (k - i)];

        const auto g = (size_t) gapLength;
        std::vector<double> system (g * g, 0.0), s (g, 0.0);

        for (int j = 0; j < gapLength; ++j)
            for (int k = std::max (0, j - p); k <= std::min (gapLength - 1, j + p); ++k)
                system[(size_t) j * g + (size_t) k] = c[(size_t) std::abs (j - k)];

        // A gap sample affects the errors from its own position to p samples later. v is the part
        // of an error that comes from known samples, so the line's values don't count; it goes to
        // the right-hand side, weighted by each unknown's coefficient in that error.
        for (int n = gapStart; n < std::min (gapEnd + p, size); ++n)
        {
            double v = 0.0;
            for (int k = 0; k <= std::min (p, n); ++k)
                if (n - k < gapStart || n - k >= gapEnd)
                    v += a[(size_t) k] * x[(size_t) (n - k)];

            for (int k = 0; k <= p; ++k)
            {
                const int index = n - gapStart - k;
                if (index >= 0 && index < gapLength)
                    s[(size_t) index] -= a[(size_t) k] * v;
            }
        }

        for (const double lambda : { 1e-8, 1e-5, 1e-2 })
        {
            auto matrix = system;
            auto rhs = s;

            for (size_t i = 0; i < g; ++i)
                matrix[i * g + i] += lambda * c[0];

            if (solve (matrix, rhs, gapLength))
            {
                std::copy (rhs.begin(), rhs.end(), x.begin() + gapStart);
                return;
            }
        }
    }

    void predictionErrors (const std::vector<double>& a, const double* x, int from, int to, double* errors)
    {
        const int p = (int) a.size() - 1;

        // Four outputs side by side, each summed in its own order as alone.
        int n = from;
        // From 32 to 42, this loop covers 32 to 39 and the next one 40 and 41. Results start at
        // errors[0], not errors[from].
        for (; n + 4 <= to; n += 4)
        {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int j = 0; j <= p; ++j)
            {
                const auto c = a[(size_t) j];
                s0 += c * x[n - j];
                s1 += c * x[n + 1 - j];
                s2 += c * x[n + 2 - j];
                s3 += c * x[n + 3 - j];
            }
            errors[n - from] = std::abs (s0);
            errors[n + 1 - from] = std::abs (s1);
            errors[n + 2 - from] = std::abs (s2);
            errors[n + 3 - from] = std::abs (s3);
        }
        for (; n < to; ++n)
        {
            double sum = 0.0;
            for (int j = 0; j <= p; ++j)
                sum += a[(size_t) j] * x[n - j];
            errors[n - from] = std::abs (sum);
        }
    }
}
