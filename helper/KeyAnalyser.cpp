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
        // A key that holds for less than this is a passing chord, not a key change.
        constexpr double shortestRangeSeconds = 2.0;
        // How long after the music changes key the smoothed estimate follows: about half
        // the averaging and half the median window (more for near keys, less for far ones).
        constexpr double detectionDelaySeconds = 9.0;

        struct Run
        {
            int key;
            double start;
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
        const bool silent = rmsOf (frame, blockSize) < silenceLevel;
        frameKeys.push_back (silent || key < 1 || key > 24 ? 0 : key);
        if (! silent)
            if (const auto* keyStrengths = keyMode->getKeyStrengths())
                for (size_t k = 0; k < strengths.size(); ++k)
                    strengths[k] += keyStrengths[k];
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

            const double start = runs.empty() ? 0.0
                                              : juce::jlimit (runs.back().start, duration,
                                                              (double) i * secondsPerHop - detectionDelaySeconds);
            runs.push_back ({ key, start });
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
                runs[1].start = 0.0;
            runs.erase (runs.begin() + (std::ptrdiff_t) i);

            if (i > 0 && i < runs.size() && runs[i].key == runs[i - 1].key)
                runs.erase (runs.begin() + (std::ptrdiff_t) i);
            i = i > 0 ? i - 1 : 0;
        }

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
