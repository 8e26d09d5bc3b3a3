// Reading a long WAV file in place through an edit list, against libsndfile reading the same
// file; and the cost of finding a block's start in lists of many segments.

#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "document/ScratchSpace.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <random>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;
    // The cast comes before the product, so the count is whole frames in 64 bits: 48000 * 3600 =
    // 172,800,000.
    constexpr juce::int64 hourFrames = (juce::int64) rate * 3600;
    constexpr int blockFrames = 65536;

    // The benchmark library may call a benchmark function several times, so the formats are
    // registered only while the manager knows none. A second registration would add the same
    // formats again.
    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;
        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();
        return manager;
    }

    // One hour of 16-bit stereo, made once per run and removed when the run ends.
    class HourFile
    {
    public:
        HourFile()
        {
            juce::WavAudioFormat wav;
            // A JUCE output stream opened on an existing file appends to it, so leftovers of that
            // name have to go first.
            file.deleteFile();
            auto stream = file.createOutputStream();
            // The writer takes over the released stream. Its destructor completes the WAV header,
            // which happens as the constructor ends and so before hourFile() hands the file to a
            // reader.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, channels, 16, {}, 0));

            juce::AudioBuffer<float> block (channels, blockFrames);
            juce::Random random (1);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockFrames; ++i)
                    block.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);

            // The same block is written over and over. An hour is 2636 whole blocks and a
            // remainder, so the last write is cut to 172,800,000 - 172,752,896 = 47,104 frames.
            for (juce::int64 done = 0; done < hourFrames; done += blockFrames)
                writer->writeFromAudioSampleBuffer (block, 0, (int) juce::jmin ((juce::int64) blockFrames, hourFrames - done));
        }

        ~HourFile() { file.deleteFile(); }

        const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("varn-bench-hour-" + juce::String (juce::Time::currentTimeMillis()) + ".wav");
    };

    // Built by the first benchmark that asks and deleted by the static's destructor at exit. Both
    // callers ask before their loops, so writing the hour is not timed.
    const juce::File& hourFile()
    {
        static HourFile instance;
        return instance.file;
    }

    // Each pass reads a freshly opened workspace; opening and closing are not timed.
    void editListReadsAnHourInPlace (benchmark::State& state)
    {
        const auto& file = hourFile();
        juce::AudioBuffer<float> block (channels, blockFrames);

        for (auto _ : state)
        {
            state.PauseTiming();
            auto list = varn::EditList::fromWorkspace (varn::FileWorkspace::open (file, formats()));
            state.ResumeTiming();

            for (juce::int64 position = 0; position < list.getLength(); position += blockFrames)
                list.read (block, 0, position, blockFrames);

            benchmark::DoNotOptimize (block.getReadPointer (0)[blockFrames - 1]);

            state.PauseTiming();
            // Dropping the segments here lets go of the workspace while the clock is stopped. Left
            // to the end of the loop body, that would fall in the timed part.
            list = varn::EditList();
            state.ResumeTiming();
        }

        // Two bytes for each 16-bit sample: 172,800,000 * 2 * 2 = 691,200,000 bytes a pass. The
        // libsndfile benchmark uses the same formula, so the two rates compare directly.
        state.SetBytesProcessed (state.iterations() * hourFrames * channels * 2);
    }

    void libsndfileReadsAnHour (benchmark::State& state)
    {
        const auto& file = hourFile();
        // libsndfile interleaves the channels, so one buffer holds 2 * 65536 = 131,072 floats,
        // while sf_readf_float counts in frames.
        std::vector<float> block ((size_t) channels * blockFrames);

        for (auto _ : state)
        {
            // libsndfile wants the format field zeroed when it opens a file for reading. Opening
            // and closing are inside the timed part here.
            SF_INFO info {};
            SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

            // The call returns the number of frames read, and zero at the end of the file stops
            // the loop.
            while (sf_readf_float (sf, block.data(), blockFrames) > 0)
            {
            }

            sf_close (sf);
            benchmark::DoNotOptimize (block[0]);
        }

        state.SetBytesProcessed (state.iterations() * hourFrames * channels * 2);
    }

    // Ten minutes of stereo written to a scratch file, then read back once in blocks, as a
    // chain of processes does with each stage's result; the write is not timed.
    void scratchFileReadBack (benchmark::State& state)
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-bench-scratch");
        varn::ScratchSpace space (folder);
        juce::AudioBuffer<float> block (channels, blockFrames);
        block.clear();
        constexpr juce::int64 frames = (juce::int64) rate * 600;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto writer = space.createWriter (channels, rate);
            for (juce::int64 done = 0; done < frames; done += blockFrames)
                writer->write (block, 0, blockFrames);
            // finish() turns what was written into a workspace for the list. The writer is then
            // destroyed before the clock restarts, so its clean-up is not counted.
            auto list = varn::EditList::fromWorkspace (writer->finish());
            writer.reset();
            state.ResumeTiming();

            for (juce::int64 position = 0; position < list.getLength(); position += blockFrames)
                list.read (block, 0, position, blockFrames);

            benchmark::DoNotOptimize (block.getReadPointer (0)[blockFrames - 1]);

            state.PauseTiming();
            list = varn::EditList();
            state.ResumeTiming();
        }

        folder.deleteRecursively();
        // Counted at four bytes a sample, against two for the 16-bit WAV file.
        state.SetBytesProcessed (state.iterations() * frames * channels * 4);
    }

    // A list of n segments over one workspace, every other one silent, read in 512-frame
    // blocks at random places: the time per read should barely grow with n.
    void readInAListOfManySegments (benchmark::State& state)
    {
        const auto segments = (int) state.range (0);
        juce::AudioBuffer<float> audio (channels, 1 << 20);
        audio.clear();
        const auto workspace = std::make_shared<const varn::MemoryWorkspace> (std::move (audio), rate);

        varn::EditList list (channels, rate);
        // A fixed seed, so lists of the same size have the same segments on every run.
        std::mt19937 random (7);

        for (int i = 0; i < segments; ++i)
        {
            // Lengths run from 64 to 575 frames. Starts stay below 524,288, so a segment ends well
            // inside the 1,048,576 frames of the workspace. A null workspace stands for silence.
            const juce::int64 length = 64 + (juce::int64) (random() % 512);

            if (i % 2 == 0)
                list.append (varn::Segment { workspace, (juce::int64) (random() % (1 << 19)), length });
            else
                list.append (varn::Segment { nullptr, 0, length });
        }

        juce::AudioBuffer<float> block (channels, 512);
        // The upper bound is inclusive and keeps every read inside the list. Even the shortest
        // list, 10 segments of at least 64 frames, has 640 frames and leaves starts 0 to 128 to
        // choose from.
        std::uniform_int_distribution<juce::int64> where (0, list.getLength() - 512);

        for (auto _ : state)
        {
            list.read (block, 0, where (random), 512);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        }

        state.counters["segments"] = list.getNumSegments();
    }
}

BENCHMARK (editListReadsAnHourInPlace)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (libsndfileReadsAnHour)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (scratchFileReadBack)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (readInAListOfManySegments)->Arg (10)->Arg (1000)->Arg (10000)->Arg (100000);
