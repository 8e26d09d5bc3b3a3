#include "document/FileWorkspace.h"

#include "document/MappedReadGuard.h"

namespace varn
{
    FileWorkspace::FileWorkspace (const juce::File& fileToRead, juce::AudioFormat* formatUsed,
                                  std::unique_ptr<juce::MemoryMappedAudioFormatReader> readerToUse)
        : Workspace (readerToUse != nullptr ? (int) readerToUse->numChannels : 0,
                     readerToUse != nullptr ? readerToUse->sampleRate : 0.0,
                     readerToUse != nullptr ? readerToUse->lengthInSamples : 0),
          file (fileToRead),
          format (formatUsed),
          fileSize (fileToRead.getSize()),
          modificationTime (fileToRead.getLastModificationTime()),
          reader (std::move (readerToUse)),
          currentFileSize (fileSize),
          currentModificationTime (modificationTime),
          readableEnd (getLength())
    {
        jassert (reader != nullptr);
    }

    FileWorkspace::~FileWorkspace()
    {
        reader.reset();

        if (deleteWhenDone)
            file.deleteFile();
    }

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> FileWorkspace::openReader (juce::AudioFormat& format,
                                                                                    const juce::File& file)
    {
        auto stream = file.createInputStream();

        if (stream == nullptr)
            return {};

        // An ordinary reader first: it validates the file before anything is mapped.
        {
            std::unique_ptr<juce::AudioFormatReader> check (format.createReaderFor (stream.release(), true));

            if (check == nullptr || check->sampleRate <= 0 || check->numChannels == 0)
                return {};
        }

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

        if (mapped == nullptr || mapped->lengthInSamples <= 0 || mapped->numChannels == 0
             || ! mapped->mapEntireFile()
             || mapped->getMappedSection() != juce::Range<juce::int64> (0, mapped->lengthInSamples))
            return {};

        return mapped;
    }

    std::shared_ptr<FileWorkspace> FileWorkspace::open (const juce::File& file, juce::AudioFormatManager& manager,
                                                        juce::StringPairArray* metadata, juce::String* formatName,
                                                        int* bitsPerSample)
    {
        auto* format = manager.findFormatForFileExtension (file.getFileExtension());

        if (format == nullptr)
            return {};

        auto reader = openReader (*format, file);

        if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0)
            return {};

        if (metadata != nullptr)
        {
            // Memory-mapped readers do not collect metadata.
            if (std::unique_ptr<juce::AudioFormatReader> plain { manager.createReaderFor (file) })
                metadata->addArray (plain->metadataValues);
        }

        if (formatName != nullptr)
            *formatName = format->getFormatName();

        if (bitsPerSample != nullptr)
            *bitsPerSample = (int) reader->bitsPerSample;

        return std::make_shared<FileWorkspace> (file, format, std::move (reader));
    }

    juce::String FileWorkspace::getDescription() const
    {
        return getFile().getFileName();
    }

    juce::File FileWorkspace::getSourceFile() const
    {
        const juce::ScopedLock sl (lock);
        return deleteWhenDone ? juce::File() : file;
    }

    juce::File FileWorkspace::getFile() const
    {
        const juce::ScopedLock sl (lock);
        return file;
    }

    bool FileWorkspace::hasFileChanged() const
    {
        if (faulted)
            return true;

        const juce::ScopedLock sl (lock);

        if (reader == nullptr)
            return false; // closed on purpose while a save replaces it

        return ! file.existsAsFile()
            || file.getSize() != currentFileSize
            || file.getLastModificationTime() != currentModificationTime;
    }

    void FileWorkspace::readInRange (float* const* dest, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());
        const int channels = getNumChannels();
        const juce::ScopedLock sl (lock);

        if (reader == nullptr)
        {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (dest[c], numFrames);

            return;
        }

        auto* r = reader.get();

        readMappedFrames (dest, channels, start, numFrames, readableEnd, faulted,
                          [r, channels] (float* const* into, juce::int64 from, int count)
                          {
                              r->read (into, channels, from, count);
                          });
    }

    bool FileWorkspace::reopenFile (const juce::File& newFile, bool shouldDeleteWhenDone)
    {
        if (format == nullptr)
            return false;

        auto newReader = openReader (*format, newFile);

        if (newReader == nullptr || newReader->lengthInSamples != getLength()
             || (int) newReader->numChannels != getNumChannels())
            return false;

        const juce::ScopedLock sl (lock);
        reader = std::move (newReader);
        file = newFile;
        currentFileSize = newFile.getSize();
        currentModificationTime = newFile.getLastModificationTime();
        readableEnd = getLength();
        faulted = false;

        if (shouldDeleteWhenDone)
            deleteWhenDone = true;

        return true;
    }

    void FileWorkspace::closeFile()
    {
        const juce::ScopedLock sl (lock);
        reader.reset();
    }
}
