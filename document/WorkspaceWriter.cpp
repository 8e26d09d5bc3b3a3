#include "document/WorkspaceWriter.h"

#include "document/ScratchWorkspace.h"

#include <fcntl.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        constexpr size_t streamBufferBytes = 1048576;
        constexpr int silenceChunkFrames = 65536;

        // Claims the name atomically: an existing file (stale or someone else's) would
        // otherwise be appended to and read back as part of the new audio.
        bool createNewFile (const juce::File& file)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (fd < 0)
                return false;

            ::close (fd);
            return true;
        }
    }

    WorkspaceWriter::WorkspaceWriter (const juce::File& fileToWrite, int channels, double rate)
        : file (fileToWrite), numChannels (juce::jmax (1, channels)), sampleRate (rate)
    {
        jassert (channels > 0);

        if (createNewFile (file))
        {
            stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

            if (stream->failedToOpen())
                failed = true;
        }
    }

    WorkspaceWriter::~WorkspaceWriter()
    {
        if (stream != nullptr)
        {
            stream.reset();
            file.deleteFile();
        }
    }

    bool WorkspaceWriter::isOpen() const noexcept
    {
        return stream != nullptr && stream->getStatus().wasOk() && ! failed;
    }

    bool WorkspaceWriter::write (const juce::AudioBuffer<float>& source, int sourceStart, int numFrames)
    {
        if (! isOpen())
            return false;

        if (numFrames <= 0)
            return true;

        jassert (sourceStart >= 0 && sourceStart + numFrames <= source.getNumSamples());

        const int sourceChannels = source.getNumChannels();
        const float* raw;

        if (numChannels == 1 && sourceChannels >= 1)
        {
            raw = source.getReadPointer (0, sourceStart);
        }
        else
        {
            interleaved.resize ((size_t) numChannels * (size_t) numFrames);

            for (int c = 0; c < numChannels; ++c)
            {
                float* out = interleaved.data() + c;

                if (c < sourceChannels)
                {
                    const float* in = source.getReadPointer (c, sourceStart);

                    for (int i = 0; i < numFrames; ++i, out += numChannels)
                        *out = in[i];
                }
                else
                {
                    for (int i = 0; i < numFrames; ++i, out += numChannels)
                        *out = 0.0f;
                }
            }

            raw = interleaved.data();
        }

        if (! stream->write (raw, (size_t) numChannels * (size_t) numFrames * sizeof (float)))
        {
            failed = true;
            return false;
        }

        framesWritten += numFrames;
        return true;
    }

    bool WorkspaceWriter::writeSilence (juce::int64 numFrames)
    {
        if (numFrames <= 0)
            return true;

        juce::AudioBuffer<float> silence (numChannels, (int) juce::jmin (numFrames, (juce::int64) silenceChunkFrames));
        silence.clear();
        bool ok = true;

        while (numFrames > 0 && ok)
        {
            const auto n = (int) juce::jmin (numFrames, (juce::int64) silenceChunkFrames);
            ok = write (silence, 0, n);
            numFrames -= n;
        }

        return ok;
    }

    std::shared_ptr<const Workspace> WorkspaceWriter::finish()
    {
        if (! isOpen())
            return {}; // the destructor deletes the file

        stream->flush();
        const bool ok = stream->getStatus().wasOk();
        stream.reset();

        if (! ok)
        {
            file.deleteFile();
            return {};
        }

        auto workspace = std::make_shared<const ScratchWorkspace> (file, numChannels, sampleRate, framesWritten);

        // A file that cannot be read back would read as silence: report it rather than hand
        // out audio that is not there (the workspace deletes the file as it goes).
        if (! workspace->isReadable())
            return {};

        return workspace;
    }
}
