#pragma once

#include "document/Workspace.h"

namespace varn
{
    /** A finished scratch file: headerless interleaved 32-bit floats in the machine's byte
        order, frame n of channel c at byte 4 × (n × channels + c). Memory-mapped, so reads
        are plain copies. Owns the file and deletes it when the last user lets it go. Only
        WorkspaceWriter::finish makes these. */
    class ScratchWorkspace final : public Workspace
    {
    public:
        ScratchWorkspace (const juce::File& file, int numChannels, double sampleRate, juce::int64 length);
        ~ScratchWorkspace() override;

        juce::String getDescription() const override;
        bool hasFileChanged() const override        { return faulted; }
        void readInRange (float* const* dest, juce::int64 start, int numFrames) const override;

        const juce::File& getFile() const noexcept  { return file; }

        /** False when the file could not be mapped whole (it then reads silence). */
        bool isMapped() const noexcept              { return data != nullptr || getLength() == 0; }

    private:
        const juce::File file;
        std::unique_ptr<juce::MemoryMappedFile> map;
        const float* data = nullptr;
        mutable std::atomic<juce::int64> readableEnd { 0 };
        mutable std::atomic<bool> faulted { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScratchWorkspace)
    };
}
