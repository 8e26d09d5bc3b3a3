#pragma once

#include "document/EditList.h"
#include "document/Progress.h"
#include "processing/AudioProcess.h"

#include <vector>

namespace varn
{
    /** RAPY: multiplies each sample by the one before it, mixed with the input. */
    class Rappify : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** HROT: rotates every short-time spectrum circularly down by a fraction of its width. */
    class HarmonicRotate : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** MODU: multiplies the audio by a sine tone or by the clipboard's audio. */
    class Modulate : public ImpulseProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool needsImpulse() const override { return false; }
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** AMPF: rides the level towards a steady level or the clipboard's loudness contour. */
    class AmplitudeFit : public ImpulseProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool needsImpulse() const override { return false; }
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

        /** The mean-square level in dB of each hop-long frame; empty when cancelled. */
        static std::vector<float> levels (const EditList& audio, int hop,
                                          const ProgressCallback& progress, double span);

        /** Centred moving average over radius values on each side. */
        static std::vector<float> smooth (const std::vector<float>& values, int radius);
    };

    /** DCLP: the declipping engine with its ceiling limiter. */
    class DeclipperProcess : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** NRMS: sets the RMS level and holds peaks under a ceiling with a look-ahead limiter. */
    class RMSNormalize : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** BOOM: adds the selection played backwards. */
    class ReverseBoomerang : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    /** PANR: moves a stereo selection from one pan position to another. */
    class Panner : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        juce::String getProblem (const EditList& source) const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };
}
