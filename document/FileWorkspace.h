#pragma once

#include "document/Workspace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace varn
{
    /** A workspace that reads an audio file (WAV or AIFF) in place through a memory-mapped
        reader. Its channels, rate and length never change; saving may swap the file it reads
        (reopenFile) or close it for a moment (closeFile), during which it reads silence.
        If another program cuts the file while it is mapped, the frames that are gone read as
        silence and hasFileChanged() reports it. */
    class FileWorkspace final : public Workspace
    {
    public:
        /** Opens a file by its extension's format; null when it is not a file that can be
            read in place whole (the opener then decodes it instead). The out-parameters are
            optional. The manager owns the format that the workspace keeps using, so it must
            outlive the workspace (the application's one AudioFileIO holds it). */
        static std::shared_ptr<FileWorkspace> open (const juce::File& file, juce::AudioFormatManager& manager,
                                                    juce::StringPairArray* metadata = nullptr,
                                                    juce::String* formatName = nullptr,
                                                    int* bitsPerSample = nullptr);

        /** A reader with the whole file mapped, or null. */
        static std::unique_ptr<juce::MemoryMappedAudioFormatReader> openReader (juce::AudioFormat& format,
                                                                                const juce::File& file);

        /** The whole frames a WAV or AIFF file holds from the start of its sample data to its
            end: fewer than its header declares when the file was cut short. Nothing when the
            format cannot say where its samples start. */
        static std::optional<juce::int64> framesInFile (juce::AudioFormat& format, const juce::File& file);

        /** Takes over a reader made by openReader. */
        FileWorkspace (const juce::File& file, juce::AudioFormat* format,
                       std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader);

        /** Deletes the file when it was marked as a temporary one. */
        ~FileWorkspace() override;

        //==============================================================================
        juce::String getDescription() const override;

        /** The file read now, or the empty file when it is a temporary one. */
        juce::File getSourceFile() const override;

        bool hasFileChanged() const override;

        void readInRange (float* const* dest, juce::int64 start, int numFrames) const override;

        //==============================================================================
        /** Reads from another file of the same length from now on (a save rewrote or moved
            the file). deleteWhenDone, once set, stays set. False, changing nothing, when
            the file cannot be read in place or its length or channel count differs. */
        bool reopenFile (const juce::File& file, bool deleteWhenDone);

        /** Lets go of the file so that it can be replaced; reads give silence until
            reopenFile succeeds. */
        void closeFile();

        /** The file read now (also a temporary one). */
        juce::File getFile() const;

        /** Marks the file as a temporary one to delete with the workspace; openers call it on
            a fresh workspace over a file they decoded, before sharing it. */
        void setDeleteWhenDone() noexcept           { deleteWhenDone = true; }
        bool getDeleteWhenDone() const noexcept     { return deleteWhenDone; }

        juce::AudioFormat* getFormat() const noexcept       { return format; }

        /** Size and modification time of the file when it was opened; never updated. */
        juce::int64 getFileSize() const noexcept            { return fileSize; }
        juce::Time getModificationTime() const noexcept     { return modificationTime; }

    private:
        juce::File file;
        juce::AudioFormat* const format;
        const juce::int64 fileSize;
        const juce::Time modificationTime;
        std::atomic<bool> deleteWhenDone { false };

        struct PcmReader;
        static std::unique_ptr<PcmReader> makePcmReader (const juce::File&, const juce::AudioFormat*,
                                                         juce::MemoryMappedAudioFormatReader&);

        juce::CriticalSection lock;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader;
        std::unique_ptr<PcmReader> pcm;   // a faster way to the same frames, when there is one

        // What the current file looked like when this workspace took it, to notice changes.
        juce::int64 currentFileSize = 0;
        juce::Time currentModificationTime;
        mutable std::atomic<juce::int64> readableEnd { 0 };
        mutable std::atomic<bool> faulted { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileWorkspace)
    };
}
