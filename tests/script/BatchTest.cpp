/*
 * Tests the batch from the choice of input files to the closing summary, together with the line
 * cache of the script parser. Files and folders become items, settings turn an item into an output
 * path, a plan collects what stands in the way, and a run opens one input, applies the parsed
 * steps and saves the result. What a run returns then feeds the log and the tally. Most inputs are
 * made in temporary folders, some of them damaged on purpose, and a few come from a folder of
 * prepared files. Two tests make inputs with the ffmpeg program.
 */
#include "script/Batch.h"
#include "RunnerFixture.h"
#include "StepBuilder.h"
#include "SanitizerBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace varn
{
    namespace
    {
        using Destination = BatchSettings::Destination;

        /** A short WAV of silence at the path, its folders made. */
        juce::File wav (const juce::File& file, int frames = 4800)
        {
            file.getParentDirectory().createDirectory();
            juce::WavAudioFormat format;
            // The writer takes over the stream. It is destroyed when the function returns, which
            // completes the header, so the caller gets a finished file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> buffer (1, frames);
            // The signal is a sine that peaks at 0.25, about -12 dB, which leaves a normalize step
            // something to raise.
            for (int i = 0; i < frames; ++i)
                buffer.setSample (0, i, 0.25f * (float) std::sin (0.05 * i));
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            return file;
        }

        juce::StringArray linesOf (std::initializer_list<juce::String> lines)
        {
            juce::StringArray array;
            for (const auto& line : lines)
                array.add (line);
            return array;
        }

        juce::String run (const juce::StringArray& command)
        {
            juce::ChildProcess child;
            // A program that can't be started gives an empty text, not an error, so callers have
            // to look for the file it should have made.
            if (! child.start (command))
                return {};
            // Reads until the program closes its output, before waiting for its exit: a program
            // that fills the pipe would otherwise stall and run into the time limit.
            auto text = child.readAllProcessOutput();
            child.waitForProcessToFinish (20000);
            return text;
        }
    }

    // A folder added to the batch brings every file Varn opens, in what Save writes too, and
    // leaves hidden files out.
    TEST (BatchPlan, AnAddedFolderHoldsEveryFormatSaveWrites)
    {
        test::TempFolder folder;
        AudioFileIO io;
        io.setFFmpeg (FFmpeg::find ({}));
        ASSERT_TRUE (io.getFFmpeg().exists());
        const auto songs = folder.file ("Songs");
        const auto source = wav (songs.getChildFile ("a.wav"));
        wav (songs.getChildFile (".hidden.wav"));
        songs.getChildFile ("Live").createDirectory();
        for (const auto* name : { "b.m4a", "Live/c.opus" })
            run ({ "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName(), songs.getChildFile (name).getFullPathName() });
        ASSERT_TRUE (songs.getChildFile ("b.m4a").existsAsFile());

        juce::StringArray found;
        for (const auto& item : Batch::findAudioFiles (songs, io))
            found.add (item.subPath + "/" + item.file.getFileName());
        // The test doesn't rely on the order of the folder scan. A case-sensitive sort puts Live
        // before a.wav, because capitals come before small letters.
        found.sort (false);
        EXPECT_EQ (found, juce::StringArray ({ "Songs/Live/c.opus", "Songs/a.wav", "Songs/b.m4a" }));
    }

    TEST (BatchPlan, OutputsFollowTheSettings)
    {
        test::TempFolder folder;
        AudioFileIO io;
        const auto& formats = io.getFormats()->saveFormats;
        const auto out = folder.file ("Out");
        const auto a = wav (folder.file ("Songs/Live/a.wav"));

        BatchSettings settings;
        settings.folder = out;
        settings.suffix = " edit";
        struct Case { Batch::Item item; Destination destination; const char* format; juce::File expected; };
        // Folder puts the sub-path under the chosen folder, leaves out its . and .. parts and
        // makes x:y a legal name. Beside ignores the sub-path, and the format aif gives the ending
        // .aiff. Replace leaves out the suffix and changes at most the ending, so b.mp3 becomes
        // b.wav next to it. b.mp3 is not created here: the path is worked out without the file.
        const Case cases[] {
            { { a, "Songs/Live" }, Destination::folder, "", out.getChildFile ("Songs/Live/a edit.wav") },
            { { a, {} }, Destination::folder, "", out.getChildFile ("a edit.wav") },
            { { a, "../Songs/./x:y" }, Destination::folder, "", out.getChildFile ("Songs").getChildFile (juce::File::createLegalFileName ("x:y")).getChildFile ("a edit.wav") },
            { { a, "Songs" }, Destination::beside, "aif", a.getSiblingFile ("a edit.aiff") },
            { { folder.file ("b.mp3"), {} }, Destination::replace, "wav", folder.file ("b.wav") },
            { { a, {} }, Destination::replace, "", a },
        };
        for (const auto& c : cases)
        {
            settings.destination = c.destination;
            settings.format = c.format;
            EXPECT_EQ (Batch::getOutputFile (c.item, settings, formats), c.expected) << c.item.subPath << " " << c.format;
        }
        // A suffix that names folders stays part of the one name, in the folder chosen.
        for (const auto* suffix : { "/../..", "/../../../etc/x", "\\..\\.." })
        {
            // A suffix read as a path could climb out of the folder. The test looks at the parent
            // directory and not at the name, so how the separators are replaced is left open.
            settings.suffix = suffix;
            settings.format = "";
            settings.destination = Destination::folder;
            EXPECT_EQ (Batch::getOutputFile ({ a, {} }, settings, formats).getParentDirectory(), out) << suffix;
            settings.destination = Destination::beside;
            EXPECT_EQ (Batch::getOutputFile ({ a, {} }, settings, formats).getParentDirectory(), a.getParentDirectory()) << suffix;
        }
        settings.suffix = " edit";

        EXPECT_EQ (Batch::getFormat (folder.file ("m.mp4"), BatchSettings(), formats), "wav");
        EXPECT_EQ (Batch::getFormat (a, BatchSettings(), formats), "");

        // The plan's problems.
        const auto b = wav (folder.file ("Songs/Live/a.aiff"));
        // Same sub-path and same base name: once both are saved as WAV, a.wav and a.aiff land on
        // one path, Live/a.wav.
        const std::vector<Batch::Item> both { { a, "Live" }, { b, "Live" } };
        settings = {};
        settings.folder = out;
        settings.format = "wav";
        auto plan = Batch::plan (both, settings, formats);
        ASSERT_EQ (plan.problems.size(), 1) << plan.problems.joinIntoString ("\n");
        EXPECT_TRUE (plan.problems[0].endsWith ("would both be saved as \"a.wav\".")) << plan.problems[0];

        // Beside with no suffix and no change of format gives the input's own path. Under this
        // destination that is a problem, while replace is meant to give that path.
        settings.destination = Destination::beside;
        settings.format = {};
        plan = Batch::plan ({ { a, {} } }, settings, formats);
        EXPECT_EQ (plan.problems, juce::StringArray ("The copy of \"a.wav\" would replace it: add a suffix, or choose another folder or format."));

        settings.destination = Destination::folder;
        settings.folder = juce::File();
        settings.format = "flac";
        settings.bitDepth = 12;
        // Problems are collected, not stopped at the first: no inputs, no folder and an impossible
        // bit depth are reported together, in this order.
        plan = Batch::plan ({}, settings, formats);
        EXPECT_EQ (plan.problems, juce::StringArray ({ "There are no files to process: add some.", "Choose the folder for the copies.",
                                                        "FLAC files can't be 12-bit." }));
        EXPECT_TRUE (plan.outputs.empty());

        settings = {};
        settings.destination = Destination::replace;
        settings.format = "wav";
        const auto mp3 = folder.file ("b.mp3");
        mp3.create();
        folder.file ("b.wav").create();
        // Writing b.wav for b.mp3 would replace a file that exists. With this destination that is
        // no problem, but the plan counts it in replaced. Both files are empty, so planning must
        // not depend on readable audio.
        plan = Batch::plan ({ { mp3, {} } }, settings, formats);
        EXPECT_TRUE (plan.problems.isEmpty());
        EXPECT_EQ (plan.replaced.size(), 1);
    }

    TEST (BatchPlan, InputsSettingsAndScripts)
    {
        test::TempFolder folder;
        AudioFileIO io;
        const auto top = folder.file ("Top");
        wav (top.getChildFile ("Take 10.wav"));
        wav (top.getChildFile ("Take 2.wav"));
        wav (top.getChildFile ("Show Audio Files/inner.wav"));
        top.getChildFile ("Show.varn").create();
        top.getChildFile (".hidden.wav").create();
        top.getChildFile ("notes.txt").create();
        // Following this link would lead into Top again without end, so the scan must finish and
        // must not list the takes a second time.
        top.createSymbolicLink (top.getChildFile ("Self"), true);   // a folder that holds itself

        // Top is scanned, Show Audio Files is also added by itself, and missing.wav doesn't exist.
        // inner.wav comes out once, with the sub-path of the folder added by itself; the hidden,
        // text, .varn and missing files bring nothing. Numbers in names compare by value, so Take
        // 2 comes before Take 10.
        const auto items = Batch::itemsFor ({ top, top.getChildFile ("Show Audio Files"), folder.file ("missing.wav") }, io);
        ASSERT_EQ (items.size(), 3u);
        EXPECT_EQ (items[0].file.getFileName(), "Take 2.wav");
        EXPECT_EQ (items[0].subPath, "Top");
        EXPECT_EQ (items[1].file.getFileName(), "Take 10.wav");
        EXPECT_EQ (items[2].file.getFileName(), "inner.wav");
        EXPECT_EQ (items[2].subPath, "Show Audio Files");

        // Starts from the stored default settings and overwrites single properties, so what
        // differs below is due to those values: 99 bits is limited to 64, -5 to 0, and a relative
        // folder is dropped for an empty File.
        auto stored = BatchSettings().toVar();
        stored.getDynamicObject()->setProperty ("bitDepth", 99);
        stored.getDynamicObject()->setProperty ("folder", "relative/folder");
        stored.getDynamicObject()->setProperty ("destination", "beside");
        auto settings = BatchSettings::fromVar (stored);
        EXPECT_EQ (settings.bitDepth, 64);
        EXPECT_EQ (settings.folder, juce::File());
        EXPECT_EQ (settings.destination, Destination::beside);
        stored.getDynamicObject()->setProperty ("bitDepth", -5);
        EXPECT_EQ (BatchSettings::fromVar (stored).bitDepth, 0);
        settings.folder = folder.get();
        settings.suffix = " x";
        EXPECT_EQ (juce::JSON::toString (BatchSettings::fromVar (settings.toVar()).toVar()), juce::JSON::toString (settings.toVar()));

        ProcessRegistry registry = ProcessRegistry::createWithBuiltIns();
        auto errors = Batch::check ("# only a comment\n\n", registry);
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_EQ (errors[0].line, 1);
        EXPECT_EQ (errors[0].message, "The script is empty: write what to do to each file, a line a step.");
        errors = Batch::check ("save\nnormalize to -1 dB\nfrobnicate\nclose", registry);
        ASSERT_EQ (errors.size(), 3u);
        EXPECT_EQ (errors[0].line, 1);
        EXPECT_EQ (errors[0].message, "A batch saves each file itself (choose where below), so it can't have \"save\" lines.");
        EXPECT_EQ (errors[1].line, 3);
        EXPECT_EQ (errors[2].message, "A batch opens and closes each file itself, so it can't close files.");
        EXPECT_TRUE (Batch::check ("normalize to -1 dB", registry).empty());
        // A step that reads a file of its choosing is as much a file action as open.
        errors = Batch::check ("add track from \"/etc/passwd\"\nnormalize to -1 dB", registry);
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_EQ (errors[0].line, 1);
        EXPECT_EQ (errors[0].message, "A batch works on its own files only, so it can't have \"add track\" lines.");
    }

    TEST (BatchRun, RunsOneFileAndSaysWhatHappened)
    {
        test::RunnerFixture fixture;
        const auto& formats = fixture.files.getFormats()->saveFormats;
        const auto input = wav (fixture.folder.file ("in.wav"), 48000);
        const auto output = fixture.folder.file ("Out/Songs/Live/in edit.wav");
        // The parser wants a string to put an error in. The temporary one lives until the end of
        // this statement, long enough for the call, and its text is not needed because the next
        // line checks the result.
        const auto normalize = Script::parseLine ("normalize to -1 dB", fixture.registry, *std::make_unique<juce::String>());
        ASSERT_TRUE (normalize.has_value());
        BatchSettings settings;
        settings.bitDepth = 24;

        std::vector<double> reported;
        const auto result = Batch::run (input, output, { *normalize, *normalize, *normalize }, settings, fixture.runner.getEnvironment(),
                                        [&reported] (double x) { reported.push_back (x); return true; }, formats);
        ASSERT_TRUE (result.done) << result.reason;
        EXPECT_EQ (result.output, output);
        EXPECT_TRUE (output.existsAsFile());
        EXPECT_EQ (result.steps.size(), 3);
        // Three steps share the span from 0.1 to 0.9, so each gets 0.8 / 3, about 0.267: 0.1 to
        // 0.367, then to 0.634, then to 0.9. The bounds themselves don't count, so a step has to
        // report from inside its share and not just at its ends.
        for (const auto [from, to] : { std::pair (0.1, 0.367), std::pair (0.367, 0.634), std::pair (0.634, 0.9) })
            EXPECT_TRUE (std::any_of (reported.begin(), reported.end(), [&] (double x) { return x > from && x < to; })) << from;
        EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
        EXPECT_NE (std::find (reported.begin(), reported.end(), 0.9), reported.end());
        EXPECT_LE (reported.back(), 1.0);

        // Nothing has been undone, so redo fails. Steps lists what was completed: the first
        // normalize is there, the failed step is named in the reason instead, and the third is not
        // run.
        const auto failing = Batch::run (input, output, { *normalize, test::step ("redo"), *normalize }, settings,
                                         fixture.runner.getEnvironment(), {}, formats);
        EXPECT_FALSE (failing.done);
        EXPECT_EQ (failing.steps, juce::StringArray ("normalize to -1 dB"));
        EXPECT_EQ (failing.reason, "redo: There's nothing to redo.");

        juce::String error;
        const auto addTrack = Script::parseLine ("add track from \"" + input.getFullPathName() + "\"", fixture.registry, error);
        ASSERT_TRUE (addTrack) << error;
        // normalize stands before the forbidden step, yet steps is empty: the whole list is
        // checked before the first step runs.
        const auto reading = Batch::run (input, output, { *normalize, *addTrack }, settings, fixture.runner.getEnvironment(), {}, formats);
        EXPECT_FALSE (reading.done);
        EXPECT_TRUE (reading.steps.isEmpty()) << "refused before anything ran";
        EXPECT_TRUE (reading.reason.endsWith ("A batch works on its own files only, so it can't have \"add track\" lines.")) << reading.reason;

        const auto stopped = Batch::run (input, output, { *normalize }, settings, fixture.runner.getEnvironment(),
                                         [] (double) { return false; }, formats);
        EXPECT_EQ (stopped.reason, "Stopped.");
        EXPECT_TRUE (stopped.steps.isEmpty());

        const auto log = Batch::logFor (input, failing);
        EXPECT_EQ (log, juce::StringArray (input.getFullPathName(), "    Not done: redo: There's nothing to redo."));
        // juce::Time counts months from 0, so 11 is December, and 15:17:05 is written as
        // 3:17:05pm.
        const auto start = Batch::logStart ({ *normalize }, juce::Time (2025, 11, 15, 15, 17, 5));
        EXPECT_EQ (start, juce::StringArray ({ "Varn 8 Batch File Processor, 15 Dec 2025 3:17:05pm", "Script:", "    normalize to -1 dB", "" }));
    }

    // A step that can't run gives the file its reason, the process's own: a batch's private
    // clipboard starts as the caller's, here empty.
    TEST (BatchRun, AStepThatCannotRunGivesItsReason)
    {
        test::RunnerFixture fixture;
        const auto& formats = fixture.files.getFormats()->saveFormats;
        juce::String error;
        const auto fit = Script::parseLine ("amplitude fit fit to the clipboard's loudness", fixture.registry, error);
        ASSERT_TRUE (fit.has_value()) << error;
        const auto input = wav (fixture.folder.file ("in.wav"), 48000);
        const auto output = fixture.folder.file ("Out/in.wav");
        const auto result = Batch::run (input, output, { *fit }, {}, fixture.runner.getEnvironment(), {}, formats);
        EXPECT_FALSE (result.done);
        EXPECT_EQ (result.reason, fit->toText() + ": Amplitude Fit follows the loudness of what's on the clipboard: "
                                                  "copy some audio first, or fit to a steady level.");
        EXPECT_FALSE (output.exists());
    }

    namespace damaged
    {
        /** A tone with a little noise (so FLAC has frames worth damaging), written by the
            reader-writer's own format for the extension; its folders made. */
        juce::File tone (AudioFileIO& io, const juce::File& file, double rate, int channels, double seconds, int bits, double hz)
        {
            file.getParentDirectory().createDirectory();
            // An extension without a format, or a writer that can't be made, gives an invalid
            // File, which the caller's existsAsFile check catches.
            auto* format = io.findFormatForFileExtension (file.getFileExtension());
            if (format == nullptr)
                return {};
            const auto frames = (int) (rate * seconds);
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (file.createOutputStream().release(), rate,
                                                                                     (unsigned int) channels, bits, {}, 0));
            if (writer == nullptr)
                return {};
            juce::AudioBuffer<float> buffer (channels, frames);
            juce::Random random (frames);
            // Channel c plays hz * (c + 1), so the channels differ: 330 Hz in a stereo file gives
            // 330 and 660 Hz.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (c + 1) * i / rate)
                                             + 0.02f * (random.nextFloat() - 0.5f));
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            return file;
        }

        // Searches byte by byte from offset 12, past the RIFF id, the size and the WAVE id, and
        // returns the position of the data id itself. The chunk's size field is 4 bytes further on
        // and its samples 8 bytes further, which the callers add themselves. Returns -1 if there
        // is no such id.
        juce::int64 dataChunkAt (const juce::File& wav)
        {
            juce::MemoryBlock bytes;
            wav.loadFileAsData (bytes);
            const auto* data = static_cast<const char*> (bytes.getData());
            for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
                if (std::memcmp (data + i, "data", 4) == 0)
                    return (juce::int64) i;
            return -1;
        }

        void keepBytes (const juce::File& file, juce::int64 bytes)
        {
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) bytes);
        }

        /** Keeps the header and that share of the audio that follows it. */
        void cutWav (const juce::File& wav, double share)
        {
            // Header bytes are left out of the share: cutting 4.0 s of audio to 0.95 leaves 3.8 s,
            // while the header goes on declaring 4.0 s.
            const auto data = dataChunkAt (wav) + 8;
            keepBytes (wav, data + (juce::int64) ((double) (wav.getSize() - data) * share));
        }

        void putInt (const juce::File& file, juce::int64 at, juce::uint32 value)
        {
            // FileOutputStream opens the existing file without emptying it, so the four bytes at
            // the position are overwritten and the rest stays. writeInt puts the low byte first,
            // as WAV files do.
            juce::FileOutputStream out (file);
            out.setPosition (at);
            out.writeInt ((int) value);
        }

        /** The data chunk's size times factor: a header that declares more than the file holds. */
        void inflateWav (const juce::File& wav, double factor)
        {
            const auto at = dataChunkAt (wav) + 4;
            // The size field is followed by the audio, so the file size - at - 4 is what the file
            // really holds. With a factor of 10, 3 s of audio is declared as 30 s.
            putInt (wav, at, (juce::uint32) ((double) (wav.getSize() - at - 4) * factor));
        }

        /** Scrambles the bytes from one share of the file to another, past its header. */
        void scramble (const juce::File& file, double from, double to)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            // A fixed seed keeps the damage the same in each run. The length of the file doesn't
            // change; just the bytes between the two shares do.
            juce::Random random (42);
            for (auto i = (size_t) ((double) bytes.getSize() * from); i < (size_t) ((double) bytes.getSize() * to); ++i)
                data[i] = (juce::uint8) random.nextInt (256);
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        juce::File garbage (const juce::File& file, int bytes)
        {
            juce::MemoryBlock block ((size_t) bytes);
            juce::Random random (bytes);
            for (size_t i = 0; i < block.getSize(); ++i)
                static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random.nextInt (256);
            file.replaceWithData (block.getData(), block.getSize());
            return file;
        }

        juce::File hostile (const char* name)
        {
            // The path is relative to the working directory, so the tests have to be started from
            // a folder whose parent holds audio/hostile.
            return juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile").getChildFile (name);
        }
    }

    // A damaged input is either done on what could be read, with its remark, or not done with
    // its reason and nothing written: not done when nothing or too little of it could be read,
    // or when the save would replace it and lose for good what could not be read. The run's
    // summary counts the remarks apart.
    TEST (BatchRun, ADamagedInputIsDoneWithItsRemarkOrNotDoneWithNothingWritten)
    {
        using namespace damaged;
        test::RunnerFixture fixture;
        auto& io = fixture.files;
        const auto& formats = io.getFormats()->saveFormats;
        const auto in = fixture.folder.file ("In");
        const auto normalize = Script::parseLine ("normalize to -1 dB", fixture.registry, *std::make_unique<juce::String>());
        ASSERT_TRUE (normalize.has_value());

        enum Outcome { whole, remark, notDone };
        // make builds the input when its case is run, not when the table is set up. says is a part
        // of the expected message, and seconds is looked at for done results only. The destination
        // is the Out folder unless a case names another.
        const struct Case
        {
            const char* name;
            std::function<juce::File()> make;
            Outcome outcome;
            const char* says;       // what the remark or the reason says
            double seconds;         // what a done result holds
            Destination destination = Destination::folder;
        } cases[] = {
            { "whole.wav", [&] { return tone (io, in.getChildFile ("whole.wav"), 48000, 2, 2.0, 16, 330); },
              whole, "", 2.0 },
            { "tenth.wav", [&] { const auto f = tone (io, in.getChildFile ("tenth.wav"), 48000, 1, 60.0, 16, 440);
                                 cutWav (f, 0.1 / 60.0); return f; },
              notDone, "Only 100.0 ms of the 60.0 s this file declares could be read. Too little of it", 0 },
            { "tail.wav", [&] { const auto f = tone (io, in.getChildFile ("tail.wav"), 44100, 2, 4.0, 24, 523);
                                cutWav (f, 0.95); return f; },
              remark, "Only 3.8 s of the 4.0 s this file declares could be read.", 3.8 },
            { "lies.wav", [&] { const auto f = tone (io, in.getChildFile ("lies.wav"), 22050, 1, 3.0, 16, 200);
                                inflateWav (f, 10.0); return f; },
              notDone, "Only 3.0 s of the 30.0 s this file declares could be read. Too little of it", 0 },
            { "fibs.wav", [&] { const auto f = tone (io, in.getChildFile ("fibs.wav"), 96000, 2, 2.0, 16, 700);
                                // Declares 2.5 s and holds 2.0 s, so 80% can be read. That is
                                // enough to be done with a remark, where the tenth of lies.wav is
                                // not.
                                inflateWav (f, 1.25); return f; },
              remark, "Only 2.0 s of the 2.5 s this file declares could be read.", 2.0 },
            { "unfinished.wav", [&] { const auto f = tone (io, in.getChildFile ("unfinished.wav"), 48000, 1, 1.5, 16, 880);
                                      // Sets the RIFF size at byte 4 and the data size to 0, as in
                                      // a recording that was cut off. The full 1.5 s can still be
                                      // read, so nothing is lost and even replacing the input is
                                      // allowed.
                                      putInt (f, 4, 0); putInt (f, dataChunkAt (f) + 4, 0); return f; },
              remark, "The file's header was never finished", 1.5, Destination::replace },
            { "tail over itself.wav", [&] { const auto f = tone (io, in.getChildFile ("tail over itself.wav"), 48000, 1, 2.0, 16, 300);
                                            cutWav (f, 0.9); return f; },
              notDone, "Only 1.8 s of the 2.0 s this file declares could be read. Saving over it", 0, Destination::replace },
            { "noise.wav", [&] { return garbage (in.getChildFile ("noise.wav"), 30000); },
              notDone, "Varn can't read \"noise.wav\"", 0 },
            { "third.flac", [&] { const auto f = tone (io, in.getChildFile ("third.flac"), 48000, 2, 3.0, 16, 250);
                                  keepBytes (f, f.getSize() / 3); return f; },
              notDone, "of the 3.0 s this file declares could be read. Too little of it", 0 },
            { "dented.flac", [&] { const auto f = tone (io, in.getChildFile ("dented.flac"), 44100, 1, 5.0, 24, 610);
                                   // Damage in the middle keeps the length: the result still lasts
                                   // 5.0 s, with silence where the audio could not be decoded.
                                   scramble (f, 0.45, 0.5); return f; },
              remark, "of it was damaged and plays as silence.", 5.0 },
            { "wrecked.flac", [&] { const auto f = tone (io, in.getChildFile ("wrecked.flac"), 32000, 2, 4.0, 16, 150);
                                    scramble (f, 0.1, 0.9); return f; },
              notDone, "of it was damaged and plays as silence. Too little of it", 0 },
            { "noise.flac", [&] { return garbage (in.getChildFile ("noise.flac"), 20000); },
              notDone, "Varn can't read \"noise.flac\"", 0 },
            { "huge-declared.wav", [] { return hostile ("huge-declared.wav"); },
              notDone, "Only 128.0 ms of the ", 0 },
            { "aiff-mark-65535.aiff", [] { return hostile ("aiff-mark-65535.aiff"); },
              notDone, "Only 0.0 ms of the 2.3 ms this file declares could be read.", 0 },
            { "ixml-hang.wav", [] { return hostile ("ixml-hang.wav"); },
              whole, "", 100.0 / 48000.0 },
        };

        Batch::Tally tally;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto input = c.make();
            ASSERT_TRUE (input.existsAsFile());
            juce::MemoryBlock before;
            input.loadFileAsData (before);
            BatchSettings settings;
            settings.destination = c.destination;
            settings.folder = fixture.folder.file ("Out");
            const auto output = Batch::getOutputFile ({ input, {} }, settings, formats);

            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto result = Batch::run (input, output, { *normalize }, settings, fixture.runner.getEnvironment(), {}, formats);
            // Bounds the time for one file at 2 s, or 20 s in a sanitizer build, so an input that
            // makes reading crawl fails the test.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, (VARN_SANITIZED_BUILD ? 10 : 1) * 2000.0);
            tally.add (result);

            EXPECT_EQ (result.done, c.outcome != notDone) << result.reason;
            // The message is in one place: reason if the file was not done, damage if it was. The
            // damage field stays empty for a refused input even when damage is why it was refused.
            const auto& said = c.outcome == notDone ? result.reason : result.damage;
            EXPECT_TRUE (said.contains (c.says)) << said;
            EXPECT_EQ (result.damage.isEmpty(), c.outcome != remark) << result.damage;
            if (c.outcome == notDone)
            {
                EXPECT_TRUE (result.reason.isNotEmpty());
                // With replace the output is the input, which exists anyway; the byte comparison
                // below covers that case.
                if (output != input)
                    EXPECT_FALSE (output.exists()) << "nothing written for an input not done";
                juce::MemoryBlock after;
                input.loadFileAsData (after);
                EXPECT_TRUE (after == before) << "the input stays as it was";
                continue;
            }
            juce::String error;
            // Opens the saved file again, so the length comes from what was written, not from what
            // the run says.
            const auto saved = io.open (result.output, fixture.scratch, {}, error);
            ASSERT_NE (saved, nullptr) << error;
            const auto& audio = saved->getState()->audio;
            EXPECT_NEAR ((double) audio.getLength() / audio.getSampleRate(), c.seconds, 0.05);
        }
        // whole and ixml-hang are done; tail, fibs, unfinished and dented have remarks; the other
        // nine are not done. That makes 15, the total given to summary, so it doesn't say stopped.
        // A new case in the table changes these numbers.
        EXPECT_EQ (tally.done, 2);
        EXPECT_EQ (tally.withRemarks, 4);
        EXPECT_EQ (tally.notDone, 9);
        EXPECT_EQ (tally.summary (15), "2 files done, 4 with remarks, 9 not (select one to see why).");
    }

    // The log says done or not for each file, the damaged input's remark and its notes; a reason
    // of several lines stays indented under its file. The summary counts the remarks apart.
    TEST (BatchRun, TheLogAndTheSummarySayWhatHappened)
    {
        const juce::File input ("/In/cut.wav");
        Batch::Result remarked;
        remarked.done = true;
        remarked.output = juce::File ("/Out/cut.wav");
        remarked.damage = "Only 3.8 s of the 4.0 s this file declares could be read.";
        EXPECT_EQ (Batch::logFor (input, remarked),
                   linesOf ({ input.getFullPathName(), "    Done: /Out/cut.wav",
                              "    Damaged input: Only 3.8 s of the 4.0 s this file declares could be read." }));

        Batch::Result failed;
        // Mixed line ends, a blank line and stray spaces. The first line goes behind Not done, the
        // blank one is dropped, and the others are trimmed and indented by eight spaces, while
        // notes get four.
        failed.reason = "Varn couldn't open it:\n[mp3 @ 0x1] Header missing\r\n\n  Invalid data found  \n";
        failed.notes.add ("Tempo: 120 BPM");
        EXPECT_EQ (Batch::logFor (input, failed),
                   linesOf ({ input.getFullPathName(), "    Not done: Varn couldn't open it:",
                                        "        [mp3 @ 0x1] Header missing", "        Invalid data found", "    Tempo: 120 BPM" }));

        Batch::Result whole;
        whole.done = true;
        const auto tally = [&] (int wholes, int remarks, int fails)
        {
            Batch::Tally t;
            for (int i = 0; i < wholes; ++i)    t.add (whole);
            for (int i = 0; i < remarks; ++i)   t.add (remarked);
            for (int i = 0; i < fails; ++i)     t.add (failed);
            return t;
        };
        EXPECT_EQ (tally (12, 2, 0).summary (14), "12 files done, 2 with remarks.");
        // Two results out of 3 files mean that the run ended early, hence stopped. One of each
        // kind takes the singular.
        EXPECT_EQ (tally (1, 1, 0).summary (3), "1 file done, 1 with a remark, stopped.");
        // When no file is done without a remark, the remark joins the first part instead of
        // following 0 files done.
        EXPECT_EQ (tally (0, 1, 0).summary (1), "1 file done with a remark.");
        EXPECT_EQ (tally (0, 0, 2).summary (2), "0 files done, 2 not (select one to see why).");
        EXPECT_EQ (tally (5, 0, 0).summary (5), "5 files done.");
        EXPECT_EQ (tally (2, 0, 1).summary (5), "2 files done, 1 not (select one to see why), stopped.");
    }

    TEST (BatchRun, AFileOfATypeVarnCannotWriteIsSavedAsWav)
    {
        test::RunnerFixture fixture;
        const juce::File ffmpeg ("/usr/bin/ffmpeg");
        if (! ffmpeg.existsAsFile())
            GTEST_SKIP() << "ffmpeg is needed";
        fixture.files.setFFmpeg (ffmpeg);
        const auto movie = fixture.folder.file ("clip.mp4");
        // lavfi generates the tone, so no input file is needed; the result is one second of AAC in
        // an MP4 file.
        run ({ ffmpeg.getFullPathName(), "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
               movie.getFullPathName() });
        ASSERT_TRUE (movie.existsAsFile());
        BatchSettings settings;
        // Replace is asked for, yet the input can't be written in its own format, so the output is
        // clip.wav beside it.
        settings.destination = Destination::replace;
        const auto& formats = fixture.files.getFormats()->saveFormats;
        const auto output = Batch::getOutputFile ({ movie, {} }, settings, formats);
        EXPECT_EQ (output, fixture.folder.file ("clip.wav"));
        const auto result = Batch::run (movie, output, {}, settings, fixture.runner.getEnvironment(), {}, formats);
        ASSERT_TRUE (result.done) << result.reason;
        EXPECT_EQ (result.steps, juce::StringArray ("(saved as a WAV file: Varn can't write MP4 files)"));
        EXPECT_TRUE (output.existsAsFile());
    }
}

namespace varn
{
    TEST (ScriptLineCache, GivesWhatAParseWithoutItGives)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        Script::LineCache cache;
        // The last text has a single line with a step, after a line of spaces and an empty one.
        // Just that line is in the cache at the end, which is why its size is 1.
        const juce::String texts[] { "select all\nnormalize to -1 dB\nfrobnicate\n",
                                     "select all\r\n# a comment\nnormalize to -2 dB\nfrobnicate\nselect all\n",
                                     "", "   \n\nreverse" };
        for (const auto& text : texts)
        {
            const auto cached = Script::parse (text, registry, cache);
            const auto plain = Script::parse (text, registry);
            EXPECT_EQ (Script::toText (cached.steps), Script::toText (plain.steps)) << text;
            EXPECT_EQ (cached.lineNumbers, plain.lineNumbers) << text;
            ASSERT_EQ (cached.errors.size(), plain.errors.size()) << text;
            for (size_t i = 0; i < plain.errors.size(); ++i)
            {
                EXPECT_EQ (cached.errors[i].line, plain.errors[i].line);
                EXPECT_EQ (cached.errors[i].message, plain.errors[i].message);
            }
        }
        // Only the last text's lines are kept.
        EXPECT_EQ (cache.lines.size(), 1u);
    }
}
