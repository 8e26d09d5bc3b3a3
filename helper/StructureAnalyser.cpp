#include "helper/StructureAnalyser.h"

#include <dsp/segmentation/ClusterMeltSegmenter.h>
#include <dsp/segmentation/cluster_melt.h>
#include <dsp/segmentation/cluster_segmenter.h>
#include <hmm/hmm.h>
#include <maths/pca/pca.h>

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

    StructureAnalyser::StructureAnalyser()
        : features (std::make_unique<Features>())
    {
        features->initialise (analysisSampleRate);
        windowSize = features->getWindowsize();
        hopSize = features->getHopsize();
        frames = std::make_unique<FrameSlicer> (windowSize, hopSize);
    }

    StructureAnalyser::~StructureAnalyser() = default;

    void StructureAnalyser::push (const double* samples, int numSamples)
    {
        totalSamples += numSamples;
        frames->push (samples, numSamples, [this] (const double* frame) { addFeatures (frame); });
    }

    void StructureAnalyser::addFeatures (const double* frame)
    {
        features->extractFeatures (frame, windowSize);
        heardSound = heardSound || rmsOf (frame, windowSize) >= silenceLevel;
    }

    StructureResult StructureAnalyser::finish()
    {
        frames->finish ([this] (const double* frame) { addFeatures (frame); });

        StructureResult result;
        const double duration = (double) totalSamples / analysisSampleRate;
        if (totalSamples == 0)
            return result;

        // A section starts at every frame whose kind differs from the frame before;
        // without kinds the whole audio is one section.
        const auto kinds = segmentKindsPerFrame();
        const double secondsPerFrame = (double) hopSize / analysisSampleRate;
        std::vector<double> starts { 0.0 };
        for (size_t i = 1; i < kinds.size(); ++i)
            if (kinds[i] != kinds[i - 1] && (double) i * secondsPerFrame < duration)
                starts.push_back ((double) i * secondsPerFrame);

        for (size_t i = 0; i < starts.size(); ++i)
            result.sections.push_back ({ starts[i], (i + 1 < starts.size() ? starts[i + 1] : duration) - starts[i] });
        return result;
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
