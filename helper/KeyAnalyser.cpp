#include "helper/KeyAnalyser.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        constexpr float tuningFrequency = 440.0f;
        // Seconds over which the chroma profile is averaged and the key median-filtered.
        constexpr double averagingSeconds = 10.0;
        // A key that holds for less than this is a progression dwelling on a near chord, not a
        // key change: a new key holds for a part of the song.
        constexpr double shortestRangeSeconds = 15.0;
        // A frame whose best key fits its pitch profile this little has no key: drums, noise.
        // Chords fit their key at 0.4 and more, noise and drums at about 0.2.
        constexpr double weakestKeyFit = 0.3;
        // How long after the music changes key the smoothed estimate follows: about half
        // the averaging and half the median window (more for near keys, less for far ones).
        constexpr double detectionDelaySeconds = 9.0;

        // A new key must fit the music it holds this much better than the key before it does
        // (key profile matches, -1 to 1): a chorus that leans on the dominant is no change of key.
        constexpr double clearerFit = 0.05;

        struct Run
        {
            int key;
            double start;
            size_t frame;       // where the estimate first gave the key
        };
    }

    KeyAnalyser::KeyAnalyser()
        : keyMode (std::make_unique<GetKeyMode> (analysisSampleRate, tuningFrequency,
                                                 averagingSeconds, averagingSeconds)),
          blockSize ((int) keyMode->getBlockSize()),
          hopSize ((int) keyMode->getHopSize()),
          frames (std::make_unique<FrameSlicer> (blockSize, hopSize)),
          scratch ((size_t) blockSize)
    {
    }

    KeyAnalyser::~KeyAnalyser() = default;

    void KeyAnalyser::push (const double* samples, int numSamples)
    {
        totalSamples += numSamples;
        frames->push (samples, numSamples, [this] (const double* frame) { analyseFrame (frame); });
    }

    void KeyAnalyser::analyseFrame (const double* frame)
    {
        // The estimator may work in place on its input.
        std::copy (frame, frame + blockSize, scratch.begin());
        const int key = keyMode->process (scratch.data());
        const auto* keyStrengths = keyMode->getKeyStrengths();
        const bool pitched = rmsOf (frame, blockSize) >= silenceLevel && keyStrengths != nullptr
                             && *std::max_element (keyStrengths, keyStrengths + strengths.size()) >= weakestKeyFit;
        frameKeys.push_back (! pitched || key < 1 || key > 24 ? 0 : key);
        frameStrengths.push_back ({});
        if (pitched)
            for (size_t k = 0; k < strengths.size(); ++k)
            {
                strengths[k] += keyStrengths[k];
                frameStrengths.back()[k] = keyStrengths[k];
            }
    }

    KeyResult KeyAnalyser::finish()
    {
        frames->finish ([this] (const double* frame) { analyseFrame (frame); });

        const double duration = (double) totalSamples / analysisSampleRate;
        const double secondsPerHop = (double) hopSize / analysisSampleRate;

        std::vector<Run> runs;
        for (size_t i = 0; i < frameKeys.size(); ++i)
        {
            const int key = frameKeys[i];
            if (key == 0 || (! runs.empty() && runs.back().key == key))
                continue;

            // The first key starts where the pitched music does (an unpitched intro has none).
            const double start = runs.empty() ? (double) i * secondsPerHop
                                              : juce::jlimit (runs.back().start, duration,
                                                              (double) i * secondsPerHop - detectionDelaySeconds);
            runs.push_back ({ key, start, i });
        }

        // Short runs fold into the run before them (the first into the one after it), and
        // neighbours that end up in the same key join.
        auto endOf = [&] (size_t i) { return i + 1 < runs.size() ? runs[i + 1].start : duration; };
        for (size_t i = 0; i < runs.size() && runs.size() > 1;)
        {
            if (endOf (i) - runs[i].start >= shortestRangeSeconds)
            {
                ++i;
                continue;
            }

            if (i == 0)
                runs[1].start = runs[0].start;
            runs.erase (runs.begin() + (std::ptrdiff_t) i);

            if (i > 0 && i < runs.size() && runs[i].key == runs[i - 1].key)
                runs.erase (runs.begin() + (std::ptrdiff_t) i);
            i = i > 0 ? i - 1 : 0;
        }

        // A key change stands where the new key fits the frames it holds clearly better than the
        // old one; else the old key goes on.
        for (size_t i = 1; i < runs.size();)
        {
            const auto to = i + 1 < runs.size() ? runs[i + 1].frame : frameKeys.size();
            double gain = 0.0;
            int pitched = 0;
            for (auto f = runs[i].frame; f < to; ++f)
                if (frameKeys[f] != 0)
                {
                    gain += frameStrengths[f][(size_t) runs[i].key - 1] - frameStrengths[f][(size_t) runs[i - 1].key - 1];
                    ++pitched;
                }
            if (pitched > 0 && gain / pitched >= clearerFit)
            {
                ++i;
                continue;
            }
            runs.erase (runs.begin() + (std::ptrdiff_t) i);
            if (i < runs.size() && runs[i].key == runs[i - 1].key)
                runs.erase (runs.begin() + (std::ptrdiff_t) i);
        }

        // Each range's key is the one that fits all of its frames best, as the whole's is.
        for (size_t i = 0; i < runs.size(); ++i)
        {
            const auto to = i + 1 < runs.size() ? runs[i + 1].frame : frameKeys.size();
            std::array<double, 24> sums {};
            for (auto f = i == 0 ? (size_t) 0 : runs[i].frame; f < to; ++f)
                for (size_t k = 0; k < sums.size(); ++k)
                    sums[k] += frameStrengths[f][k];
            runs[i].key = (int) (std::max_element (sums.begin(), sums.end()) - sums.begin()) + 1;
        }
        for (size_t i = 1; i < runs.size();)
            if (runs[i].key == runs[i - 1].key)
                runs.erase (runs.begin() + (std::ptrdiff_t) i);
            else
                ++i;

        KeyResult result;

        // The whole's key is the one its profile matches best over all of it, not the longest of
        // the local estimates: a progression that dwells on the relative minor or the dominant
        // for a few bars moves the ten-second estimate there, not the song's key.
        if (std::any_of (strengths.begin(), strengths.end(), [] (double s) { return s != 0.0; }))
        {
            const auto best = (int) (std::max_element (strengths.begin(), strengths.end()) - strengths.begin());
            result.overall = KeySignature::fromPitchClass (best % 12, best >= 12 ? KeySignature::Mode::minor
                                                                                  : KeySignature::Mode::major);
        }
        for (size_t i = 0; i < runs.size(); ++i)
        {
            const bool minor = runs[i].key > 12;
            const int pitchClass = (runs[i].key - 1) % 12;
            const auto mode = minor ? KeySignature::Mode::minor : KeySignature::Mode::major;
            result.ranges.push_back ({ { runs[i].start, endOf (i) - runs[i].start },
                                       KeySignature::fromPitchClass (pitchClass, mode) });
        }
        return result;
    }
}
