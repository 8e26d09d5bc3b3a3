#include "helper/RhythmAnalyser.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // About 11.6 ms: the onset-curve rate the tempo tracker's windows are made for.
        constexpr int hopSize = 512;
        constexpr int frameLength = 2 * hopSize;
        // 44100 / 16 is about 2.8 kHz, the rate the downbeat finder expects.
        constexpr int downBeatDecimation = 16;
        constexpr int beatsPerBar = 4;
        // The tracker needs one window of the onset curve (about 6 s) to find a period.
        constexpr size_t minimumCurveLength = 512 + 2;
        constexpr int leadInFrames = 4;
        // Onset values this far below the strongest (-60 dB) are dither and room noise.
        constexpr double audibleOnsetRatio = 1.0e-3;
        // Where in an onset frame a click shows up as the curve's peak, in samples.
        constexpr double onsetOffset = hopSize / 2;

        DFConfig onsetConfig()
        {
            DFConfig config {};
            config.stepSize = hopSize;
            config.frameLength = frameLength;
            config.DFType = DF_COMPLEXSD;
            config.dbRise = 3.0;
            config.adaptiveWhitening = false;
            config.whiteningRelaxCoeff = -1.0;
            config.whiteningFloor = -1.0;
            return config;
        }

        // The slowest and fastest tempos a beat is heard at (60 to 220 BPM, with room for a tempo
        // measured a little off); outside them the beat is taken at the next level of the metre.
        constexpr double slowestBeat = 58.0, fastestBeat = 226.0;
        // Onsets halfway between the tracked beats nearly as strong as on them (music has onsets
        // between its beats, a little weaker) make a beat of their own, and so do ones this
        // strong where every other beat is as strong as the rest; a set of every other beat this
        // weak against the others is no beat.
        constexpr double alikeLevel = 0.85, evenLevel = 0.58;

        /** The strongest onset within two frames of each point, on average. */
        double onsetAt (const std::vector<double>& curve, const std::vector<double>& points)
        {
            if (points.empty())
                return 0.0;
            double sum = 0.0;
            for (auto x : points)
            {
                const auto centre = (int) std::lround (x);
                double most = 0.0;
                for (auto i = std::max (0, centre - 2); i <= std::min ((int) curve.size() - 1, centre + 2); ++i)
                    most = std::max (most, curve[(size_t) i]);
                sum += most;
            }
            return sum / (double) points.size();
        }

        /** The tempo at the level of the metre the music moves at, from beats tracked at some
            level: halfway between the beats as strong as on them is a pulse twice as fast, every
            other beat weak one half as fast. The tracker weighs periods near 120 BPM most and
            splits a period that falls between two of its frame lags over both, so a fast pulse
            (174 BPM: 29.7 frames) loses to its half (59.4 frames, nearly whole) and a slow one
            with eighth notes can win at its double: the onsets decide instead. */
        double tempoAtTheMetresLevel (const std::vector<double>& curve, const std::vector<double>& beats, double framesPerMinute)
        {
            const auto period = (beats.back() - beats.front()) / (double) (beats.size() - 1);
            const auto tempo = framesPerMinute / period;
            std::vector<double> between, even, odd;
            for (size_t i = 0; i + 1 < beats.size(); ++i)
                between.push_back (0.5 * (beats[i] + beats[i + 1]));
            for (size_t i = 0; i < beats.size(); ++i)
                (i % 2 == 0 ? even : odd).push_back (beats[i]);
            const auto on = onsetAt (curve, beats), half = onsetAt (curve, between);
            const auto evenOnsets = onsetAt (curve, even), oddOnsets = onsetAt (curve, odd);
            const auto setsAlike = std::min (evenOnsets, oddOnsets) >= alikeLevel * std::max (evenOnsets, oddOnsets);
            if (2.0 * tempo <= fastestBeat && (half >= alikeLevel * on || (half >= evenLevel * on && setsAlike)))
                return 2.0 * tempo;
            if (tempo / 2.0 >= slowestBeat && std::min (evenOnsets, oddOnsets) < evenLevel * std::max (evenOnsets, oddOnsets))
                return tempo / 2.0;
            return tempo;
        }

        double secondsOfFrame (double frame)
        {
            return std::max (0.0, (frame * hopSize + onsetOffset) / analysisSampleRate);
        }
    }

    RhythmAnalyser::RhythmAnalyser()
        : onsets (std::make_unique<DetectionFunction> (onsetConfig())),
          downBeat (std::make_unique<DownBeat> ((float) analysisSampleRate, downBeatDecimation, hopSize)),
          onsetFrames (frameLength, hopSize),
          downBeatBlocks (hopSize, hopSize),
          floatBlock (hopSize)
    {
        downBeat->setBeatsPerBar (beatsPerBar);
    }

    RhythmAnalyser::~RhythmAnalyser() = default;

    void RhythmAnalyser::push (const double* samples, int numSamples)
    {
        pushForOnsets (samples, numSamples);
        pushForBars (samples, numSamples);
    }

    void RhythmAnalyser::pushForOnsets (const double* samples, int numSamples)
    {
        onsetFrames.push (samples, numSamples, [this] (const double* frame) { addOnsetFrame (frame); });
    }

    void RhythmAnalyser::pushForBars (const double* samples, int numSamples)
    {
        downBeatBlocks.push (samples, numSamples, [this] (const double* block)
                             {
                                 std::transform (block, block + hopSize, floatBlock.begin(),
                                                 [] (double s) { return (float) s; });
                                 downBeat->pushAudioBlock (floatBlock.data());
                             });
    }

    void RhythmAnalyser::addOnsetFrame (const double* frame)
    {
        onsetCurve.push_back (onsets->processTimeDomain (frame));
        onsetFrameLoud.push_back (rmsOf (frame, frameLength) >= silenceLevel);
    }

    RhythmResult RhythmAnalyser::finish()
    {
        onsetFrames.finish ([this] (const double* frame) { addOnsetFrame (frame); });

        RhythmResult result;

        // Before the first and after the last audible onset the tracker would only
        // invent beats, so those stretches are left out.
        double loudest = 0.0;
        for (size_t i = 0; i < onsetCurve.size(); ++i)
            if (onsetFrameLoud[i])
                loudest = std::max (loudest, onsetCurve[i]);

        const auto isAudible = [&] (size_t i) { return onsetFrameLoud[i] && onsetCurve[i] > loudest * audibleOnsetRatio; };
        size_t first = 0, last = onsetCurve.size();
        while (first < onsetCurve.size() && ! isAudible (first))
            ++first;
        while (last > first && ! isAudible (last - 1))
            --last;

        if (first == last)
            return result;
        const auto firstAudible = (double) first;

        // The tracker never puts a beat on the curve's first value, so a few silent frames
        // go in front and an onset at the very start can still be a beat.
        std::vector<double> curve (leadInFrames, 0.0);
        curve.insert (curve.end(), onsetCurve.begin(), onsetCurve.begin() + (std::ptrdiff_t) last);

        if (curve.size() < minimumCurveLength)
            return result;

        TempoTrackV2 tracker ((float) analysisSampleRate, hopSize);
        std::vector<double> beatPeriods (curve.size(), 0.0), tempi, beatFrames;
        tracker.calculateBeatPeriod (curve, beatPeriods, tempi, 120.0, false);
        tracker.calculateBeats (curve, beatPeriods, beatFrames, 0.9, 4.0);

        // Tracked again at the metre's level when that is another, with the periods held near it.
        for (int level = 0; level < 2 && beatFrames.size() >= 8; ++level)
        {
            const auto period = (beatFrames.back() - beatFrames.front()) / (double) (beatFrames.size() - 1);
            const auto tempo = 60.0 * analysisSampleRate / hopSize / period;
            const auto heard = tempoAtTheMetresLevel (curve, beatFrames, 60.0 * analysisSampleRate / hopSize);
            if (std::abs (heard - tempo) < 0.25 * tempo)
                break;
            beatPeriods.assign (curve.size(), 0.0);
            tempi.clear();
            beatFrames.clear();
            tracker.calculateBeatPeriod (curve, beatPeriods, tempi, heard, true);
            tracker.calculateBeats (curve, beatPeriods, beatFrames, 0.9, 4.0);
        }

        std::vector<double> beatFramesInAudio;
        for (auto frame : beatFrames)
            if (frame - leadInFrames >= firstAudible - 1.0)
                beatFramesInAudio.push_back (frame - leadInFrames);

        for (auto frame : beatFramesInAudio)
            result.beats.push_back (secondsOfFrame (frame));

        result.beatsPerMinute = tempoOf (result.beats);

        if (beatFramesInAudio.size() > 1)
        {
            size_t length = 0;
            const float* lowRateAudio = downBeat->getBufferedAudio (length);
            std::vector<int> downBeats;
            downBeat->findDownBeats (lowRateAudio, length, beatFramesInAudio, downBeats);

            for (auto index : downBeats)
                if (index >= 0 && (size_t) index < result.beats.size())
                    result.bars.push_back (result.beats[(size_t) index]);
        }

        return result;
    }

    std::optional<float> RhythmAnalyser::tempoOf (const std::vector<double>& beatTimes)
    {
        if (beatTimes.size() < 2)
            return std::nullopt;

        const size_t span = std::min<size_t> (16, beatTimes.size() - 1);
        std::vector<double> spacings;
        for (size_t i = 0; i + span < beatTimes.size(); ++i)
            spacings.push_back ((beatTimes[i + span] - beatTimes[i]) / (double) span);

        auto middle = spacings.begin() + (std::ptrdiff_t) (spacings.size() / 2);
        std::nth_element (spacings.begin(), middle, spacings.end());

        if (! (*middle > 0.0))
            return std::nullopt;

        return (float) (60.0 / *middle);
    }
}
