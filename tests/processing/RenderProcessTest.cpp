/*
 * Tests the common render path and the block loop beneath it: range clipping, refusals, error
 * messages, progress and cancelling. Recorder notes the calls it receives and Silent writes
 * nothing, so the tests can tell whether a process ran, how far it got and what the caller was
 * told. In every case the outcome has three parts to keep apart: a result, a failure with a
 * message, or a cancel with an empty one. Most failure tests also look for leftover scratch files.
 */
#include "ProcessTestSupport.h"

#include "processing/GainProcesses.h"
#include "processing/ProcessRegistry.h"
#include "processing/RenderProcess.h"

#include <ctime>


using namespace varn;
using namespace varn::test;

namespace
{
    /** Records what the block loop hands it and adds 1 to every sample. */
    class Recorder : public BlockProcess
    {
    public:
        // With analysing set, the block loop makes a pass through analyse before it prepares and
        // writes.
        explicit Recorder (bool analyse = false) : analysing (analyse) {}

        const ProcessInfo& getInfo() const override
        {
            static const ProcessInfo info = [] { ProcessInfo i; i.id = "TEST"; i.title = "Test..."; return i; }();
            return info;
        }

        // Text set by a test makes renderProcess refuse the job and return that text as the error.
        juce::String getProblem (const EditList&) const override { return problem; }
        bool needsAnalysis() const override { return analysing; }
        void analyse (const juce::AudioBuffer<float>&, int numFrames) override { analysed.push_back (numFrames); }

        void prepare (const juce::NamedValueSet&, int channels, double rate, juce::int64 length) override
        {
            preparedLength = length;
            preparedChannels = channels;
        }

        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override
        {
            blocks.emplace_back (position, numFrames);

            // The added 1 proves that a sample passed through processBlock, as opposed to being
            // copied straight from the source.
            for (int c = 0; c < block.getNumChannels(); ++c)
                juce::FloatVectorOperations::add (block.getWritePointer (c), 1.0f, numFrames);
        }

        bool analysing;
        juce::String problem;
        std::vector<int> analysed;
        std::vector<std::pair<juce::int64, int>> blocks;
        // -1 cannot be a real length, so it marks that prepare was not called.
        juce::int64 preparedLength = -1;
        int preparedChannels = -1;
    };

    /** A process that writes nothing, or fails without being cancelled. */
    class Silent : public AudioProcess
    {
    public:
        explicit Silent (bool succeed) : succeeds (succeed) {}

        const ProcessInfo& getInfo() const override
        {
            // The title ends in dots on purpose: the failure message is expected without them.
            static const ProcessInfo info = [] { ProcessInfo i; i.id = "NONE"; i.title = "Nothing..."; return i; }();
            return info;
        }

        bool render (const EditList&, const juce::NamedValueSet&, WorkspaceWriter&, const ProgressCallback&) override
        {
            return succeeds;
        }

        bool succeeds;
    };
}

TEST (RenderProcess, ClipsTheRangeToTheSource)
{
    Scratch scratch;
    // Every sample encodes its channel and frame, for instance 1900 for channel 1, frame 900, so a
    // wrong offset or a swapped channel shows up in the value.
    const auto source = makeList (makeBuffer (2, 1000, [] (int c, int i) { return c * 1000 + i; }));
    juce::String error;

    struct Case { juce::Range<juce::int64> range; juce::int64 first, length; };

    // Ranges are start and end, not start and length. Against 1000 frames, -50 to 100 leaves 0 to
    // 100, and 900 to 5000 leaves 900 to 1000, both 100 frames long.
    for (const auto& c : { Case { { -50, 100 }, 0, 100 }, Case { { 900, 5000 }, 900, 100 }, Case { { -1, 2000 }, 0, 1000 } })
    {
        Recorder process;
        const auto result = renderProcess (process, {}, source, c.range, scratch.space, {}, error);
        ASSERT_TRUE (result.has_value()) << error;
        EXPECT_EQ (result->getLength(), c.length);
        EXPECT_EQ (result->getNumChannels(), 2);
        EXPECT_EQ (result->getSampleRate(), 48000.0);

        const auto audio = readAll (*result);
        EXPECT_EQ (audio.getSample (0, 0), (float) c.first + 1.0f);
        // For the second case this is channel 1, frame 999: 1999 in the source, 2000 after the
        // added 1.
        EXPECT_EQ (audio.getSample (1, (int) c.length - 1), (float) (1000 + c.first + c.length - 1) + 1.0f);
    }
}

TEST (RenderProcess, RefusesEmptyRangesAndProblemsWithoutRunning)
{
    Scratch scratch;
    const auto source = makeList (noise (1, 100));

    struct Case { EditList source; juce::Range<juce::int64> range; juce::String problem; const char* error; };

    // The first three ranges cover no frame of the 100-frame source: one is empty, one starts at
    // its end, one stops at its start. The fourth source has no audio, and the last case is a
    // valid range that the process itself refuses.
    const Case cases[] = {
        { source, { 50, 50 }, {}, "There is no audio to process." },
        { source, { 100, 200 }, {}, "There is no audio to process." },
        { source, { -20, 0 }, {}, "There is no audio to process." },
        { EditList (2, 44100.0), { 0, 100 }, {}, "There is no audio to process." },
        { source, { 0, 100 }, "Select at least two channels.", "Select at least two channels." },
    };

    for (const auto& c : cases)
    {
        Recorder process;
        process.problem = c.problem;
        juce::String error;
        EXPECT_FALSE (renderProcess (process, {}, c.source, c.range, scratch.space, {}, error).has_value());
        EXPECT_EQ (error, juce::String (c.error));
        EXPECT_EQ (process.preparedLength, -1) << "the process must not run";
    }

    // A refusal must come before any scratch file is left behind.
    EXPECT_EQ (scratch.countFiles(), 0);
}

TEST (RenderProcess, AnEmptyResultIsAnEmptyListNotAFailure)
{
    Scratch scratch;
    Silent process (true);
    // Old text shows that a success clears the error too.
    juce::String error = "stale";
    // No frames are written, so the channel count and rate must come from the source. The unusual
    // 3 channels and 22050 Hz rule out a match with default values.
    const auto result = renderProcess (process, {}, makeList (noise (3, 10), 22050.0), { 0, 10 }, scratch.space, {}, error);

    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (result->getLength(), 0);
    EXPECT_EQ (result->getNumChannels(), 3);
    EXPECT_EQ (result->getSampleRate(), 22050.0);
}

TEST (RenderProcess, AFailureIsNotPassedOffAsACancel)
{
    Scratch scratch;
    Silent process (false);
    juce::String error;
    int calls = 0;
    // The callback always agrees to go on, so a false from render cannot be a cancel and has to
    // produce a message.
    const auto result = renderProcess (process, {}, makeList (noise (1, 10)), { 0, 10 }, scratch.space,
                                       [&] (double) { ++calls; return true; }, error);

    EXPECT_FALSE (result.has_value());
    EXPECT_EQ (error, "Varn couldn't complete Nothing.");
    EXPECT_EQ (scratch.countFiles(), 0) << "the unfinished scratch file is removed";
}

TEST (RenderProcess, ReportsAWriteThatFailsAsADiskError)
{
    Scratch scratch;
    // As 32-bit floats this is 400000 * 2 * 4 = 3.2 million bytes, well over the limit of 1048576
    // set below.
    const auto source = makeList (noise (2, 400000));
    ChangeGain process;
    juce::String error;
    int reports = 0;

    std::optional<EditList> result;
    {
        // The limit lasts for this scope alone, so that it no longer applies when the checks below
        // run. The result is declared outside for that reason.
        const ScopedFileSizeLimit oneMegabyte (1 << 20);
        ASSERT_TRUE (oneMegabyte.isActive());
        result = renderProcess (process, {}, source, { 0, 400000 }, scratch.space,
                                [&] (double) { ++reports; return true; }, error);
    }

    EXPECT_FALSE (result.has_value());
    EXPECT_EQ (error, "A disk error occurred while processing. The scratch disk may be full.");
    // 400000 frames make 7 blocks, and a complete run would give 8 reports with the final one.
    // Fewer than 7 means the loop ended early.
    EXPECT_LT (reports, 7) << "the loop stops at the failed block";
    EXPECT_EQ (scratch.countFiles(), 0);
}

TEST (RenderProcess, ReportsAScratchFolderThatCannotBeMade)
{
    TempFolder folder;
    // A plain file stands where the parent folder would have to be, so no scratch folder can be
    // created under it.
    const auto blocker = folder.file ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ScratchSpace scratch (blocker.getChildFile ("scratch"));

    Recorder process;
    juce::String error;
    EXPECT_FALSE (renderProcess (process, {}, makeList (noise (1, 10)), { 0, 10 }, scratch, {}, error).has_value());
    EXPECT_EQ (error, "Varn couldn't create a scratch file. The scratch disk may be full.");
}

TEST (BlockProcess, SplitsTheInputInto65536FrameBlocks)
{
    struct Case { int frames; std::vector<std::pair<juce::int64, int>> blocks; };

    // The cases sit on the boundary: exactly one full block, one frame more, which adds a block of
    // length 1, and the smallest input. A full block must not be followed by an empty one.
    for (const auto& c : { Case { 65536, { { 0, 65536 } } }, Case { 65537, { { 0, 65536 }, { 65536, 1 } } },
                           Case { 1, { { 0, 1 } } } })
    {
        Recorder process;
        std::vector<double> reports;
        Scratch scratch;
        juce::String error;
        const auto result = renderProcess (process, {}, makeList (noise (2, c.frames)), { 0, c.frames }, scratch.space,
                                           [&] (double f) { reports.push_back (f); return true; }, error);

        ASSERT_TRUE (result.has_value()) << error;
        EXPECT_EQ (result->getLength(), c.frames);
        EXPECT_EQ (process.blocks, c.blocks);
        // prepare receives the length of the whole input, not of the first block.
        EXPECT_EQ (process.preparedLength, c.frames);
        EXPECT_EQ (process.preparedChannels, 2);

        // One report per block at the block's start, then the end.
        ASSERT_EQ (reports.size(), c.blocks.size() + 1);
        // For 65537 frames the reports are 0, 65536/65537 and 1.
        for (size_t b = 0; b < c.blocks.size(); ++b)
            EXPECT_DOUBLE_EQ (reports[b], (double) c.blocks[b].first / c.frames);
        EXPECT_EQ (reports.back(), 1.0);
    }
}

TEST (BlockProcess, TheAnalysisPassTakesTheFirstHalfOfTheProgress)
{
    Recorder process (true);
    std::vector<double> reports;
    Scratch scratch;
    juce::String error;
    const auto result = renderProcess (process, {}, makeList (noise (1, 65537)), { 0, 65537 }, scratch.space,
                                       [&] (double f) { reports.push_back (f); return true; }, error);

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (process.analysed, (std::vector<int> { 65536, 1 }));

    // Both passes walk the same two blocks, at 0 and 65536. The analysis maps its position to 0 to
    // 0.5 and the writing pass to 0.5 to 1; the closing 1.0 makes five reports.
    const std::vector<double> expected { 0.0, 0.5 * 65536 / 65537, 0.5, 0.5 + 0.5 * 65536 / 65537, 1.0 };
    ASSERT_EQ (reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ (reports[i], expected[i]);
}

TEST (BlockProcess, CancelDuringTheAnalysisWritesNothing)
{
    Recorder process (true);
    Scratch scratch;
    juce::String error = "stale";
    const auto result = renderProcess (process, {}, makeList (noise (2, 200000)), { 0, 200000 }, scratch.space,
                                       [] (double) { return false; }, error);

    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.isEmpty()) << "a cancel shows no message";
    // The block that goes with the refused report is still analysed, then the loop ends. Writing
    // is never prepared, so the length below is still -1.
    EXPECT_EQ (process.analysed.size(), 1u);
    EXPECT_EQ (process.preparedLength, -1);
    EXPECT_TRUE (process.blocks.empty());
    EXPECT_EQ (scratch.countFiles(), 0);
}

TEST (BlockProcess, CancelWhileWritingStopsAfterThatBlock)
{
    Recorder process;
    Scratch scratch;
    juce::String error;
    int calls = 0;
    // The first call returns true and the second false. Of the 4 blocks in 200000 frames, two are
    // therefore processed, the second being the one whose report was refused.
    const auto result = renderProcess (process, {}, makeList (noise (1, 200000)), { 0, 200000 }, scratch.space,
                                       [&] (double) { return ++calls < 2; }, error);

    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (process.blocks.size(), 2u);
    EXPECT_EQ (scratch.countFiles(), 0);
}



TEST (RenderProcess, EveryBuiltInProcessAnswersACancelWithinATenthOfASecond)
{
    // Two minutes of stereo noise through each process with its first preset (or defaults):
    // for its first 300 ms no two progress calls lie more than 100 ms of work apart (a cancel
    // is only heard there), then a cancel, after which the render returns within 100 ms. Work
    // is this thread's processor time, so a loaded machine's waits do not count.
    const auto registry = ProcessRegistry::createWithBuiltIns();
    // Built once and shared by all the processes, as 5.76 million frames per channel are costly to
    // generate.
    const auto source = makeList (noise (2, 48000 * 120), 48000.0);
    for (const auto& info : registry.getDescriptions())
    {
        SCOPED_TRACE (info.id.toStdString());
        auto process = registry.create (info.id);
        ASSERT_NE (process, nullptr);
        // A process that refuses this source would not run at all, so there is nothing to time.
        if (process->getProblem (source).isNotEmpty())
            continue;
        // Processes that work with an impulse response get a tenth of a second of noise, with a
        // seed other than the source's.
        if (auto* impulse = dynamic_cast<ImpulseProcess*> (process.get()))
            impulse->setImpulse (makeList (noise (2, 4800, 3), 48000.0));
        const auto params = info.presets.empty() ? juce::NamedValueSet() : info.presets.front().params;

        Scratch scratch;
        juce::String error;
        const auto started = test::threadCpuMs();
        // Zero in cancelledAt means not yet cancelled. That is unambiguous because it is set only
        // when the clock is at least 300 ms past its start.
        double last = started, longestGap = 0.0, cancelledAt = 0.0;
        const auto result = renderProcess (*process, params, source, { 0, source.getLength() }, scratch.space,
                                           [&] (double)
                                           {
                                               const auto now = test::threadCpuMs();
                                               // Once cancelled, further calls keep answering false
                                               // and leave the recorded times alone, so the delay
                                               // counts from the first refusal.
                                               if (cancelledAt != 0.0)
                                                   return false;
                                               // Measured before last moves on. The first gap
                                               // starts before renderProcess is entered, so setup
                                               // work counts too.
                                               longestGap = std::max (longestGap, now - last);
                                               last = now;
                                               if (now - started < 300.0)
                                                   return true;
                                               cancelledAt = now;
                                               return false;
                                           }, error);
        const auto ended = test::threadCpuMs();
        EXPECT_LT (longestGap, 100.0) << "progress went unasked for " << longestGap << " ms";
        // A process that needs less than 300 ms is judged by its gaps alone, since it was not
        // asked to stop.
        if (cancelledAt == 0.0)
            continue; // done before the cancel
        EXPECT_FALSE (result.has_value());
        EXPECT_LT (ended - cancelledAt, 100.0) << "answered the cancel after " << (ended - cancelledAt) << " ms";
    }
}
