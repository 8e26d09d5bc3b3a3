#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

/*  The numerical tools of click repair and click detection, internal to ClickRepair.
    Coefficients a[0 … p] with a[0] = 1 form a prediction-error filter of order p: the error
    at sample n is a[0]·x[n] + a[1]·x[n − 1] + … + a[p]·x[n − p]. Segments are stretches of
    known audio; no error term reaches across two of them. Double precision throughout. */
namespace varn::clickmodel
{
    using Segments = std::initializer_list<std::pair<const double*, int>>;

    /** Autocorrelation method: Hann-windowed segments, Levinson–Durbin recursion. */
    std::vector<double> predictionCoefficients (Segments segments, int order);

    /** Covariance (least-squares) method with ridge steps, falling back to the
        autocorrelation method. */
    std::vector<double> leastSquaresCoefficients (Segments segments, int order);

    /** Solves a symmetric positive-definite n × n system (row-major) by Cholesky
        factorisation, in place; the solution is left in rhs. False when not positive
        definite. */
    bool solve (std::vector<double>& matrix, std::vector<double>& rhs, int n);

    /** Replaces x[gapStart … gapStart + gapLength) by the samples that fit the model of the
        audio either side best; a straight line when no system can be solved. */
    void interpolate (std::vector<double>& x, int gapStart, int gapLength);

    /** |prediction error| at every n in [from, to) of x, which must hold the a.size() − 1
        samples before from. */
    void predictionErrors (const std::vector<double>& a, const double* x, int from, int to, double* errors);
}
