#include "document/ScratchWorkspace.h"

#include "document/MappedReadGuard.h"

namespace varn
{
    ScratchWorkspace::ScratchWorkspace (const juce::File& fileToOwn, int numChannels, double sampleRate, juce::int64 length)
        : Workspace (numChannels, sampleRate, length),
          file (fileToOwn)
    {
        if (length > 0 && numChannels > 0)
        {
            map = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly, false);
            const auto needed = (size_t) length * (size_t) numChannels * sizeof (float);

            if (map->getData() != nullptr && map->getSize() >= needed)
                data = static_cast<const float*> (map->getData());
            else
                map.reset();
        }

        readableEnd = data != nullptr ? length : 0;
    }

    ScratchWorkspace::~ScratchWorkspace()
    {
        map.reset();
        file.deleteFile();
    }

    juce::String ScratchWorkspace::getDescription() const
    {
        return "scratch:" + file.getFileName();
    }

    void ScratchWorkspace::readInRange (float* const* dest, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());
        const int channels = getNumChannels();
        const float* const frames = data;

        readMappedFrames (dest, channels, start, numFrames, readableEnd, faulted,
                          [frames, channels] (float* const* into, juce::int64 from, int count)
                          {
                              const float* source = frames + from * channels;
                              prefaultMapped (source, (size_t) count * (size_t) channels * sizeof (float));

                              if (channels == 1)
                              {
                                  std::memcpy (into[0], source, (size_t) count * sizeof (float));
                                  return;
                              }

                              for (int i = 0; i < count; ++i)
                                  for (int c = 0; c < channels; ++c)
                                      into[c][i] = *source++;
                          });
    }
}
