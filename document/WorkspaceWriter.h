#pragma once

#include "document/Workspace.h"

#include <vector>

namespace varn
{
    /** Writes one scratch file (see ScratchWorkspace for the format) and turns it into a
        workspace with finish(). Used by one thread at a time. A writer that is destroyed
        unfinished, or whose writes failed, deletes its file. */
    class WorkspaceWriter
    {
    public:
        /** Creates the file, which must not exist yet (an existing file is never reused). */
        WorkspaceWriter (const juce::File& file, int numChannels, double sampleRate);
        ~WorkspaceWriter();

        //==============================================================================
        /** Appends numFrames frames of source from sourceStart; channels the source lacks are
            written as zeros. False once any write has failed. */
        bool write (const juce::AudioBuffer<float>& source, int sourceStart, int numFrames);

        /** Appends silence in chunks of at most 65536 frames; true for a count of 0 or less. */
        bool writeSilence (juce::int64 numFrames);

        /** Writes what is buffered, closes the file and returns the finished workspace, or
            null (and the file is deleted) when anything failed. The file is not synced to the
            disk: scratch audio lives only as long as this run, and waiting for the disk would
            cost a long copy seconds. */
        std::shared_ptr<const Workspace> finish();

        //==============================================================================
        /** True while the file is open and no write has failed. */
        bool isOpen() const noexcept;

        const juce::File& getFile() const noexcept          { return file; }
        int getNumChannels() const noexcept                 { return numChannels; }
        double getSampleRate() const noexcept               { return sampleRate; }
        juce::int64 getFramesWritten() const noexcept       { return framesWritten; }
        bool hasFailed() const noexcept                     { return failed; }

    private:
        const juce::File file;
        const int numChannels;
        const double sampleRate;
        juce::int64 framesWritten = 0;
        bool failed = false;
        int fd = -1;
        std::vector<float> pending;         // interleaved frames not written yet
        size_t pendingFloats = 0;

        bool writePending();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceWriter)
    };
}
