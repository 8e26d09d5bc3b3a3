#include "helper/StructureAnalyser.h"

#include "helper/SectionStarts.h"

#include <dsp/segmentation/ClusterMeltSegmenter.h>
#include <dsp/segmentation/cluster_melt.h>
#include <dsp/segmentation/cluster_segmenter.h>
#include <dsp/transforms/FFT.h>
#include <hmm/hmm.h>
#include <maths/pca/pca.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace varn
{
    namespace
    {
        // Up to ten kinds of section, one for every 20 s of audio: more kinds than the music
        // has only split plain stretches of it.
        constexpr int mostSegmentKinds = 10;
        constexpr double secondsPerSegmentKind = 20.0;
        constexpr int principalComponents = 20;
        constexpr int hiddenStates = 40;
        constexpr int histogramLength = 15;
        // Sections shorter than this are folded into their neighbours by the clustering.
        constexpr double shortestSectionSeconds = 4.0;
        // Fewer feature frames than this (about 10 s) give the clustering too little to learn.
        constexpr size_t minimumFeatureFrames = 50;
        constexpr unsigned int randomSeed = 0x5eed;

        // Bar features: a 0.37 s window (bass notes a semitone apart fall in different bins)
        // every 93 ms.
        constexpr int barWindowSize = 16384;
        constexpr int barHopSize = 4096;
        // Fewer bars than this hold no form worth finding.
        constexpr size_t minimumBars = 8;

        ClusterMeltSegmenterParams segmenterParams()
        {
            ClusterMeltSegmenterParams params;
            params.featureType = FEATURE_TYPE_CONSTQ;
            params.ncomponents = principalComponents;
            params.nHMMStates = hiddenStates;
            params.nclusters = mostSegmentKinds;
            params.histogramLength = histogramLength;
            params.neighbourhoodLimit = (int) (shortestSectionSeconds / params.hopSize + 0.0001);
            return params;
        }

        /** A hidden Markov model whose arrays the library's training and decoding work on.
            The library's own initialisation seeds the C random generator from the clock,
            which made every run split the same file differently; this one starts from a
            fixed seed. */
        class StateModel
        {
        public:
            StateModel (double** x, int frames, int dimensions, int states)
                : mean ((size_t) dimensions), p0 ((size_t) states),
                  a ((size_t) states, std::vector<double> ((size_t) states)),
                  mu ((size_t) states, std::vector<double> ((size_t) dimensions)),
                  cov ((size_t) dimensions, std::vector<double> ((size_t) dimensions, 0.0))
            {
                for (int d = 0; d < dimensions; ++d)
                {
                    for (int t = 0; t < frames; ++t)
                        mean[(size_t) d] += x[t][d];
                    mean[(size_t) d] /= frames;

                    double variance = 0.0;
                    for (int t = 0; t < frames; ++t)
                        variance += (x[t][d] - mean[(size_t) d]) * (x[t][d] - mean[(size_t) d]);
                    cov[(size_t) d][(size_t) d] = std::max (variance / std::max (frames - 1, 1), 1.0e-9);
                }

                // Every state starts near the global mean, spread by a quarter of a standard
                // deviation, with random transitions of at most 2:1 between them.
                juce::Random random (randomSeed);
                for (auto& m : mu)
                    for (size_t d = 0; d < m.size(); ++d)
                        m[d] = mean[d] + (random.nextDouble() * 0.5 - 0.25) * std::sqrt (cov[d][d]);

                normalised (p0, random);
                for (auto& row : a)
                    normalised (row, random);

                for (auto& row : a)
                    aRows.push_back (row.data());
                for (auto& row : mu)
                    muRows.push_back (row.data());
                for (auto& row : cov)
                    covRows.push_back (row.data());

                model.N = states;
                model.L = dimensions;
                model.p0 = p0.data();
                model.a = aRows.data();
                model.mu = muRows.data();
                model.cov = covRows.data();
            }

            model_t* get() { return &model; }

        private:
            static void normalised (std::vector<double>& probabilities, juce::Random& random)
            {
                double sum = 0.0;
                for (auto& p : probabilities)
                    sum += (p = 1.0 + random.nextDouble());
                for (auto& p : probabilities)
                    p /= sum;
            }

            std::vector<double> mean, p0;
            std::vector<std::vector<double>> a, mu, cov;
            std::vector<double*> aRows, muRows, covRows;
            model_t model {};
        };
    }

    /** The segmenter's constant-Q feature extraction, with its features readable. */
    class StructureAnalyser::Features : public ClusterMeltSegmenter
    {
    public:
        Features() : ClusterMeltSegmenter (segmenterParams()) {}

        const std::vector<std::vector<double>>& get() const { return features; }
        int getCoefficientCount() const { return ncoeff; }
    };

    struct StructureAnalyser::BarFrame
    {
        double time = 0.0;     // the frame's centre, seconds
        std::array<double, 12> treble {}, bass {};
        std::array<double, BarSound::bands> bands {};
        double total = 0.0;
    };

    StructureAnalyser::StructureAnalyser()
        : features (std::make_unique<Features>()),
          fft (std::make_unique<FFTReal> (barWindowSize)),
          window ((size_t) barWindowSize), spectrum ((size_t) barWindowSize), magnitudes ((size_t) barWindowSize),
          trebleClass ((size_t) barWindowSize / 2 + 1, -1), bassClass ((size_t) barWindowSize / 2 + 1, -1),
          band ((size_t) barWindowSize / 2 + 1, -1)
    {
        features->initialise (analysisSampleRate);
        windowSize = features->getWindowsize();
        hopSize = features->getHopsize();
        frames = std::make_unique<FrameSlicer> (windowSize, hopSize);
        barFrames = std::make_unique<FrameSlicer> (barWindowSize, barHopSize);

        for (int k = 0; k < barWindowSize; ++k)
            window[(size_t) k] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / barWindowSize);

        // Pitch classes of the bass and of the chords above it; the envelope in log-spaced bands.
        for (int k = 1; k <= barWindowSize / 2; ++k)
        {
            const auto f = (double) analysisSampleRate * k / barWindowSize;
            auto pitchClass = (int) std::lround (12.0 * std::log2 (f / 440.0)) % 12;
            pitchClass = pitchClass < 0 ? pitchClass + 12 : pitchClass;
            if (BarSound::isBass (f))
                bassClass[(size_t) k] = pitchClass;
            else if (BarSound::isTreble (f))
                trebleClass[(size_t) k] = pitchClass;
            if (f >= 40.0 && f < 11000.0)
                band[(size_t) k] = juce::jlimit (0, BarSound::bands - 1, (int) (std::log (f / 40.0) / std::log (11000.0 / 40.0) * BarSound::bands));
        }
    }

    StructureAnalyser::~StructureAnalyser() = default;

    void StructureAnalyser::push (const double* samples, int numSamples)
    {
        totalSamples += numSamples;
        frames->push (samples, numSamples, [this] (const double* frame) { addFeatures (frame); });
        barFrames->push (samples, numSamples, [this] (const double* frame) { addBarFrame (frame); });
    }

    void StructureAnalyser::addBarFrame (const double* frame)
    {
        for (int k = 0; k < barWindowSize; ++k)
            spectrum[(size_t) k] = frame[k] * window[(size_t) k];
        fft->forwardMagnitude (spectrum.data(), magnitudes.data());

        BarFrame f;
        f.time = ((double) barFrameFeatures.size() * barHopSize + barWindowSize / 2) / analysisSampleRate;
        for (size_t k = 1; k <= (size_t) barWindowSize / 2; ++k)
        {
            const auto p = magnitudes[k] * magnitudes[k];
            if (trebleClass[k] >= 0)
                f.treble[(size_t) trebleClass[k]] += p;
            if (bassClass[k] >= 0)
                f.bass[(size_t) bassClass[k]] += p;
            if (band[k] >= 0)
                f.bands[(size_t) band[k]] += p;
            f.total += p;
        }
        barFrameFeatures.push_back (f);
    }

    void StructureAnalyser::addFeatures (const double* frame)
    {
        features->extractFeatures (frame, windowSize);
        heardSound = heardSound || rmsOf (frame, windowSize) >= silenceLevel;
    }

    StructureResult StructureAnalyser::finish (const std::vector<double>& bars)
    {
        frames->finish ([this] (const double* frame) { addFeatures (frame); });
        barFrames->finish ([this] (const double* frame) { addBarFrame (frame); });

        StructureResult result;
        const double duration = (double) totalSamples / analysisSampleRate;
        if (totalSamples == 0)
            return result;

        std::vector<double> starts { 0.0 };
        if (heardSound && bars.size() >= minimumBars)
        {
            const auto onBars = barSectionStarts (bars, duration);
            starts.insert (starts.end(), onBars.begin(), onBars.end());
        }
        else
        {
            // A section starts at every frame whose kind differs from the frame before;
            // without kinds the whole audio is one section.
            const auto kinds = segmentKindsPerFrame();
            const double secondsPerFrame = (double) hopSize / analysisSampleRate;
            for (size_t i = 1; i < kinds.size(); ++i)
                if (kinds[i] != kinds[i - 1] && (double) i * secondsPerFrame < duration)
                    starts.push_back ((double) i * secondsPerFrame);
        }

        for (size_t i = 0; i < starts.size(); ++i)
            result.sections.push_back ({ starts[i], (i + 1 < starts.size() ? starts[i + 1] : duration) - starts[i] });
        return result;
    }

    std::vector<double> StructureAnalyser::barSectionStarts (const std::vector<double>& bars, double duration) const
    {
        // Bar b runs from its start to the next; the last lasts as long as the median bar.
        std::vector<double> lengths;
        for (size_t b = 1; b < bars.size(); ++b)
            lengths.push_back (bars[b] - bars[b - 1]);
        std::nth_element (lengths.begin(), lengths.begin() + (std::ptrdiff_t) (lengths.size() / 2), lengths.end());
        const auto lastEnd = std::min (duration, bars.back() + lengths[lengths.size() / 2]);

        const auto nBars = (int) bars.size();
        std::vector<BarFrame> sums ((size_t) nBars);
        std::vector<int> counts ((size_t) nBars, 0);
        for (const auto& f : barFrameFeatures)
        {
            const auto b = (int) (std::upper_bound (bars.begin(), bars.end(), f.time) - bars.begin()) - 1;
            if (b < 0 || (b == nBars - 1 && f.time >= lastEnd))
                continue;
            // A frame that reaches into the next bar would hear its first chord.
            const auto barEnd = b + 1 < nBars ? bars[(size_t) b + 1] : lastEnd;
            const auto halfWindow = 0.5 * barWindowSize / analysisSampleRate;
            if (barEnd - bars[(size_t) b] > 4.0 * halfWindow && (f.time - halfWindow < bars[(size_t) b] || f.time + halfWindow > barEnd))
                continue;
            auto& s = sums[(size_t) b];
            for (size_t i = 0; i < 12; ++i)
            {
                s.treble[i] += f.treble[i];
                s.bass[i] += f.bass[i];
            }
            for (size_t j = 0; j < (size_t) BarSound::bands; ++j)
                s.bands[j] += f.bands[j];
            s.total += f.total;
            ++counts[(size_t) b];
        }

        std::vector<BarSound> sounds ((size_t) nBars);
        for (size_t b = 0; b < (size_t) nBars; ++b)
        {
            if (counts[b] == 0)
                continue;
            auto bands = sums[b].bands;
            for (auto& v : bands)
                v /= counts[b];
            sounds[b] = BarSound::of (sums[b].treble, sums[b].bass, bands, sums[b].total / counts[b]);
        }
        const auto taken = findSectionStarts (sounds);

        std::vector<double> starts;
        for (auto b : taken)
            if (bars[(size_t) b] > 0.0 && bars[(size_t) b] < duration)
                starts.push_back (bars[(size_t) b]);
        return starts;
    }

    std::vector<int> StructureAnalyser::segmentKindsPerFrame()
    {
        const auto& cq = features->get();
        const int count = (int) cq.size();
        const int coefficients = features->getCoefficientCount();

        // Clustering silence, or too little audio, would only split noise.
        if (! heardSound || cq.size() < minimumFeatureFrames || coefficients <= principalComponents)
            return {};

        // One spare column per frame for the normalised envelope.
        std::vector<std::vector<double>> storage ((size_t) count, std::vector<double> ((size_t) coefficients + 1, 0.0));
        std::vector<double*> x;
        for (int t = 0; t < count; ++t)
        {
            std::copy (cq[(size_t) t].begin(), cq[(size_t) t].begin() + coefficients, storage[(size_t) t].begin());
            x.push_back (storage[(size_t) t].data());
        }

        mpeg7_constq (x.data(), count, coefficients);
        pca_project (x.data(), count, coefficients, principalComponents);

        // The envelope follows the chosen components; everything is scaled up so the
        // training's covariances stay well away from zero.
        const int dimensions = principalComponents + 1;
        for (auto* frame : x)
        {
            frame[principalComponents] = frame[coefficients];
            for (int d = 0; d < dimensions; ++d)
                frame[d] *= 10.0;
        }

        StateModel model (x.data(), count, dimensions, hiddenStates);
        hmm_train (x.data(), count, model.get());

        std::vector<int> states ((size_t) count, 0);
        viterbi_decode (x.data(), count, model.get(), states.data());

        std::vector<double> histograms ((size_t) count * hiddenStates, 0.0);
        create_histograms (states.data(), count, hiddenStates, histogramLength, histograms.data());

        std::vector<double> schedule (20);
        schedule[0] = 100.0;
        for (size_t i = 1; i < schedule.size(); ++i)
            schedule[i] = 0.7 * schedule[i - 1];

        // The clustering draws its starting assignment from the C generator.
        const double seconds = (double) count * features->getHopsize() / analysisSampleRate;
        const int segmentKinds = juce::jlimit (2, mostSegmentKinds, (int) std::lround (seconds / secondsPerSegmentKind));
        std::srand (randomSeed);
        std::vector<int> kinds ((size_t) count, 0);
        cluster_melt (histograms.data(), hiddenStates, count, schedule.data(), (int) schedule.size(),
                      segmentKinds, segmenterParams().neighbourhoodLimit, kinds.data());
        return kinds;
    }
}
