// Tags and markers that outside encoders write, through an open and a save in the same format,
// as outside readers see them.

#include "AudioFileTestSupport.h"
#include "audio/FileTags.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Gives an empty string when the run yields no output, so a failure is not reported here.
        // Callers have to check what the command should have made, or that its output holds what
        // they look for.
        juce::String run (const juce::StringArray& command)
        {
            return ToolProcess::runToEnd (command, 30000, ToolProcess::Capture::outputAndErrors).value_or ("");
        }

        /** The lines of a reader's output that name a tag, a marker or the stream's format:
            ffprobe's and mutagen's KEY=value lines, Xiph comments (chapter texts left to
            ffprobe's times), sndfile-info's items of a LIST chunk, and with colons every
            "Name : value" line (sndfile-info --broadcast). Names compare without case; empty
            values say nothing. */
        juce::StringArray tagLines (const juce::String& output, bool colons)
        {
            // Lines are added in the order the reader printed them, and repeated names such as two
            // ARTIST comments stay as separate entries.
            juce::StringArray lines;

            for (auto line : juce::StringArray::fromLines (output))
            {
                // sndfile-info indents the items of a LIST chunk by four spaces.
                const bool info = colons || (line.startsWith ("    ") && line.length() > 11 && line.substring (8, 11) == " : ");
                // The indentation has to be tested before this trim removes it. In "    INAM :
                // Take" the four spaces and the four-letter item name fill columns 0 to 7, so " :
                // " stands at column 8 and the line counts as a LIST item.
                line = line.trim();
                // The first separator splits the line, so a value may itself hold an equals sign.
                // No separator gives -1 and an empty name gives 0, and both are dropped below.
                const auto separator = info ? line.indexOf (" : ") : line.indexOfChar ('=');

                // An ltxt item shows its size only: the region's length is ffprobe's chapter end.
                if (separator <= 0 || line.startsWith ("end_time") || line.startsWithIgnoreCase ("CHAPTER") || line.startsWith ("ltxt")
                     || line.substring (separator + (info ? 3 : 1)).trim().isEmpty() || line.contains ("Processing file"))
                    continue;

                // The separator is three characters long in the colon form and one otherwise.
                // "INAM : Take" becomes "INAM=Take" and "TAG:title=Take" becomes "TAG:TITLE=Take";
                // the value keeps its case, so a change of case in it still shows as a loss.
                lines.add (line.substring (0, separator).trim().toUpperCase() + "=" + line.substring (separator + (info ? 3 : 1)).trim());
            }

            return lines;
        }

        // The scripts below run in this interpreter through -c, and those that import mutagen need
        // the module installed for it.
        const juce::String python ("/usr/bin/python3");

        // Writes ID3 frames into the WAV or AIFF file named last, as mutagen writes them.
        const char* const id3Writer = "import sys, mutagen, mutagen.id3 as i\n"
                                      "f = mutagen.File(sys.argv[-1]); f.add_tags()\n"
                                      "f.tags.add(i.TIT2(encoding=3, text='Id3 Titel \\u00fc')); f.tags.add(i.TPE1(encoding=3, text='Id3 Band'))\n"
                                      "f.tags.add(i.TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', text='-1.00 dB'))\n"
                                      "f.tags.add(i.COMM(encoding=3, lang='eng', desc='', text='Id3 note')); f.save()\n";

        // An MP3 of the source (argv 1) with an ID3v2.3 tag holding English comment and lyrics
        // frames, as ffmpeg and then mutagen write them (argv 2).
        const char* const id3v23Writer = "import subprocess, sys, mutagen.id3 as i\n"
                                         "subprocess.run(['/usr/bin/ffmpeg', '-v', 'error', '-y', '-i', sys.argv[1], '-c:a', 'libmp3lame',"
                                         " '-id3v2_version', '0', sys.argv[2]], check=True)\n"
                                         "t = i.ID3(); t.add(i.TIT2(encoding=1, text='Mp3 Titel \\u00fc')); t.add(i.TPE1(encoding=1, text='Mp3 Band'))\n"
                                         "t.add(i.COMM(encoding=1, lang='eng', desc='', text='A note')); t.add(i.COMM(encoding=1, lang='deu', desc='', text='Eine Notiz'))\n"
                                         "t.add(i.USLT(encoding=1, lang='eng', desc='', text='La la la')); t.add(i.TYER(encoding=1, text='2024'))\n"
                                         "t.save(sys.argv[2], v2_version=3)\n";

        // The ID3v2 version of the file named last and the language of each frame that has one,
        // as mutagen reads them.
        const char* const id3Version = "import sys, mutagen.id3 as i; t = i.ID3(sys.argv[-1]); print('ID3=2.%d' % t.version[1])\n"
                                       "for f in t.values():\n"
                                       "    print('FRAME=' + f.FrameID)\n"
                                       "    if hasattr(f, 'lang'): print('%s %s %s=%s' % (f.FrameID, f.lang, f.desc, f))\n";

        // The markers of the AIFF file named last: position and the name's bytes as its Pascal
        // string counts them.
        const char* const markReader = "import sys, struct\n"
                                       "d = open(sys.argv[-1], 'rb').read(); i = 12\n"
                                       "while i + 8 <= len(d):\n"
                                       "    n = struct.unpack('>I', d[i+4:i+8])[0]\n"
                                       "    if d[i:i+4] == b'MARK':\n"
                                       "        c = d[i+8:i+8+n]; k = 2\n"
                                       "        for _ in range(struct.unpack('>H', c[:2])[0]):\n"
                                       "            p = struct.unpack('>I', c[k+2:k+6])[0]; l = c[k+6]; print('MARK %d=%r' % (p, c[k+7:k+7+l])); k += 7 + l + (1 - l % 2)\n"
                                       "    i += 8 + n + (n & 1)\n";

        // The document's state with one sample changed, as the smallest edit leaves it.
        DocumentState withOneSampleChanged (const DocumentState& state)
        {
            // The copy brings the markers and all else in the state along; only the audio is
            // replaced.
            auto changed = state;
            juce::AudioBuffer<float> one (state.audio.getNumChannels(), 1);
            // A new JUCE buffer holds undefined samples, so it is cleared before one is set. The
            // first channel then gets 0.25 and any further channel gets silence at that frame.
            one.clear();
            one.setSample (0, 0, 0.25f);
            // One frame takes the place of the range from 1000 up to 1001, so the length stays the
            // same and the markers still stand at the right frames. The audio has to be longer
            // than 1000 frames.
            changed.audio = state.audio.replace ({ 1000, 1001 }, test::listOf (std::move (one), state.audio.getSampleRate()));
            return changed;
        }

        // An M4A of the source (argv 1) with iTunes tags, a free-form one and the cover (argv 2),
        // as ffmpeg and then mutagen write them (argv 3).
        const char* const m4aWriter = "import subprocess, sys, mutagen.mp4 as m\n"
                                      "subprocess.run(['/usr/bin/ffmpeg', '-v', 'error', '-y', '-i', sys.argv[1], '-c:a', 'aac', '-metadata', 'title=M4a Titel',"
                                      " '-metadata', 'artist=M4a Band', '-metadata', 'album=M4a Album', sys.argv[3]], check=True)\n"
                                      "f = m.MP4(sys.argv[3]); f['----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN'] = [m.MP4FreeForm(b'-1.50 dB')]\n"
                                      "f['covr'] = [m.MP4Cover(open(sys.argv[2], 'rb').read(), imageformat=m.MP4Cover.FORMAT_PNG)]; f.save()\n";

        // A WAV of the source (argv 1) with two cue points and their labels, the second a region
        // (an ltxt of 22050 frames), written as sampler and marker programs write them (argv 2).
        const char* const cueWriter = "import sys, struct\n"
                                      "d = open(sys.argv[1], 'rb').read(); i = 12; c = {}\n"
                                      "while i < len(d):\n"
                                      "    n = struct.unpack('<I', d[i+4:i+8])[0]; c[d[i:i+4]] = d[i+8:i+8+n]; i += 8 + n + (n & 1)\n"
                                      "def ck(k, b): return k + struct.pack('<I', len(b)) + b + (b'\\0' if len(b) & 1 else b'')\n"
                                      "p = [(1, 22050), (2, 66150)]\n"
                                      "cue = struct.pack('<I', len(p)) + b''.join(struct.pack('<II4sIII', n, x, b'data', 0, 0, x) for n, x in p)\n"
                                      "adtl = b'adtl' + ck(b'labl', struct.pack('<I', 1) + b'Verse\\0') + ck(b'labl', struct.pack('<I', 2) + 'Refrain \\u00fc\\0'.encode())"
                                      " + ck(b'ltxt', struct.pack('<II4sHHHH', 2, 22050, b'rgn ', 0, 0, 0, 0))\n"
                                      "b = b'WAVE' + ck(b'fmt ', c[b'fmt ']) + ck(b'data', c[b'data']) + ck(b'cue ', cue) + ck(b'LIST', adtl)\n"
                                      "open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(b)) + b)\n";
    }

    //==============================================================================
    TEST (TagInterop, OutsideFilesKeepEveryTagAndMarkerThroughOpenAndSave)
    {
        VARN_NEEDS_FFMPEG();
        // Looks for the programs before any file is made, so a machine that lacks one skips the
        // whole test instead of failing halfway through the cases.
        for (const auto* tool : { "/usr/bin/oggenc", "/usr/bin/opusenc", "/usr/bin/flac", "/usr/bin/vorbiscomment",
                                  "/usr/bin/opusinfo", "/usr/bin/sndfile-info", "/usr/bin/metaflac", "/usr/bin/mutagen-inspect" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const auto source = folder.file ("source.wav");
        // Two seconds of stereo, 88200 frames at 44100 Hz. The chapters below end at 2000 ms and
        // the region from cueWriter ends at 66150 + 22050 = 88200, so both reach exactly the end
        // of this audio.
        ASSERT_TRUE (test::writeFile (source, test::noise24 (2, 88200), 44100.0, 16));
        const auto wav = source.getFullPathName();
        const auto cue = folder.file ("tracks.cue");
        // Cue sheet times are minutes, seconds and frames of 1/75 s, so the second track starts at
        // 00:01:00, one second in, which is sample 44100.
        cue.replaceWithText ("FILE \"source.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        // An audiobook's chapters, each running to the next from the start.
        const auto bookChapters = folder.file ("book.txt");
        // The time base makes START and END milliseconds. The first chapter begins at 0 and the
        // second at 750 ms, which is sample 33075 at 44100 Hz, with no gap between them.
        bookChapters.replaceWithText (";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=750\ntitle=Intro\n"
                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=750\nEND=2000\ntitle=Verse\n");
        const auto chapters = folder.file ("chapters.txt");
        // Unlike the book's chapters, the first one here starts at 500 ms, so the file opens with
        // a stretch that belongs to no chapter. The title above the first chapter belongs to the
        // whole file. fromUTF8 is needed because a JUCE string made from a plain literal takes
        // ASCII only.
        chapters.replaceWithText (juce::String::fromUTF8 (";FFMETADATA1\ntitle=Mp3 Titel \xc3\xbc\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1250\ntitle=Intro\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1250\nEND=2000\ntitle=Verse\n"));
        // A cover picture for the formats that carry one (ffprobe shows it as a picture stream).
        const auto cover = folder.file ("cover.png");
        // The result of the run is not looked at here; the check for the file that follows catches
        // a missing or failing program.
        run ({ "/usr/bin/convert", "-size", "16x12", "gradient:red-blue", cover.getFullPathName() });
        ASSERT_TRUE (cover.existsAsFile()) << "ImageMagick's convert made no picture";
        const auto png = cover.getFullPathName();
        const juce::String ffmpeg ("/usr/bin/ffmpeg"), ffprobe ("/usr/bin/ffprobe");
        // nw=1 leaves out the section headers, so the output is plain KEY=value lines that
        // tagLines can split. The codec, channel count and sample rate are asked for as well, so a
        // save that changed one of them fails like a lost tag.
        const juce::StringArray probe { ffprobe, "-v", "error", "-show_entries",
                                        "stream=codec_name,channels,sample_rate:format_tags:stream_tags:chapter=start_time:chapter_tags",
                                        "-of", "default=nw=1" };
        const juce::StringArray mutagen { "/usr/bin/mutagen-inspect" }, sndfileInfo { "/usr/bin/sndfile-info" };

        // One file to make and the programs that read it back. The ending of the name matters
        // beyond the label, because ffmpeg and other encoders choose the container by it, and the
        // saved copy gets the same ending.
        struct Case
        {
            const char* name;
            juce::StringArray make;                 // writes the file named last
            std::vector<juce::StringArray> readers; // beside ffprobe
        };
        // Each command stops short of its output path, which the loop appends. That is why several
        // of them end in -o, waiting for its value, and why the Python scripts take the file they
        // write from the last argument. An empty list of readers leaves the case to ffprobe alone.
        const Case cases[] = {
            { "info.wav", { ffmpeg, "-v", "error", "-y", "-i", wav, "-metadata", "title=Take", "-metadata", "artist=Band",
                            "-metadata", "comment=Odd sized", "-c:a", "pcm_s16le" }, { sndfileInfo } },
            { "bwf.wav", { ffmpeg, "-v", "error", "-y", "-i", wav, "-write_bext", "1", "-metadata", "description=Bext words",
                           "-metadata", "originator=Recorder X", "-metadata", "originator_reference=REF123",
                           "-metadata", "origination_date=2026-01-02", "-metadata", "origination_time=10:11:12",
                           "-metadata", "time_reference=48000", "-metadata", "coding_history=A=PCM,F=44100,W=16,M=stereo",
                           "-metadata", "umid=0x060A2B340101010501010D431300000011223344556677889900AABBCCDDEEFF",
                           "-metadata", "title=Bwf take", "-c:a", "pcm_s16le" }, { { "/usr/bin/sndfile-info", "--broadcast" } } },
            { "id3.wav", { python, "-c", juce::String ("import shutil, sys; shutil.copy(sys.argv[1], sys.argv[2])\n") + id3Writer, wav },
              { mutagen } },
            { "cues.wav", { python, "-c", cueWriter, wav }, { sndfileInfo } },
            { "tags.aiff", { ffmpeg, "-v", "error", "-y", "-i", wav, "-metadata", "title=Aiff Titel", "-metadata", "author=Aiff Band",
                             "-metadata", "copyright=2026 Us", "-metadata", "comment=A note" }, {} },
            { "id3.aiff", { ffmpeg, "-v", "error", "-y", "-i", wav, "-write_id3v2", "1", "-metadata", "title=Aiff Id3",
                            "-metadata", "artist=Id3 Band", "-metadata", "album=Album" }, { mutagen } },
            { "vorbis.ogg", { "/usr/bin/oggenc", "-Q", "-t", juce::String::fromUTF8 ("Ogg Titel \xc3\xbc \xe2\x99\xab"), "-a", "One", "-c", "ARTIST=Two",
                              "-c", "ALBUMARTIST=The Band", "-c", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
                              "-c", "CHAPTER001=00:00:00.500", "-c", "CHAPTER001NAME=Intro",
                              "-c", "CHAPTER002=00:00:01.250", "-c", "CHAPTER002NAME=Verse", wav, "-o" },
              { { "/usr/bin/vorbiscomment", "-l" }, mutagen } },
            { "tags.opus", { "/usr/bin/opusenc", "--quiet", "--title", juce::String::fromUTF8 ("Opus Titel \xc3\xbc"), "--artist", "Opus Band",
                             "--comment", "REPLAYGAIN_ALBUM_GAIN=1.5 dB", "--comment", "R128_TRACK_GAIN=-512",
                             "--comment", "R128_ALBUM_GAIN=256", "--picture", "3||Front||" + png, wav }, { { "/usr/bin/opusinfo" }, mutagen } },
            { "id3v23.mp3", { ffmpeg, "-v", "error", "-y", "-i", wav, "-i", chapters.getFullPathName(), "-i", png, "-map_metadata", "1",
                              "-map", "0:a", "-map", "2", "-c:a", "libmp3lame", "-c:v", "copy", "-metadata:s:v", "title=Front",
                              "-metadata:s:v", "comment=Cover (front)", "-id3v2_version", "3", "-metadata", "artist=Mp3 Band",
                              "-metadata", "album=Album", "-metadata", "album_artist=Mp3 Album Band", "-metadata", "track=3/9",
                              "-metadata", "REPLAYGAIN_TRACK_GAIN=-2.00 dB" }, { mutagen, { python, "-c", id3Version } } },
            { "comments.mp3", { python, "-c", id3v23Writer, wav }, { mutagen, { python, "-c", id3Version } } },
            { "loop.opus", { "/usr/bin/opusenc", "--quiet", "--title", "Looped", "--comment", "LOOPSTART=48000", "--comment", "LOOPLENGTH=24000",
                             wav }, { { "/usr/bin/opusinfo" } } },
            { "cues.flac", { "/usr/bin/flac", "-s", "-f", "--cuesheet=" + cue.getFullPathName(), "--picture=3||Front||" + png, "-T", "TITLE=Flac Titel",
                             "-T", "ALBUMARTIST=Flac Band", wav, "-o" }, { { "/usr/bin/metaflac", "--export-tags-to=-" }, mutagen } },
            { "tags.m4a", { python, "-c", m4aWriter, wav, png }, { mutagen } },
            { "chapters.m4a", { ffmpeg, "-v", "error", "-y", "-i", wav, "-i", bookChapters.getFullPathName(), "-map", "0:a", "-map_metadata", "1",
                                "-map_chapters", "1", "-c:a", "aac", "-metadata", "title=Book" }, { mutagen } },
            { "tags.wma", { ffmpeg, "-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-metadata", "title=Wma Titel",
                            "-metadata", "artist=Wma Band", "-metadata", "album=Wma Album",
                            "-metadata", "REPLAYGAIN_TRACK_GAIN=-1.25 dB" }, { mutagen } },
            { "float.aifc", { ffmpeg, "-v", "error", "-y", "-i", wav, "-c:a", "pcm_f32be", "-metadata", "title=Aifc Titel",
                              "-metadata", "author=Aifc Band" }, {} },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        // Hands over the system's ffmpeg, since the cases include MP3, M4A and WMA files. The test
        // of INFO items and the one of cue sheets keep to WAV, FLAC and Ogg and open and save
        // without this call.
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            const auto file = folder.file (c.name);
            // The table is const, so the command is copied before the output path is added to it.
            auto make = c.make;
            make.add (file.getFullPathName());

            run (make);
            // Stops at the first file that could not be made, as the cases after it share the same
            // tools and folder.
            ASSERT_TRUE (file.existsAsFile()) << c.name;

            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.name << ": " << error;
            // Getting a document is not enough: a message left in error beside it fails the case
            // too.
            EXPECT_TRUE (error.isEmpty()) << c.name << ": " << error;

            const auto saved = folder.file (juce::String ("saved.") + c.name);
            // The document's own settings are passed on unchanged, so the save is in the format
            // the file was opened in and carries the tags held there, while the markers come from
            // the state. The edit makes the saved state differ from the one that was opened.
            ASSERT_TRUE (io.save (withOneSampleChanged (*document->getState()), document->fileSettings, saved, {}, error))
                << c.name << ": " << error;

            auto readers = c.readers;
            // ffprobe goes first for every case, so those without a reader of their own are
            // checked as well.
            readers.insert (readers.begin(), probe);

            for (auto reader : readers)
            {
                // The two commands differ only in the file they end with, so a difference in their
                // output comes from the files.
                auto before = reader, after = reader;
                before.add (file.getFullPathName());
                after.add (saved.getFullPathName());
                // The broadcast output has no indented LIST items to go by, so every line with a
                // spaced colon counts there. A line such as "Description : Bext words" becomes
                // "DESCRIPTION=Bext words".
                const bool colons = reader.contains ("--broadcast");
                const auto had = tagLines (run (before), colons), has = tagLines (run (after), colons);
                // Without this a reader that failed or printed nothing would pass, since the loop
                // below would have no lines to look for.
                EXPECT_GE (had.size(), 2) << c.name << " " << reader[0];

                // The comparison runs one way. Whatever the outside file showed must still be
                // there, while lines that the save adds are allowed, and neither the order nor the
                // number of equal lines is compared.
                for (const auto& line : had)
                    EXPECT_TRUE (has.contains (line)) << c.name << " via " << reader.joinIntoString (" ") << " lost \"" << line << "\"\n"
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
        // The source files for both directions are made by ffmpeg, and ffprobe reads the results,
        // so neither end relies on the code under test.
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto source = folder.file ("source.wav");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (1, 44100), 44100.0, 16));

        // The file names choose the containers for ffmpeg and the saved file, while format is the
        // name that the save settings go by.
        struct Case { const char* from; const char* to; const char* format; juce::StringArray expected; };
        // One case leads out of INFO items and the other into them. In a WAV file ffmpeg stores
        // the title as an INAM item and the artist as IART, so the FLAC case passes only if those
        // are turned into named comments.
        const Case cases[] = {
            { "info.wav", "info.flac", "FLAC file", { "TAG:TITLE=Take", "TAG:ARTIST=Band" } },
            { "tags.ogg", "tags.wav", "WAV file", { "TAG:title=Take", "TAG:artist=Band" } },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;

        for (const auto& c : cases)
        {
            const auto from = folder.file (c.from), to = folder.file (c.to);
            // Both cases get the same two tags; only the ending of the output name makes one a WAV
            // file and the other an Ogg file.
            ASSERT_TRUE (test::runFFmpeg ({ "-i", source.getFullPathName(), "-metadata", "title=Take", "-metadata", "artist=Band",
                                            from.getFullPathName() })) << c.from;
            juce::String error;
            auto document = io.open (from, scratch, {}, error);
            ASSERT_NE (document, nullptr) << c.from << ": " << error;
            // Starting from the opened document's settings is what carries the tags over. Only the
            // format and the bit depth are replaced, so the save does not depend on the depth that
            // the opened file came with.
            auto settings = document->fileSettings;
            settings.format = c.format;
            settings.bitDepth = 16;
            ASSERT_TRUE (io.save (*document->getState(), settings, to, {}, error)) << c.to << ": " << error;

            // Tags of the file and of the stream are both asked for, because ffprobe shows them in
            // different places for different containers; those of an Ogg file, for one, belong to
            // the stream.
            const auto tags = juce::StringArray::fromLines (test::runProbe ({ "-show_entries", "format_tags:stream_tags",
                                                                               "-of", "default=nw=1" }, to));
            // The second argument ignores case, since the containers differ in how ffprobe spells
            // the keys, as in TAG:TITLE and TAG:title.
            for (const auto& line : c.expected)
                EXPECT_TRUE (tags.contains (line, true)) << c.to << " lacks " << line << "\n" << tags.joinIntoString ("\n");
        }
    }

    // A cover picture passes between the formats that hold one, and a save into one that holds
    // none names it among what the file won't keep.
    TEST (TagInterop, PicturesPassBetweenFormatsAndAWavSaysItHoldsNone)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto source = folder.file ("source.wav"), cover = folder.file ("cover.png"), mp3 = folder.file ("cover.mp3");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (1, 44100), 44100.0, 16));
        // If no picture is made, the ffmpeg run below lacks its second input, and the assertion
        // around it stops the test.
        run ({ "/usr/bin/convert", "-size", "8x8", "xc:red", cover.getFullPathName() });
        // The picture is mapped as a stream of its own and copied, not encoded again, so the MP3
        // holds the PNG itself. The codec name png can therefore be looked for after every save.
        ASSERT_TRUE (test::runFFmpeg ({ "-i", source.getFullPathName(), "-i", cover.getFullPathName(), "-map", "0:a", "-map", "1",
                                        "-c:a", "libmp3lame", "-c:v", "copy", "-metadata", "title=Take", mp3.getFullPathName() }));

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        juce::String error;
        auto document = io.open (mp3, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;

        // The three saves start from the same open document, each with its own copy of the
        // settings, so none builds on the result of another.
        for (const auto* format : { "FLAC file", "Ogg-Vorbis file", "AAC" })
        {
            auto settings = document->fileSettings;
            settings.format = format;
            settings.bitDepth = 16;
            // The lookup gives null for a name it does not know, so it is checked before the
            // format is used for the question below and for the extension of the saved file.
            const auto* saveFormat = io.findSaveFormat (format);
            ASSERT_NE (saveFormat, nullptr) << format;
            // This question is answered from the settings and the format alone, before anything is
            // written. The save and the probe that follow show whether the answer held.
            EXPECT_TRUE (AudioFileIO::tagsLostIn (settings, *saveFormat).isEmpty()) << format;
            const auto to = folder.file (juce::String ("cover") + saveFormat->extension);
            ASSERT_TRUE (io.save (*document->getState(), settings, to, {}, error)) << format << ": " << error;
            // Finding a png stream shows that the picture arrived and that it was not turned into
            // another image format on the way.
            EXPECT_EQ (test::runProbe ({ "-show_entries", "stream=codec_name", "-of", "default=nw=1" }, to).contains ("codec_name=png"), true)
                << format;
        }

        // For WAV only the question is asked and no file is saved: the picture must be named among
        // the tags that would be lost.
        const auto* wav = io.findSaveFormat ("WAV file");
        ASSERT_NE (wav, nullptr);
        EXPECT_TRUE (AudioFileIO::tagsLostIn (document->fileSettings, *wav).contains ("PICTURE"));
    }
}

namespace varn
{
    // A FLAC cue sheet comes back as metaflac exported it (catalogue number, ISRC, pregap) when
    // its markers are unchanged; edited markers make a new sheet of their own, and a name the
    // sheet cannot hold is kept in chapter comments beside it.
    TEST (TagInterop, FlacCueSheetIsSavedBackAsACueSheet)
    {
        for (const auto* tool : { "/usr/bin/flac", "/usr/bin/metaflac" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const auto source = folder.file ("source.wav"), cue = folder.file ("tracks.cue"), flac = folder.file ("cues.flac");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (2, 88200), 44100.0, 16));
        // The second track has a pregap. Its INDEX 00 at 50 frames is sample 50 * 588 = 29400 and
        // its INDEX 01 at one second is sample 44100. The whole file is 88200 / 588 = 150 frames,
        // so every position, the end included, lies on the grid that a CD sheet needs.
        cue.replaceWithText ("CATALOG 1234567890123\nFILE \"source.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    ISRC GBAYE0000001\n    INDEX 00 00:00:50\n    INDEX 01 00:01:00\n");
        run ({ "/usr/bin/flac", "-s", "-f", "--cuesheet=" + cue.getFullPathName(), source.getFullPathName(), "-o", flac.getFullPathName() });
        // The sheet names the file it was exported from.
        auto sheetOf = [] (const juce::File& file)
        {
            // Putting F in place of the path lets sheets from files with different names be
            // compared as whole texts.
            return run ({ "/usr/bin/metaflac", "--export-cuesheet-to=-", file.getFullPathName() }).replace (file.getFullPathName(), "F");
        };
        const auto original = sheetOf (flac);
        // Guards the comparison further down: if flac had made no file or dropped the sheet, two
        // equally empty results could otherwise match.
        ASSERT_TRUE (original.contains ("ISRC GBAYE0000001")) << original;

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        juce::String error;
        auto document = io.open (flac, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;

        // Kept in a variable for the rest of the test, because the first case holds a plain
        // pointer to this state.
        const auto state = document->getState();
        // Each edit gets its own copy, so every case differs from the opened state in one respect
        // and the opened state itself stays as it was.
        auto added = *state, renamed = *state, offFrame = *state;
        // 58800 is 588 * 100, so the new marker is on the grid and can become a third track of a
        // CD sheet.
        added.markers.addMarker (58800, "Track 03", true);
        // 1000 / 588 is about 1.7, so no whole frame starts here. The marker lies between the two
        // tracks and has to come back as the second of three.
        offFrame.markers.addMarker (1000, "Count in", true);   // off the CD's 588-frame grid
        // The lines below use the marker at index 1, so the count is checked first.
        ASSERT_EQ (renamed.markers.markers.size(), 2u);
        // Only the name changes and the positions stay, so the sheet still has two tracks and the
        // new name has to survive beside it.
        renamed.markers.renameMarker (renamed.markers.markers[1].id, "Chorus");
        // Resampled to 48 kHz, with its length and tracks still on whole 588-sample frames: a
        // CD's frame is 1/75 s at 44.1 kHz only.
        auto resampled = *state;
        // 588 * 163 = 95844 samples are just under two seconds at 48 kHz, and the second marker
        // moves to 588 * 82 = 48216, about one second. Both are multiples of 588, so a check of
        // the grid alone would take this for a CD; the rate has to decide.
        resampled.audio = test::listOf (test::noise24 (2, 588 * 163), 48000.0);
        resampled.markers.moveMarker (resampled.markers.markers[1].id, 588 * 82);

        // An empty list of tracks asks for the original sheet word for word; otherwise each entry
        // has to appear somewhere in the new one. The markers are the names expected on reopening,
        // in order.
        struct Case { const char* name; const DocumentState* state; juce::StringArray tracks; juce::StringArray markers; };
        // In FLAC the lead-out track has number 170 on a CD sheet and 255 on any other. Expecting
        // 255 for the marker off the grid and for the resampled audio means that those two sheets
        // must not claim to be a CD's.
        const Case cases[] = {
            { "same.flac", state.get(), {}, { "Track 01", "Track 02" } },
            { "added.flac", &added, { "TRACK 01 AUDIO", "TRACK 02 AUDIO", "TRACK 03 AUDIO" }, { "Track 01", "Track 02", "Track 03" } },
            { "renamed.flac", &renamed, { "TRACK 01 AUDIO", "TRACK 02 AUDIO" }, { "Track 01", "Chorus" } },
            { "off frame.flac", &offFrame, { "TRACK 01", "TRACK 02", "TRACK 03", "REM FLAC__lead-out 255" },
              { "Track 01", "Count in", "Track 02" } },
            { "resampled.flac", &resampled, { "TRACK 01", "TRACK 02", "REM FLAC__lead-out 255" }, { "Track 01", "Track 02" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto saved = folder.file (c.name);
            // Every case is saved with the settings of the opened document, so the states alone
            // account for the differences between the sheets.
            ASSERT_TRUE (io.save (*c.state, document->fileSettings, saved, {}, error)) << error;
            const auto sheet = sheetOf (saved);

            // Equal text covers the catalogue number, the ISRC and the pregap's INDEX 00 together,
            // none of which the markers' names or starting points could give back.
            if (c.tracks.isEmpty())
                EXPECT_EQ (sheet, original);

            for (const auto& track : c.tracks)
                EXPECT_TRUE (sheet.contains (track)) << sheet;

            // The exported sheet shows no marker names, so the file is opened again to see what
            // became of them.
            auto again = io.open (saved, scratch, {}, error);
            ASSERT_NE (again, nullptr) << error;
            juce::StringArray names;
            for (const auto& marker : again->getState()->markers.markers)
                names.add (marker.name);
            // The lists are compared as a whole, so an extra marker, a missing one or a wrong
            // order fails as well as a wrong name.
            EXPECT_EQ (names, c.markers);
        }
    }
}

namespace varn
{
    // An M4A cover is a picture alone: a save into one names a picture's type (other than the
    // front cover's) and description as what it won't keep; WMA and FLAC keep both.
    TEST (TagInterop, AnM4aSaveNamesThePictureTypeAndDescriptionItCannotHold)
    {
        VARN_NEEDS_FFMPEG();
        if (! juce::File ("/usr/bin/flac").existsAsFile())
            GTEST_SKIP() << "flac is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const auto source = folder.file ("source.wav"), cover = folder.file ("cover.png");
        // A tenth of a second is enough, as this test looks only at the pictures and never saves
        // the audio.
        ASSERT_TRUE (test::writeFile (source, test::noise24 (1, 4410), 44100.0, 16));
        run ({ "/usr/bin/convert", "-size", "8x8", "xc:red", cover.getFullPathName() });
        ASSERT_TRUE (cover.existsAsFile());

        // The picture text is the start of flac's picture option, whose fields are type, MIME
        // type, description, dimensions and file, parted by bars. In "4||Back||" the type is 4, a
        // back cover, and the description is Back; the two empty fields are left for flac to find
        // out from the image.
        struct Case { const char* name; const char* picture; const char* format; juce::StringArray lost; };
        // Type 3 is the front cover, so the first case has nothing to lose. The next two lose one
        // property each and the fourth loses both. The last two use the same picture as the fourth
        // with formats that hold everything, so the answer must depend on the format and not on
        // the picture alone.
        const Case cases[] = {
            { "front.flac", "3||||", "AAC", {} },
            { "back.flac", "4||||", "AAC", { "PICTURE TYPE" } },
            { "described.flac", "3||Front||", "AAC", { "PICTURE DESCRIPTION" } },
            { "both.flac", "4||Back||", "AAC", { "PICTURE TYPE", "PICTURE DESCRIPTION" } },
            { "both.flac", "4||Back||", "Windows Media Audio", {} },
            { "both.flac", "4||Back||", "FLAC file", {} },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " as " + c.format);
            const auto file = folder.file (c.name);
            // The path of the image completes the picture text as its last field. The -f lets flac
            // write over an existing file, which is needed because both.flac is made three times.
            run ({ "/usr/bin/flac", "-s", "-f", juce::String ("--picture=") + c.picture + cover.getFullPathName(),
                   source.getFullPathName(), "-o", file.getFullPathName() });
            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;
            const auto* format = io.findSaveFormat (c.format);
            ASSERT_NE (format, nullptr);
            // The whole list is compared, so naming something that the format can hold fails just
            // like leaving out something it cannot. No file is saved for this.
            EXPECT_EQ (AudioFileIO::tagsLostIn (document->fileSettings, *format), c.lost);
        }
    }
}

namespace varn
{
    // A save in another format keeps what the outside file carried, with every position in the
    // saved stream's own rate (an Opus stream runs at 48 kHz, whatever the document's rate), or
    // names beforehand what it can't keep.
    TEST (TagInterop, SavesInOtherFormatsKeepTagsLoopAndMarkersAtTheStreamsRate)
    {
        VARN_NEEDS_FFMPEG();
        // Covers the encoders and readers that the cases start by full path, and skips the test
        // before any work is done if one is absent.
        for (const auto* tool : { "/usr/bin/oggenc", "/usr/bin/opusenc", "/usr/bin/flac", "/usr/bin/vorbiscomment",
                                  "/usr/bin/opusinfo", "/usr/bin/metaflac" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const juce::String ffmpeg ("/usr/bin/ffmpeg"), flac ("/usr/bin/flac"), oggenc ("/usr/bin/oggenc");
        // Each of these is a command without its file, which the loop adds at the end. marks runs
        // the script that reads AIFF markers straight from the bytes of the file, so that the
        // length byte of each name is tested too.
        const juce::StringArray opusinfo { "/usr/bin/opusinfo" }, metaflac { "/usr/bin/metaflac", "--export-tags-to=-" },
                                vorbiscomment { "/usr/bin/vorbiscomment", "-l" }, marks { python, "-c", markReader },
                                chapters { "/usr/bin/ffprobe", "-v", "error", "-show_entries", "chapter=start_time:chapter_tags:format_tags",
                                           "-of", "default=nw=1" };
        // Stands in the table for a path that is known only once the loop has made the WAV. It has
        // to match a whole argument, so it cannot be joined to other text in a command.
        const juce::String source ("SOURCE");   // the source WAV at the case's rate
        const auto book = folder.file ("book.txt");
        // The first chapter ends at 1500 ms, where the second begins, and the second ends at 5000
        // ms, the length of every source made in the loop.
        book.replaceWithText (";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=5000\ntitle=Verse\n");
        const auto bookFile = book.getFullPathName();

        // The table names a file to make, the format to save it in and what an outside reader must
        // then show. The last two fields have defaults, so most cases expect no lost tags and no
        // question about markers.
        struct Case
        {
            const char* name;
            // Sets the rate of the source WAV and also its name and its number of frames. The
            // opened document may run at another rate, as the Opus case does.
            double rate;
            juce::StringArray make;                 // writes the file named last
            const char* format;
            juce::StringArray reader;
            juce::StringArray expected;             // lines the reader shows of the saved file
            juce::StringArray lost = {};            // the tags the question before the save names
            // True where saving would drop markers or the loop, which is told apart from losing
            // tags.
            bool asksAboutMarkers = false;
        };
        // Loop tags count samples, so they are converted by time. At 44100 Hz a start of 88200 is
        // 2.0 s, or 96000 at 48 kHz, and a length of 22050 is 0.5 s, or 24000. At 22050 Hz a start
        // of 44100 gives the same 96000. Chapter tags are times and need no conversion. The region
        // in cues.wav runs from 66150 / 22050 = 3.0 s to 88200 / 22050 = 4.0 s, hence its two
        // markers.
        const Case cases[] = {
            // A loop 2.0-2.5 s: 48 kHz samples in Opus, the file's own elsewhere.
            { "loop44.flac", 44100.0, { flac, "-s", "-f", "-T", "LOOPSTART=88200", "-T", "LOOPLENGTH=22050", "-T", "CHAPTER001=00:00:01.000",
                                        "-T", "CHAPTER001NAME=Verse", source, "-o" },
              "Opus file", opusinfo, { "LOOPSTART=96000", "LOOPLENGTH=24000", "CHAPTER001=00:00:01.000000000", "CHAPTER001NAME=Verse" } },
            { "loop22.ogg", 22050.0, { oggenc, "-Q", "-c", "LOOPSTART=44100", "-c", "LOOPLENGTH=11025", "-c", "CHAPTER001=00:00:01.500",
                                       "-c", "CHAPTER001NAME=Verse", source, "-o" },
              "Opus", opusinfo, { "LOOPSTART=96000", "LOOPLENGTH=24000", "CHAPTER001=00:00:01.500000000" } },
            { "loop48.flac", 48000.0, { flac, "-s", "-f", "-T", "LOOPSTART=96000", "-T", "LOOPLENGTH=24000", source, "-o" },
              "Opus file", opusinfo, { "LOOPSTART=96000", "LOOPLENGTH=24000" } },
            { "loop22.ogg", 22050.0, { oggenc, "-Q", "-c", "LOOPSTART=44100", "-c", "LOOPLENGTH=11025", source, "-o" },
              "FLAC file", metaflac, { "LOOPSTART=44100", "LOOPLENGTH=11025" } },
            // Opened at Opus's 48 kHz from a 44.1 kHz source.
            { "loop.opus", 44100.0, { "/usr/bin/opusenc", "--quiet", "--comment", "LOOPSTART=96000", "--comment", "LOOPLENGTH=24000",
                                      "--comment", "CHAPTER001=00:00:00.750", "--comment", "CHAPTER001NAME=Intro", source },
              "Ogg-Vorbis file", vorbiscomment, { "LOOPSTART=96000", "LOOPLENGTH=24000", "CHAPTER001=00:00:00.750000000" } },
            // Chapters keep their times; an MP3 can't hold the loop, and the save asks.
            { "loop22.ogg", 22050.0, { oggenc, "-Q", "-c", "LOOPSTART=44100", "-c", "LOOPLENGTH=11025", "-c", "CHAPTER001=00:00:01.500",
                                       "-c", "CHAPTER001NAME=Verse", source, "-o" },
              "MP3", chapters, { "start_time=1.500000", "TAG:title=Verse" }, {}, true },
            // An AIFF file's text chunks are its title, artist, copyright and comment.
            { "tags.aiff", 48000.0, { ffmpeg, "-v", "error", "-y", "-i", source, "-metadata", "title=Aiff Titel", "-metadata", "author=Aiff Band",
                                      "-metadata", "copyright=2026 Us", "-metadata", "comment=A note" },
              "FLAC file", metaflac, { "TITLE=Aiff Titel", "ARTIST=Aiff Band", "COPYRIGHT=2026 Us", "COMMENT=A note" } },
            { "tags.aiff", 44100.0, { ffmpeg, "-v", "error", "-y", "-i", source, "-metadata", "title=Aiff Titel", "-metadata", "author=Aiff Band",
                                      "-metadata", "copyright=2026 Us", "-metadata", "comment=A note" },
              "WAV file", chapters, { "TAG:title=Aiff Titel", "TAG:artist=Aiff Band", "TAG:copyright=2026 Us", "TAG:comment=A note" } },
            { "tags.flac", 22050.0, { flac, "-s", "-f", "-T", "TITLE=Flac Titel", "-T", "ARTIST=Flac Band", "-T", "ALBUM=Album", "-T", "GENRE=Folk",
                                      "-T", "COMMENT=One", "-T", "COMMENT=Two", source, "-o" },
              "AIFF file", { "/usr/bin/sndfile-info" }, { "NAME : Flac Titel", "AUTH : Flac Band", "ANNO : One", "ANNO : Two" },
              { "ALBUM", "GENRE" } },
            // An M4A's chapters are markers, each running to the next; a region is two.
            { "chapters48.flac", 48000.0, { flac, "-s", "-f", "-T", "CHAPTER001=00:00:01.000", "-T", "CHAPTER001NAME=Verse",
                                            "-T", "CHAPTER002=00:00:02.500", "-T", "CHAPTER002NAME=Chorus = #2; \\o/", source, "-o" },
              "AAC", chapters, { "start_time=1.000000", "TAG:title=Verse", "start_time=2.500000", "TAG:title=Chorus = #2; \\o/" } },
            { "cues.wav", 22050.0, { python, "-c", cueWriter, source }, "Apple Lossless", chapters,
              { "start_time=1.000000", "TAG:title=Verse", "start_time=3.000000", juce::String::fromUTF8 ("TAG:title=Refrain \xc3\xbc"),
                "start_time=4.000000", juce::String::fromUTF8 ("TAG:title=Refrain \xc3\xbc [end]") } },
            { "chapters.m4a", 22050.0, { ffmpeg, "-v", "error", "-y", "-i", source, "-i", bookFile, "-map", "0:a", "-map_metadata", "1",
                                         "-map_chapters", "1", "-c:a", "aac" },
              "FLAC file", metaflac, { "CHAPTER001=00:00:00.000000000", "CHAPTER001NAME=Intro", "CHAPTER002=00:00:01.500000000",
                                       "CHAPTER002NAME=Verse" } },
            // Marker names are Pascal strings of their own bytes.
            { "cues.wav", 22050.0, { python, "-c", cueWriter, source }, "AIFF file", marks,
              { "MARK 22050=b'Verse'", "MARK 66150=b'Refrain \\xc3\\xbc'", "MARK 88200=b'Refrain \\xc3\\xbc [end]'" } },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " as " + c.format);
            // The rate is part of the name, so cases at the same rate write the same source again
            // and those at another rate do not touch it.
            const auto wav = folder.file ("source " + juce::String ((int) c.rate) + ".wav");
            // Five seconds, for example 110250 frames at 22050 Hz, leave room for the loop up to
            // 2.5 s and the region up to 4.0 s at every rate used.
            ASSERT_TRUE (test::writeFile (wav, test::noise24 (2, (int) c.rate * 5), c.rate, 16));
            const auto file = folder.file (c.name);
            // Names such as loop22.ogg and tags.aiff occur in several cases. Without this a
            // command that failed would leave the file of an earlier case in place, and the check
            // below would accept it.
            file.deleteFile();
            auto make = c.make;
            // Needs the placeholder in every command of the table, as indexOf gives -1 when it is
            // absent. The output path is appended separately and comes last.
            make.set (make.indexOf (source), wav.getFullPathName());
            make.add (file.getFullPathName());
            run (make);
            ASSERT_TRUE (file.existsAsFile()) << make.joinIntoString (" ");

            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;

            // The copy keeps the tags of the opened file, while format, depth and quality are set
            // for the target. The same settings then go to the question about lost tags and to the
            // save, so both speak of the same thing.
            auto settings = document->fileSettings;
            settings.format = c.format;
            settings.bitDepth = 16;
            settings.quality = -1;
            const auto* format = io.findSaveFormat (c.format);
            ASSERT_NE (format, nullptr);
            // The exact list is expected, order included. For tags.flac as AIFF that is ALBUM and
            // GENRE, while its title, artist and two comments have text chunks to go to.
            EXPECT_EQ (AudioFileIO::tagsLostIn (settings, *format), c.lost);
            const auto state = withOneSampleChanged (*document->getState());
            // There is something to ask if the format writes no markers at all, or if the state
            // has a loop and the format cannot write one. The MP3 case is the second kind: its
            // chapter is still expected in the saved file, and only the loop is left out.
            EXPECT_EQ (! format->writesMarkers || (state.markers.loop.has_value() && ! format->writesLoop), c.asksAboutMarkers);

            // The extension of the target follows the full name of the source, so loop22.ogg saved
            // in three formats gives results that can be told apart, and the saved file never
            // replaces the one it was made from.
            const auto saved = folder.file (juce::String ("saved ") + c.name + format->extension);
            ASSERT_TRUE (io.save (state, settings, saved, {}, error)) << error;
            auto reader = c.reader;
            reader.add (saved.getFullPathName());
            auto lines = juce::StringArray::fromLines (run (reader));
            // Some readers indent their lines. The spaces have to go before the search, because
            // contains compares whole lines and not parts of them.
            lines.trim();

            // Only the listed lines are required, so whatever else the reader prints does no harm.
            // Case counts here, unlike in the test of INFO items.
            for (const auto& line : c.expected)
                EXPECT_TRUE (lines.contains (line)) << "lacks " << line << "\n" << lines.joinIntoString ("\n");
        }
    }
}

namespace varn
{
    // A save keeps an MP3's ID3v2.3 tag at version 2.3, where some frames of 2.4 have no place:
    // every tag a user adds is kept, and any the saved file lacks is named before the save.
    TEST (TagInterop, AnId3v23SaveKeepsTheTagsWhoseFramesVersionThreeLacks)
    {
        VARN_NEEDS_FFMPEG();
        // The scripts below need the mutagen module; its command-line program is looked for as a
        // sign that it is installed.
        if (! juce::File ("/usr/bin/mutagen-inspect").existsAsFile())
            GTEST_SKIP() << "mutagen is not installed (scripts/setup installs it)";
        test::TempFolder folder;
        const auto source = folder.file ("source.wav");
        ASSERT_TRUE (test::writeFile (source, test::noise24 (2, 44100), 44100.0, 16));
        const auto mp3 = folder.file ("v23.mp3");
        // The script takes the source first and the MP3 second. It makes ffmpeg write no ID3v2 tag
        // and then saves one at version 2.3 itself, so the opened file is sure to start at that
        // version.
        run ({ python, "-c", id3v23Writer, source.getFullPathName(), mp3.getFullPathName() });
        ASSERT_TRUE (mp3.existsAsFile());

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        juce::String error;
        auto document = io.open (mp3, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;

        // Tags a user may add, each the value of one frame of 2.3 or of 2.4 only.
        const juce::StringArray added { "MOOD", "ALBUMSORT", "TITLESORT", "ARTISTSORT", "DISCSUBTITLE", "RELEASEDATE",
                                        "TAGGINGDATE", "PRODUCEDNOTICE", "ENCODINGTIME", "ORIGINALDATE", "COMPOSER",
                                        "GENRE", "BPM", "LABEL", "MYOWNTAG" };
        auto settings = document->fileSettings;
        // The values suit what the frames hold: a number for BPM, a date for names that end in
        // DATE and for ENCODINGTIME, which has to be named separately, and plain text such as
        // "Value MOOD" for the rest. The prefix puts each name where the document's settings keep
        // file tags.
        for (const auto& name : added)
            settings.metadata.set (FileTags::prefix + name, name == "BPM" ? "120" : name.endsWith ("DATE") || name == "ENCODINGTIME" ? "2021-03-04" : "Value " + name);

        const auto* format = io.findSaveFormat (settings.format);
        ASSERT_NE (format, nullptr) << settings.format;
        // Makes sure that the document's settings still point to an MP3 format, as the test says
        // nothing about version 2.3 otherwise.
        ASSERT_EQ (format->extension, ".mp3");
        // Asked before the save with the same settings, so that the promise can be held against
        // the reopened file below.
        const auto named = AudioFileIO::tagsLostIn (settings, *format);
        const auto saved = folder.file ("saved.mp3");
        ASSERT_TRUE (io.save (withOneSampleChanged (*document->getState()), settings, saved, {}, error)) << error;
        // Lists the tag's version and the frames it holds, as mutagen sees them. The text is also
        // added to the failure messages, to show which frame a tag went to or that it is absent.
        const auto frames = run ({ python, "-c", id3Version, saved.getFullPathName() });
        EXPECT_TRUE (frames.contains ("ID3=2.3")) << frames;
        // TXXX is the frame for text under a name of the user's own, the natural place for a tag
        // like MYOWNTAG that has no frame in any version.
        EXPECT_TRUE (frames.contains ("FRAME=TXXX")) << frames;

        auto reopened = io.open (saved, scratch, {}, error);
        ASSERT_NE (reopened, nullptr) << error;
        for (const auto& name : added)
        {
            // Any value that is not empty counts as kept, so this does not check that the text
            // came back unchanged.
            const bool kept = reopened->fileSettings.metadata[FileTags::prefix + name].isNotEmpty();
            // Works in both directions. A tag that vanished without being named fails, and so does
            // one that was named as lost although it is still there.
            EXPECT_EQ (named.contains (name), ! kept) << name << (kept ? " was kept but named as lost" : " was lost unnamed")
                                                     << "\n" << frames;
        }
    }
}
