#pragma once

#include "document/FileReading.h"
#include "document/Workspace.h"

namespace varn
{
    /** A finished scratch file: headerless interleaved 32-bit floats in the machine's byte
        order, frame n of channel c at byte 4 × (n × channels + c). Owns the file and deletes
        it when the last user lets it go. Only WorkspaceWriter::finish makes these. Reads
        need no lock; frames that the file no longer holds (cut by someone else) read as
        silence and hasFileChanged() reports it. */
    class ScratchWorkspace final : public Workspace
    {
    public:
        ScratchWorkspace (const juce::File& file, int numChannels, double sampleRate, juce::int64 length);
        ~ScratchWorkspace() override;

        juce::String getDescription() const override;
        bool hasFileChanged() const override        { return cut; }
        void readInRange (float* const* dest, juce::int64 start, int numFrames) const override;

        const juce::File& getFile() const noexcept  { return file; }

        /** False when the file could not be opened (it then reads silence). */
        bool isReadable() const noexcept            { return source.isOpen() || getLength() == 0; }

    private:
        const juce::File file;
        const ReadOnlyFile source;
        mutable std::atomic<bool> cut { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScratchWorkspace)
    };
}
