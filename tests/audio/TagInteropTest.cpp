// Tags and markers that outside encoders write, through an open and a save in the same format,
// as outside readers see them.

#include "AudioFileTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::String run (const juce::StringArray& command)
        {
            return ToolProcess::runToEnd (command, 30000, ToolProcess::Capture::outputAndErrors).value_or ("");
        }

        /** The lines of a reader's output that name a tag or a marker: ffprobe's tags and
            chapter times, Xiph comments (chapter texts left to ffprobe's times), sndfile-info's
            INFO items. Names compare without case; empty values say nothing. */
        juce::StringArray tagLines (const juce::String& output)
        {
            juce::StringArray lines;

            for (auto line : juce::StringArray::fromLines (output))
            {
                // sndfile-info indents the items of a LIST chunk by four spaces.
                const bool info = line.startsWith ("    ") && line.length() > 11 && line.substring (8, 11) == " : ";
                line = line.trim();
                const auto separator = info ? 4 : line.indexOfChar ('=');

                if (separator <= 0 || line.startsWith ("end_time") || line.startsWithIgnoreCase ("CHAPTER")
                     || line.substring (separator + (info ? 3 : 1)).isEmpty() || line.contains ("Processing file"))
                    continue;

                lines.add (line.substring (0, separator).toUpperCase() + line.substring (separator));
            }

            return lines;
        }
    }

    //==============================================================================
    TEST (TagInterop, OutsideFilesKeepEveryTagAndMarkerThroughOpenAndSave)
    {
        VARN_NEEDS_FFMPEG();
        for (const auto* tool : { "/usr/bin/oggenc", "/usr/bin/opusenc", "/usr/bin/flac", "/usr/bin/vorbiscomment",
                                  "/usr/bin/opusinfo", "/usr/bin/sndfile-info" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const auto source = folder.file ("source.wav");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (2, 88200), 44100.0, 16));
        const auto wav = source.getFullPathName();
        const auto cue = folder.file ("tracks.cue");
        cue.replaceWithText ("FILE \"source.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        const auto chapters = folder.file ("chapters.txt");
        chapters.replaceWithText (juce::String::fromUTF8 (";FFMETADATA1\ntitle=Mp3 Titel \xc3\xbc\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1250\ntitle=Intro\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1250\nEND=2000\ntitle=Verse\n"));
        const juce::String ffprobe ("/usr/bin/ffprobe");
        const juce::StringArray probe { ffprobe, "-v", "error", "-show_entries",
                                        "format_tags:stream_tags:chapter=start_time:chapter_tags", "-of", "default=nw=1" };

        struct Case
        {
            const char* name;
            juce::StringArray make;                 // writes the file named last
            const char* reader;                     // the format's own reader beside ffprobe
        };
        const Case cases[] = {
            { "info.wav", { "/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav, "-metadata", "title=Take", "-metadata", "artist=Band",
                            "-metadata", "comment=Odd sized", "-c:a", "pcm_s16le" }, "/usr/bin/sndfile-info" },
            { "vorbis.ogg", { "/usr/bin/oggenc", "-Q", "-t", juce::String::fromUTF8 ("Ogg Titel \xc3\xbc \xe2\x99\xab"), "-a", "One", "-c", "ARTIST=Two",
                              "-c", "ALBUMARTIST=The Band", "-c", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
                              "-c", "CHAPTER001=00:00:00.500", "-c", "CHAPTER001NAME=Intro",
                              "-c", "CHAPTER002=00:00:01.250", "-c", "CHAPTER002NAME=Verse", wav, "-o" }, "/usr/bin/vorbiscomment" },
            { "tags.opus", { "/usr/bin/opusenc", "--quiet", "--title", juce::String::fromUTF8 ("Opus Titel \xc3\xbc"), "--artist", "Opus Band",
                             "--comment", "REPLAYGAIN_ALBUM_GAIN=1.5 dB", wav }, "/usr/bin/opusinfo" },
            { "id3v23.mp3", { "/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav, "-i", chapters.getFullPathName(), "-map_metadata", "1",
                              "-map", "0:a", "-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "artist=Mp3 Band",
                              "-metadata", "album=Album" }, nullptr },
            { "cues.flac", { "/usr/bin/flac", "-s", "-f", "--cuesheet=" + cue.getFullPathName(), "-T", "TITLE=Flac Titel",
                             "-T", "ALBUMARTIST=Flac Band", wav, "-o" }, nullptr },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            const auto file = folder.file (c.name);
            auto make = c.make;
            make.add (file.getFullPathName());

            run (make);
            ASSERT_TRUE (file.existsAsFile()) << c.name;

            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.name << ": " << error;
            EXPECT_TRUE (error.isEmpty()) << c.name << ": " << error;

            const auto saved = folder.file (juce::String ("saved.") + c.name);
            ASSERT_TRUE (io.save (*document->getState(), document->fileSettings, saved, {}, error)) << c.name << ": " << error;

            std::vector<juce::StringArray> readers { probe };
            if (c.reader != nullptr)
                readers.push_back (juce::StringArray { c.reader } );
            if (juce::String (c.reader) == "/usr/bin/vorbiscomment")
                readers.back().add ("-l");

            for (auto reader : readers)
            {
                auto before = reader, after = reader;
                before.add (file.getFullPathName());
                after.add (saved.getFullPathName());
                const auto had = tagLines (run (before)), has = tagLines (run (after));
                EXPECT_GE (had.size(), 2) << c.name << " " << reader[0];

                for (const auto& line : had)
                    EXPECT_TRUE (has.contains (line)) << c.name << " via " << reader[0] << " lost \"" << line << "\"\n"
                                                      << has.joinIntoString ("\n");
            }
        }
    }
}

namespace varn
{
    // Tags pass between WAV INFO items and the tags of other formats on a save in another format.
    TEST (TagInterop, TagsCrossBetweenInfoItemsAndOtherFormats)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto source = folder.file ("source.wav");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (1, 44100), 44100.0, 16));

        struct Case { const char* from; const char* to; const char* format; juce::StringArray expected; };
        const Case cases[] = {
            { "info.wav", "info.flac", "FLAC file", { "TAG:TITLE=Take", "TAG:ARTIST=Band" } },
            { "tags.ogg", "tags.wav", "WAV file", { "TAG:title=Take", "TAG:artist=Band" } },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;

        for (const auto& c : cases)
        {
            const auto from = folder.file (c.from), to = folder.file (c.to);
            ASSERT_TRUE (test::runFFmpeg ({ "-i", source.getFullPathName(), "-metadata", "title=Take", "-metadata", "artist=Band",
                                            from.getFullPathName() })) << c.from;
            juce::String error;
            auto document = io.open (from, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.from << ": " << error;
            auto settings = document->fileSettings;
            settings.format = c.format;
            settings.bitDepth = 16;
            ASSERT_TRUE (io.save (*document->getState(), settings, to, {}, error)) << c.to << ": " << error;

            const auto tags = juce::StringArray::fromLines (test::runProbe ({ "-show_entries", "format_tags:stream_tags",
                                                                               "-of", "default=nw=1" }, to));
            for (const auto& line : c.expected)
                EXPECT_TRUE (tags.contains (line, true)) << c.to << " lacks " << line << "\n" << tags.joinIntoString ("\n");
        }
    }
}
