#pragma once

#include "document/WorkspacePeaks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace varn
{
    /** An immutable store of audio frames: a buffer in memory, an audio file read in place or
        a scratch file. Held as std::shared_ptr<const Workspace> by every edit list, document
        state and job that uses it, and read from any thread at once; it lives until its last
        user lets it go. */
    class Workspace
    {
    public:
        Workspace (int numChannels, double sampleRate, juce::int64 length);
        virtual ~Workspace();

        //==============================================================================
        int getNumChannels() const noexcept        { return numChannels; }
        double getSampleRate() const noexcept      { return sampleRate; }
        juce::int64 getLength() const noexcept     { return length; }

        /** "memory", the file's name, or "scratch:" + the file's name. */
        virtual juce::String getDescription() const = 0;

        /** The audio file that the workspace stands for; empty for memory and scratch. */
        virtual juce::File getSourceFile() const;

        /** True when the file under the workspace was changed, cut or removed by someone
            else since it was opened, so what it reads may no longer be the audio that was
            opened (frames that are gone read as silence). */
        virtual bool hasFileChanged() const;

        //==============================================================================
        /** Fills every channel of dest from destStart for numFrames with the frames from
            position. Frames outside 0 .. length read as zeros, destination channels beyond
            the workspace's are zeroed and workspace channels beyond the buffer's dropped. */
        void read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numFrames) const;

        /** The raw read behind read(): exactly numChannels destination pointers, and frames
            that the caller guarantees to lie within 0 .. length. */
        virtual void readInRange (float* const* dest, juce::int64 start, int numFrames) const = 0;

        /** Where the workspace holds frames start .. start + numFrames as plain floats, one
            pointer per channel into `channels` (numChannels of them), for reading in place;
            false where it holds them in some other form. Frames lie within 0 .. length. */
        virtual bool getFramesInPlace (const float** channels, juce::int64 start, int numFrames) const;

        //==============================================================================
        /** The overview; filled by one builder while others read its finished blocks. */
        WorkspacePeaks& getPeaks() const noexcept  { return *peaks; }

        /** Sets the flag that the overview builder has taken this workspace; returns whether
            it was set already. */
        bool markOverviewRequested() const noexcept { return overviewRequested.exchange (true); }

        /** Builds the rest of the overview in chunks of 65536 frames, asking keepGoing (when
            set) before each; true when complete, false when stopped. */
        bool buildPeaks (const std::function<bool()>& keepGoing) const;

    private:
        const int numChannels;
        const double sampleRate;
        const juce::int64 length;
        std::unique_ptr<WorkspacePeaks> peaks;
        mutable std::atomic<bool> overviewRequested { false };

        JUCE_DECLARE_NON_COPYABLE (Workspace)
    };

    //==============================================================================
    /** A workspace over a buffer in memory: drawn samples and small computed results. */
    class MemoryWorkspace final : public Workspace
    {
    public:
        MemoryWorkspace (juce::AudioBuffer<float> buffer, double sampleRate);

        juce::String getDescription() const override    { return "memory"; }
        void readInRange (float* const* dest, juce::int64 start, int numFrames) const override;
        bool getFramesInPlace (const float** channels, juce::int64 start, int numFrames) const override;

        const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }

    private:
        const juce::AudioBuffer<float> buffer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryWorkspace)
    };
}
