/*
 * Collects interleaved float frames in a buffer, writes them to a new file and hands that file
 * over as a workspace. write fills the buffer and calls writePending when no further frame fits;
 * finish writes the rest, closes the file and builds the ScratchWorkspace. The first failed write
 * sets a flag that makes later calls to write and finish refuse. The descriptor also tells who
 * looks after the file: while it is open the destructor deletes the file, and finish sets it to
 * -1.
 */
#include "document/WorkspaceWriter.h"

#include "document/ScratchWorkspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varn
{
    namespace
    {
        constexpr size_t bufferFloats = 262144;     // 1 MB between system calls
        constexpr int silenceChunkFrames = 65536;

        // Claims the name atomically: an existing file (stale or someone else's) would
        // otherwise be appended to and read back as part of the new audio.
        int createNewFile (const juce::File& file)
        {
            // O_EXCL makes the call fail when the name exists, 0600 keeps the file to its owner,
            // and O_CLOEXEC keeps the descriptor out of programs this process starts.
            return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
    }

    WorkspaceWriter::WorkspaceWriter (const juce::File& fileToWrite, int channels, double rate)
        : file (fileToWrite), numChannels (juce::jmax (1, channels)), sampleRate (rate)
    {
        jassert (channels > 0);
        fd = createNewFile (file);

        // Without a file the buffer stays empty; write asks isOpen first and so never reaches it.
        if (fd >= 0)
            pending.resize (bufferFloats);
    }

    WorkspaceWriter::~WorkspaceWriter()
    {
        // A failed creation leaves fd negative, so a file that was there before under this name
        // isn't deleted.
        if (fd >= 0)
        {
            ::close (fd);
            fd = -1;
            file.deleteFile();
        }
    }

    bool WorkspaceWriter::isOpen() const noexcept
    {
        return fd >= 0 && ! failed;
    }

    bool WorkspaceWriter::writePending()
    {
        const auto* bytes = reinterpret_cast<const char*> (pending.data());
        auto left = pendingFloats * sizeof (float);
        pendingFloats = 0;

        while (left > 0)
        {
            const auto written = ::write (fd, bytes, left);

            // A signal arrived before anything was written, so the same bytes are tried again.
            if (written < 0 && errno == EINTR)
                continue;

            // Zero counts as a failure too, or the loop could turn forever without getting on.
            if (written <= 0)
            {
                failed = true;
                return false;
            }

            // The system may take only part of the bytes; the next round sends the rest.
            bytes += written;
            left -= (size_t) written;
        }

        return true;
    }

    bool WorkspaceWriter::write (const juce::AudioBuffer<float>& source, int sourceStart, int numFrames)
    {
        if (! isOpen())
            return false;

        if (numFrames <= 0)
            return true;

        jassert (sourceStart >= 0 && sourceStart + numFrames <= source.getNumSamples());

        const int sourceChannels = source.getNumChannels();
        // Whole frames only: six channels give 43690 frames, and the last 4 floats of the buffer
        // stay unused.
        const auto framesPerBuffer = (int) (bufferFloats / (size_t) numChannels);

        // Interleaved straight into the buffer, which goes to the file whenever it is full.
        for (int done = 0; done < numFrames;)
        {
            // At least one frame, because the end of each round empties a buffer that can't take
            // another. That is what keeps this loop moving.
            const auto room = framesPerBuffer - (int) (pendingFloats / (size_t) numChannels);
            const auto frames = std::min (numFrames - done, room);
            float* const base = pending.data() + pendingFloats;

            for (int c = 0; c < numChannels; ++c)
            {
                float* out = base + c;

                if (c < sourceChannels)
                {
                    const float* in = source.getReadPointer (c, sourceStart + done);

                    if (numChannels == 1)
                        std::memcpy (out, in, (size_t) frames * sizeof (float));
                    else
                        for (int i = 0; i < frames; ++i, out += numChannels)
                            *out = in[i];
                }
                else
                {
                    for (int i = 0; i < frames; ++i, out += numChannels)
                        *out = 0.0f;
                }
            }

            pendingFloats += (size_t) frames * (size_t) numChannels;
            done += frames;

            if (pendingFloats + (size_t) numChannels > bufferFloats && ! writePending())
                return false;
        }

        // Reached only when the whole call went through; finish passes this count on as the length
        // of the workspace.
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

        const bool written = writePending();
        // Closed even when the write failed, so the descriptor doesn't leak. Closing can itself
        // report a late write error, so its result counts as well.
        const bool closed = ::close (fd) == 0;
        fd = -1;

        if (! written || ! closed)
        {
            failed = true;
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
