/*
 * Exercises the FFmpeg wrapper at two levels. Shell scripts in the program's place give known
 * output, exit codes and argument lists, so parsing, error texts, cancelling and command lines are
 * checked without FFmpeg installed. The tests that open with VARN_NEEDS_FFMPEG, and the end of the
 * version test, run the system's own program on generated media. ProgressLog records what run,
 * decode and encode report and can cancel them. Several tests address the export table by row
 * number, so they depend on the order that the first test pins down.
 */
#include "platform/FFmpeg.h"

#include "FFmpegTestSupport.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>

namespace varn
{
    namespace
    {
        // A stand-in ffmpeg that lists a few encoders and writes its arguments, one a line.
        juce::File writeRecordingFFmpeg (const juce::File& file, const juce::String& encoderLines)
        {
            // The encoder query is recognised by its second argument and exits before the
            // recording, so it never overwrites the arguments of a real run. The encoder lines are
            // printf's format inside single quotes: \\n in the C++ text becomes a line feed there,
            // and a quote or percent sign would break the script.
            return test::writeScript (file,
                "if [ \"$2\" = \"-encoders\" ]; then printf '" + encoderLines + "'; exit 0; fi\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"");
        }

        // Reads back what the latest recorded run was given, from the .args file beside the
        // script. Each run replaces that file, so call this before the next one.
        juce::StringArray recordedArguments (const juce::File& script)
        {
            auto lines = juce::StringArray::fromLines (script.getSiblingFile (script.getFileName() + ".args").loadFileAsString());
            lines.removeRange (0, 8);   // the fixed arguments that run adds
            // The last argument also ends with a line feed, which can leave one empty entry at the
            // end.
            if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
                lines.remove (lines.size() - 1);
            return lines;
        }

        // Keeps each reported value and cancels on the call numbered cancelAfter: with 3, the
        // first two calls return true and the third false. A negative number never cancels.
        struct ProgressLog
        {
            std::vector<double> values;
            int cancelAfter = -1;

            ProgressCallback callback()
            {
                // The callback holds a pointer to this log, so the log must outlive the run it is
                // passed to.
                return [this] (double value)
                {
                    values.push_back (value);
                    return cancelAfter < 0 || (int) values.size() < cancelAfter;
                };
            }
        };
    }

    //==============================================================================
    TEST (FFmpeg, ExportTableInOfferedOrder)
    {
        struct Row { const char* name; const char* extension; const char* encoder; const char* fallback;
                     int qualities; int defaultQuality; const char* defaultName; };
        const Row expected[] = {
            { "MP3", ".mp3", "libmp3lame", "", 7, 4, "320 kbps" },
            { "AAC", ".m4a", "aac_at", "aac", 4, 2, "256 kbps" },
            { "Apple Lossless", ".m4a", "alac", "alac_at", 1, 0, "Lossless" },
            { "Opus", ".opus", "libopus", "", 6, 2, "128 kbps" },
            { "Windows Media Audio", ".wma", "wmav2", "", 4, 1, "192 kbps" },
            { "AC-3", ".ac3", "ac3", "", 5, 3, "448 kbps" },
        };
        const auto& table = FFmpeg::getExportFormats();
        ASSERT_EQ (table.size(), std::size (expected));
        // Both calls must return the same object, so references to its rows stay good between
        // calls.
        EXPECT_EQ (&table, &FFmpeg::getExportFormats());

        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& row = table[i];
            EXPECT_EQ (row.name, expected[i].name);
            EXPECT_EQ (row.extension, expected[i].extension);
            EXPECT_EQ (row.encoder, expected[i].encoder);
            EXPECT_EQ (row.fallbackEncoder, expected[i].fallback);
            EXPECT_EQ (row.qualities.size(), expected[i].qualities);
            // The two lists run in parallel: the quality chosen by index in one picks its
            // arguments in the other.
            EXPECT_EQ ((int) row.qualityArguments.size(), row.qualities.size());
            EXPECT_EQ (row.defaultQuality, expected[i].defaultQuality);
            EXPECT_EQ (row.qualities[row.defaultQuality], expected[i].defaultName);
        }

        const auto& mp3 = table[0];
        EXPECT_EQ (mp3.qualityArguments[0], juce::StringArray ({ "-b:a", "128k" }));
        // MP3 lists its constant bit rates first, with 320 kbps at index 4, and the two variable
        // ones at 5 and 6.
        EXPECT_EQ (mp3.qualities[5], "VBR (best, V0)");
        EXPECT_EQ (mp3.qualityArguments[5], juce::StringArray ({ "-q:a", "0" }));
        EXPECT_EQ (mp3.qualityArguments[6], juce::StringArray ({ "-q:a", "2" }));
        EXPECT_EQ (table[1].extraArguments, juce::StringArray ({ "-movflags", "+faststart" }));
        // A lossless format still has one quality, but with no arguments, so index 0 works for it
        // too.
        EXPECT_TRUE (table[2].qualityArguments[0].isEmpty());

        const auto imports = FFmpeg::getImportExtensions();
        EXPECT_EQ (imports.size(), 35);
        EXPECT_EQ (imports[0], ".opus");
        EXPECT_EQ (imports[34], ".3gp");
        // What Save writes through FFmpeg opens again (MP3 is read natively).
        for (const auto& format : table)
            if (format.extension != ".mp3")
                EXPECT_TRUE (imports.contains (format.extension)) << format.name;
    }

    TEST (FFmpeg, FindsThePreferredProgramThenFixedPlacesThenAbsolutePathEntries)
    {
        test::TempFolder folder;
        auto makeProgram = [&] (const juce::String& path)
        {
            const auto file = folder.file (path);
            file.getParentDirectory().createDirectory();
            return test::writeScript (file, "exit 0");
        };

        const auto custom = makeProgram ("mine/my-encoder");
        const auto fixed = makeProgram ("fixed/ffmpeg");
        const auto inPath = makeProgram ("path2/ffmpeg");
        // This one is a trap: it may be found only by a search that follows relative entries.
        makeProgram ("relative/ffmpeg");
        const auto empty = folder.file ("empty");
        // Mixes empty entries, relative ones and a folder that was never created ahead of path2,
        // so the search has to pass over all of them to reach the one good entry.
        const auto path = ":" + folder.file ("path1").getFullPathName() + "::relative:.:" + folder.file ("path2").getFullPathName() + ":";

        EXPECT_EQ (FFmpeg::find (custom, { empty }, path), custom);         // any name, when it exists
        // A preferred program that doesn't exist is no error; the search goes on to the fixed
        // places, which win over the path.
        EXPECT_EQ (FFmpeg::find (folder.file ("gone"), { empty, folder.file ("fixed") }, path), fixed);
        EXPECT_EQ (FFmpeg::find ({}, { empty }, path), inPath);

        // A relative entry is never searched, even from a working folder that holds an ffmpeg.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        // From here "relative" would resolve to the folder that holds the trap program.
        folder.get().setAsCurrentWorkingDirectory();
        EXPECT_EQ (FFmpeg::find ({}, { empty }, "relative:.:"), juce::File());
        // The working folder belongs to the whole process, so it is put back before other tests
        // run and before the temporary folder goes.
        previous.setAsCurrentWorkingDirectory();

        EXPECT_EQ (FFmpeg::find ({}, {}, ""), juce::File());
        // With no program the queries give empty answers instead of failing.
        EXPECT_TRUE (FFmpeg (juce::File()).getVersion().isEmpty());
        EXPECT_FALSE (FFmpeg (juce::File()).hasEncoder ("aac"));
        EXPECT_EQ (FFmpeg::getToolsDirectory().getFileName(), "Tools");
        EXPECT_EQ (FFmpeg::getToolsDirectory().getParentDirectory().getFileName(), "Varn");
    }

    TEST (FFmpeg, ProbeSitsBesideTheProgram)
    {
        // The probe's name comes from replacing a lower-case "ffmpeg" in the file name, which
        // keeps a suffix such as -7.1. Where the name doesn't contain it, the program's own path
        // comes back unchanged.
        struct Case { const char* program; const char* probe; };
        const Case cases[] = {
            { "/opt/tools/ffmpeg", "/opt/tools/ffprobe" },
            { "/opt/tools/ffmpeg-7.1", "/opt/tools/ffprobe-7.1" },
            { "/opt/tools/converter", "/opt/tools/converter" },
            { "/opt/tools/FFMPEG", "/opt/tools/FFMPEG" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (FFmpeg (juce::File (c.program)).getProbe(), juce::File (c.probe)) << c.program;
    }

    TEST (FFmpeg, VersionAndEncodersOfAProgram)
    {
        test::TempFolder folder;
        // The script answers by its second argument, as the wrapper puts another one before the
        // query. The version line has spaces around it and a second line after it, and both must
        // be dropped.
        const FFmpeg fake (test::writeScript (folder.file ("ffmpeg"),
            "case \"$2\" in\n"
            "  -version) printf '  Fake ffmpeg 1.0  \\nsecond line\\n' ;;\n"
            "  -encoders) printf 'Encoders:\\n A..... = Audio\\n ------\\n V..... mpeg4    MPEG-4\\n A..... aac      AAC\\n A....D ac3 AC-3\\n' ;;\n"
            "esac"));
        EXPECT_EQ (fake.getVersion(), "Fake ffmpeg 1.0");
        EXPECT_TRUE (fake.hasEncoder ("aac"));
        EXPECT_TRUE (fake.hasEncoder ("ac3"));
        EXPECT_FALSE (fake.hasEncoder ("mpeg4"));    // a video encoder
        // Encoder names are matched with their case.
        EXPECT_FALSE (fake.hasEncoder ("AAC"));

        const auto copy = fake;
        EXPECT_TRUE (copy.hasEncoder ("aac"));

        // The checks above need just the script, so they come before this and run without FFmpeg
        // as well.
        VARN_NEEDS_FFMPEG();
        const FFmpeg system (test::systemFFmpeg());
        EXPECT_TRUE (system.getVersion().startsWith ("ffmpeg version")) << system.getVersion();
        // A row may rest on its fallback, since some encoders, such as aac_at, exist on one
        // platform only.
        for (const auto& row : FFmpeg::getExportFormats())
            EXPECT_TRUE (system.hasEncoder (row.encoder) || system.hasEncoder (row.fallbackEncoder)) << row.name;
    }

    //==============================================================================
    TEST (FFmpeg, RunParsesProgressLinesAsTheyArrive)
    {
        test::TempFolder folder;
        // The key is cut in the middle and the pause pushes the halves into separate reads, so run
        // has to join them before parsing.
        const FFmpeg fake (test::writeScript (folder.file ("ffmpeg"),
            "printf 'out_ti'; sleep 0.2; printf 'me_us=500000\\nframe=3\\n'\n"
            "printf 'out_time_us=abc\\nout_time_us=-5\\nout_time_us=9000000\\nprogress=end\\n'"));

        ProgressLog log;
        juce::String error = "untouched";
        EXPECT_TRUE (fake.run ({}, 1.0, log.callback(), error));
        EXPECT_EQ (error, "untouched");
        // Four out_time_us lines give four values. 500000 microseconds of 1 second is 0.5, the
        // unreadable and the negative time both give 0, and 9 seconds is held at 1. The frame and
        // progress lines add none.
        EXPECT_EQ (log.values, (std::vector<double> { 0.5, 0.0, 0.0, 1.0 }));

        // Without a duration every chunk still asks whether to go on, and only asks.
        ProgressLog unknown;
        // A duration of 0 means unknown, so no fraction can be worked out. The callback still
        // runs, with 0, because its return value is the way to cancel.
        EXPECT_TRUE (fake.run ({}, 0.0, unknown.callback(), error));
        EXPECT_FALSE (unknown.values.empty());
        for (auto value : unknown.values)
            EXPECT_EQ (value, 0.0);

        // An empty callback is allowed and simply means no reports.
        EXPECT_TRUE (fake.run ({}, 1.0, {}, error));
    }

    TEST (FFmpeg, RunReportsErrorLinesOrNoDetails)
    {
        test::TempFolder folder;
        struct Case { const char* body; const char* expected; };
        // Lines of the form key=value are progress and never part of the message. Of the rest,
        // blank lines are dropped, spaces are trimmed, and "trailing" is left out because no line
        // feed ends it.
        const Case cases[] = {
            { "printf 'frame=1\\nout_time_us=10\\n'; exit 1", "FFmpeg reported an error:\n\n(no details)" },
            { "printf 'first problem\\nspeed=1x\\n\\n  second problem  \\ntrailing'; exit 2",
              "FFmpeg reported an error:\n\nfirst problem\nsecond problem" },
            // Bytes that are no UTF-8 come through one character each.
            { "printf 'bad \\214\\375\\n'; exit 1", "FFmpeg reported an error:\n\nbad \xc2\x8c\xc3\xbd" },
        };
        for (const auto& c : cases)
        {
            // The script is rewritten at the same path for each case, and a new FFmpeg object is
            // made to go with it.
            const FFmpeg fake (test::writeScript (folder.file ("ffmpeg"), c.body));
            juce::String error;
            EXPECT_FALSE (fake.run ({}, 1.0, {}, error));
            EXPECT_EQ (error, juce::String::fromUTF8 (c.expected));
        }

        const auto notRunnable = folder.file ("not-runnable");
        // Plain text can't be started as a program, which is a different failure from one that
        // starts and exits with an error, and so has its own message with the path.
        notRunnable.replaceWithText ("plain text");
        juce::String error;
        EXPECT_FALSE (FFmpeg (notRunnable).run ({}, 1.0, {}, error));
        EXPECT_EQ (error, "Varn couldn't run FFmpeg (" + notRunnable.getFullPathName() + ").");
    }

    TEST (FFmpeg, CancelKillsTheProgramAtOnce)
    {
        test::TempFolder folder;
        const auto pidFile = folder.file ("pid");
        // The shell writes its own process id for the check below. Its loop has no end, so run can
        // return only by killing it.
        const FFmpeg fake (test::writeScript (folder.file ("ffmpeg"),
            "echo $$ > '" + pidFile.getFullPathName() + "'\n"
            "while :; do echo out_time_us=1000; echo frame=1; sleep 0.05; done"));

        // Cancelling has to work both with a known duration and with an unknown one, where the
        // callback gets no real progress.
        for (const auto duration : { 10.0, 0.0 })
        {
            ProgressLog log;
            log.cancelAfter = 3;
            juce::String error = "something";
            const auto before = juce::Time::getMillisecondCounter();
            EXPECT_FALSE (fake.run ({}, duration, log.callback(), error));
            // An empty error is how the caller tells a cancel from a failure, so the old text must
            // be cleared.
            EXPECT_TRUE (error.isEmpty());
            EXPECT_LT (juce::Time::getMillisecondCounter() - before, 3000u);

            const auto pid = pidFile.loadFileAsString().trim().getIntValue();
            // A pid of 0 would make kill address the test's own process group, which exists, and
            // the check would mean nothing.
            ASSERT_GT (pid, 0);
            // Signal 0 sends nothing and just tests whether the process exists. A killed child
            // that nobody has waited for still counts as existing, so this also shows that run
            // collected it.
            EXPECT_NE (::kill (pid, 0), 0) << "the program is still running";
        }
    }

    //==============================================================================
    TEST (FFmpeg, EncodeArguments)
    {
        test::TempFolder folder;
        // The script offers aac but not aac_at, and alac_at but not alac, so rows 1 and 2 must
        // both use their fallback encoder. It has no libopus, which makes row 3 fail further down.
        const auto script = writeRecordingFFmpeg (folder.file ("ffmpeg"),
                                                  " A..... aac AAC\\n A..... libmp3lame MP3\\n A..... alac_at ALAC\\n");
        const FFmpeg fake (script);
        const auto& table = FFmpeg::getExportFormats();
        const auto in = folder.file ("in.wav").getFullPathName();
        // The file name starts with a dash, but the full path starts with a slash, so it can't be
        // taken for an option.
        const auto out = folder.file ("-out.mp3").getFullPathName();

        juce::StringPairArray metadata;
        metadata.set ("encoder", "Varn 8");
        // An empty value is left out of the command, so no comment argument appears in the cases
        // below.
        metadata.set ("comment", "");

        struct Case { size_t row; int quality; juce::StringArray expected; };
        // Quality arguments come first, then the format's extra ones, then the metadata, with the
        // output last. Qualities -1 and 7 lie outside MP3's range of 0 to 6 and add no arguments,
        // leaving the choice to the encoder.
        const Case cases[] = {
            { 0, -1, { "-i", in, "-map_metadata", "-1", "-c:a", "libmp3lame", "-metadata", "encoder=Varn 8", out } },
            { 0, 4, { "-i", in, "-map_metadata", "-1", "-c:a", "libmp3lame", "-b:a", "320k", "-metadata", "encoder=Varn 8", out } },
            { 0, 5, { "-i", in, "-map_metadata", "-1", "-c:a", "libmp3lame", "-q:a", "0", "-metadata", "encoder=Varn 8", out } },
            { 0, 7, { "-i", in, "-map_metadata", "-1", "-c:a", "libmp3lame", "-metadata", "encoder=Varn 8", out } },
            { 1, 2, { "-i", in, "-map_metadata", "-1", "-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart",
                      "-metadata", "encoder=Varn 8", out } },
            { 2, 0, { "-i", in, "-map_metadata", "-1", "-c:a", "alac_at", "-metadata", "encoder=Varn 8", out } },
        };
        for (const auto& c : cases)
        {
            juce::String error;
            // The input was never written and the script makes no output, so success here follows
            // from the program's exit code alone.
            EXPECT_TRUE (fake.encode (juce::File (in), juce::File (out), table[c.row], c.quality, metadata, {}, error)) << error;
            EXPECT_EQ (recordedArguments (script), c.expected) << table[c.row].name << " " << c.quality;
        }

        juce::String error;
        EXPECT_FALSE (fake.encode (juce::File (in), juce::File (out), table[3], 0, metadata, {}, error));
        EXPECT_EQ (error, "This copy of FFmpeg doesn't include an encoder for Opus (libopus).");

        folder.file ("other").createDirectory();
        const FFmpeg noAac (writeRecordingFFmpeg (folder.file ("other/ffmpeg"), " A..... libmp3lame MP3\\n"));
        EXPECT_FALSE (noAac.encode (juce::File (in), juce::File (out), table[1], 0, metadata, {}, error));
        // When neither encoder is there, the message names the preferred one and not the fallback.
        EXPECT_EQ (error, "This copy of FFmpeg doesn't include an encoder for AAC (aac_at).");

        // A default-made FFmpeg has no program, and that is reported before any file is looked at.
        EXPECT_FALSE (FFmpeg().encode (juce::File (in), juce::File (out), table[0], 0, metadata, {}, error));
        EXPECT_EQ (error, "Saving as MP3 needs FFmpeg, which isn't installed.");
        EXPECT_FALSE (FFmpeg().decode (juce::File (in), juce::File (out), {}, error));
        EXPECT_EQ (error, "FFmpeg isn't installed.");
    }

    //==============================================================================
    TEST (FFmpeg, DecodesTheFirstAudioStreamToFloatWav)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto input = folder.file ("-tone.mka");   // a name that looks like an option
        // The two streams differ in rate and channels, so the result shows which one was decoded:
        // the first is 44100 Hz stereo, the second 22050 Hz and not made stereo.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=f=440:r=44100:d=0.5", "-f", "lavfi",
                                        "-i", "sine=f=660:r=22050:d=0.5", "-map", "0", "-map", "1", "-ac:a:0", "2",
                                        "-c:a", "flac", input.getFullPathName() }));
        const FFmpeg ffmpeg (test::systemFFmpeg());
        EXPECT_EQ (ffmpeg.probeCodec (input), "flac");
        EXPECT_NEAR (ffmpeg.probeDuration (input), 0.5, 0.05);

        const auto output = folder.file ("out.wav");
        ProgressLog log;
        juce::String error;
        ASSERT_TRUE (ffmpeg.decode (input, output, log.callback(), error)) << error;
        EXPECT_FALSE (log.values.empty());

        juce::WavAudioFormat wav;
        // The reader takes over the released stream, and the true makes the format delete it if
        // the file can't be opened.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Half a second at 44100 Hz is 22050 samples; the second stream would have given about
        // 11025.
        EXPECT_NEAR ((double) reader->lengthInSamples, 22050.0, 100.0);

        // A file that can't be probed gives an empty codec and a duration of 0, not an error.
        EXPECT_TRUE (ffmpeg.probeCodec (folder.file ("missing.wav")).isEmpty());
        EXPECT_EQ (ffmpeg.probeDuration (folder.file ("missing.wav")), 0.0);
    }

    TEST (FFmpeg, DecodeFailuresLeaveNoOutput)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const FFmpeg ffmpeg (test::systemFFmpeg());
        const auto output = folder.file ("out.wav");

        const auto video = folder.file ("picture.mkv");
        // This file holds a video stream and nothing else.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "testsrc=d=0.2:s=32x32:r=10", "-c:v", "mpeg4",
                                        video.getFullPathName() }));
        juce::String error;
        EXPECT_FALSE (ffmpeg.decode (video, output, {}, error));
        EXPECT_EQ (error, "\"picture.mkv\" doesn't contain any audio.");
        EXPECT_FALSE (output.exists());

        // A playlist may not reach out to the network (or anything but local files and pipes).
        const auto playlist = folder.file ("list.m3u8");
        playlist.replaceWithText ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
        EXPECT_FALSE (ffmpeg.decode (playlist, output, {}, error));
        // The word shows that FFmpeg's protocol whitelist refused the entry. A connection that was
        // tried and failed would end in another message.
        EXPECT_TRUE (error.contains ("whitelist")) << error;
        EXPECT_FALSE (output.exists());

        // A cancel at the first report: no message and no partial WAV.
        const auto tone = folder.file ("tone.flac");
        // Two seconds of sound give the program something to report, so the callback gets its
        // chance to cancel.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=d=2", tone.getFullPathName() }));
        ProgressLog log;
        // The very first report already answers false.
        log.cancelAfter = 1;
        error = "something";
        EXPECT_FALSE (ffmpeg.decode (tone, output, log.callback(), error));
        EXPECT_TRUE (error.isEmpty());
        EXPECT_FALSE (output.exists());
    }

    TEST (FFmpeg, EncodesEveryExportFormat)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto wav = folder.file ("in.wav");
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.5", "-ac", "2", "-c:a", "pcm_f32le",
                                        wav.getFullPathName() }));
        const FFmpeg ffmpeg (test::systemFFmpeg());

        juce::StringPairArray metadata;
        metadata.set ("title", "Take 1");

        // A null bitRate means the rate isn't checked for that row. The other rates follow from
        // the quality index: MP3's 4 is 320k and AC-3's 3 is 448k.
        struct Case { size_t row; int quality; const char* codec; const char* bitRate; bool tags; };
        const Case cases[] = {
            { 0, 4, "mp3", "320000", true },
            { 1, 2, "aac", nullptr, true },
            { 2, 0, "alac", nullptr, true },
            { 3, 1, "opus", nullptr, true },
            { 4, 0, "wmav2", "128000", true },
            { 5, 3, "ac3", "448000", false },     // a bare stream holds no tags
        };
        for (const auto& c : cases)
        {
            const auto& format = FFmpeg::getExportFormats()[c.row];
            const auto output = folder.file ("out" + format.extension);
            ProgressLog log;
            juce::String error;
            ASSERT_TRUE (ffmpeg.encode (wav, output, format, c.quality, metadata, log.callback(), error)) << format.name << error;
            EXPECT_FALSE (log.values.empty());

            // Some containers keep the title on the stream and others on the file, so both places
            // are asked for.
            const auto probed = test::runProbe ({ "-show_entries", "stream=codec_name,bit_rate:stream_tags=title:format_tags=title",
                                                  "-of", "default=nw=1" }, output);
            EXPECT_TRUE (probed.contains ("codec_name=" + juce::String (c.codec))) << format.name << "\n" << probed;
            if (c.bitRate != nullptr)
            {
                EXPECT_TRUE (probed.contains ("bit_rate=" + juce::String (c.bitRate))) << format.name << "\n" << probed;
            }
            EXPECT_EQ (probed.contains ("title=Take 1"), c.tags) << format.name << "\n" << probed;
            // AAC and Apple Lossless share the .m4a name, so the file is removed to keep one row's
            // result from passing for the next one's.
            output.deleteFile();
        }
    }
}
