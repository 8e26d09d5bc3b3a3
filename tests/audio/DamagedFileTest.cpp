// Files cut short or with junk inside: they open at what other decoders read of them, and a
// file that holds less than it declares says so.

#include "AudioFileTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn
{
    namespace
    {
        // A fixed path, so a sox installed elsewhere counts as missing.
        const juce::File sox ("/usr/bin/sox");

        /** The frames another program decodes of a file, from the size of its raw float output. */
        juce::int64 framesDecodedBy (const juce::StringArray& command, const juce::File& raw, int channels)
        {
            // An output left from the case before would be counted again if the decoder failed.
            // With it gone, a failed run gives 0 frames.
            raw.deleteFile();
            ToolProcess::runToEnd (command, 60000, ToolProcess::Capture::outputAndErrors);
            // A float takes 4 bytes, so 8000 bytes of stereo are 1000 frames.
            return raw.getSize() / (juce::int64) (4 * channels);
        }

        juce::int64 soxFrames (const juce::File& file, const juce::File& raw, int channels)
        {
            // The type stands before the output name because sox applies such options to the file
            // that follows. Raw output has no header, so its size is all audio.
            return framesDecodedBy ({ sox.getFullPathName(), file.getFullPathName(), "-t", "f32", raw.getFullPathName() },
                                    raw, channels);
        }

        juce::int64 ffmpegFrames (const juce::File& file, const juce::File& raw, int channels)
        {
            // ffmpeg may neither wait for input nor ask before overwriting, as nobody is there to
            // answer.
            return framesDecodedBy ({ test::systemFFmpeg().getFullPathName(), "-nostdin", "-loglevel", "quiet", "-y",
                                      "-i", file.getFullPathName(), "-f", "f32le", raw.getFullPathName() },
                                    raw, channels);
        }

        /** The first bytes of a file, as a copy cut short. */
        juce::File cutCopy (const juce::File& file, juce::int64 bytes, const juce::File& cut)
        {
            // A count beyond the end gives a whole copy. The cut file is returned so that the
            // tables of cases can make their files in place.
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            data.setSize ((size_t) juce::jmin ((juce::int64) data.getSize(), bytes));
            cut.replaceWithData (data.getData(), data.getSize());
            return cut;
        }

        juce::AudioBuffer<float> tone (int channels, int frames, double rate)
        {
            // Noise of at most 0.05 on a sine of 0.5 keeps the peak at about 0.55, well below the
            // 0.9 that the padding check uses. The noise differs between channels and keeps them
            // from being 0 together where the sine crosses zero, which the FLAC test relies on to
            // find silence.
            auto audio = test::noise24 (channels, frames, 9);
            audio.applyGain (0.1f);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    audio.addSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate));
            return audio;
        }

        /** A mono WAV at 8 kHz whose data chunk declares more frames than the file holds, with
            a chunk of padding bytes before the data. */
        juce::File cutWav (const juce::File& file, int bits, int held, int declared, int padding)
        {
            const int frameBytes = bits / 8;
            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            // The sizes follow the declared frames, not the held ones. With 28 of 8000 frames held
            // at 16 bits and no padding, this field says 4 + 24 + 8 + 16000 = 16036, while the
            // file has 12 + 24 + 8 + 56 = 100 bytes.
            out.writeInt (4 + 24 + (padding > 0 ? 8 + padding : 0) + 8 + declared * frameBytes);
            out.write ("WAVE", 4);
            out.write ("fmt ", 4);
            out.writeInt (16);
            // Format 1 is plain PCM; the second 1 is the channel count.
            out.writeShort (1);
            out.writeShort (1);
            out.writeInt (8000);
            out.writeInt (8000 * frameBytes);
            out.writeShort ((short) frameBytes);
            out.writeShort ((short) bits);
            // The padding size has to be even, because no pad byte is written after the chunk.
            if (padding > 0)
            {
                out.write ("JUNK", 4);
                out.writeInt (padding);
                out.writeRepeatedByte (0, (size_t) padding);
            }
            out.write ("data", 4);
            out.writeInt (declared * frameBytes);
            // Writes the held frames alone, so the file ends before its data chunk does.
            for (int i = 0; i < held; ++i)
            {
                const auto v = std::sin (i * 0.05) * 0.25;
                // 8-bit WAV samples are unsigned around 128, so the peak of 0.25 becomes 128 + 32
                // = 160. 16-bit samples are signed, and the same peak becomes 8192.
                if (bits == 8)
                    out.writeByte ((char) (128 + (int) std::lround (127.0 * v)));
                else
                    out.writeShort ((short) std::lround (32767.0 * v));
            }
            file.replaceWithData (out.getData(), out.getDataSize());
            return file;
        }

        /** "5.5 s", or "0.6 ms" under a second, as the opener says it. */
        juce::String duration (juce::int64 frames, double rate)
        {
            // The tests compare whole messages, so this must round just as the opener does: 28
            // frames at 8 kHz give "3.5 ms", 441,000 at 44.1 kHz give "10.0 s".
            const auto seconds = (double) frames / rate;
            return seconds >= 1.0 ? juce::String (seconds, 1) + " s" : juce::String (seconds * 1000.0, 1) + " ms";
        }
    }

    TEST (DamagedFile, OpensAtWhatOtherDecodersReadAndSaysHowMuchThatIs)
    {
        if (! sox.existsAsFile())
            GTEST_SKIP() << "sox is missing (scripts/setup installs it)";

        test::TempFolder temp;
        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        const auto raw = temp.file ("decoded.f32");

        const auto flac = temp.file ("whole.flac");
        ASSERT_TRUE (test::writeFile (flac, tone (2, 441000, 44100.0), 44100.0, 16));
        const auto wav = temp.file ("whole.wav");
        ASSERT_TRUE (test::writeFile (wav, tone (1, 44100, 44100.0), 44100.0, 16));

        // Kinds that only libsndfile reads here, whole and cut to half.
        const auto f64 = temp.file ("whole64.wav"), w64 = temp.file ("whole.w64");
        ToolProcess::runToEnd ({ sox.getFullPathName(), wav.getFullPathName(), "-e", "floating-point", "-b", "64", f64.getFullPathName() }, 30000);
        ToolProcess::runToEnd ({ sox.getFullPathName(), wav.getFullPathName(), w64.getFullPathName() }, 30000);
        // The results of the two sox runs are not looked at, so a failed conversion shows up here.
        ASSERT_TRUE (f64.existsAsFile() && w64.existsAsFile());

        // The 8-bit file has a 4 KB chunk before its data; the 100-byte one is a cut 16-bit file.
        struct Case { juce::File file; int channels; juce::int64 declared; double rate; };
        // The declared count is what the header promises, in frames. The cut copies keep the
        // header of the whole file, so a tenth of the FLAC still declares 441,000. The whole files
        // are in the table to show that they open without a message.
        const Case cases[] = {
            { cutCopy (f64, f64.getSize() / 2, temp.file ("cut64.wav")), 1, 44100, 44100.0 },
            { cutCopy (w64, w64.getSize() / 2, temp.file ("cut.w64")), 1, 44100, 44100.0 },
            { f64, 1, 44100, 44100.0 },
            { w64, 1, 44100, 44100.0 },
            { cutCopy (flac, flac.getSize() / 10, temp.file ("cut.flac")), 2, 441000, 44100.0 },
            { cutWav (temp.file ("hundred.wav"), 16, 28, 8000, 0), 1, 8000, 8000.0 },
            { cutWav (temp.file ("cut8.wav"), 8, 10000, 20000, 4096), 1, 20000, 8000.0 },
            { flac, 2, 441000, 44100.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file.getFileName().toStdString());
            juce::String error;
            const auto document = io.open (c.file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;

            // Sox decodes the same file, and its count is the length the document must have.
            const auto expected = soxFrames (c.file, raw, c.channels);
            const auto audioState = document->getState();
            const auto& audio = audioState->audio;
            EXPECT_EQ (audio.getLength(), expected);
            // Guards the reference itself: if sox read more than is declared, the choice of
            // message below would mean nothing.
            EXPECT_LE (expected, c.declared);
            // If 28 of 8000 frames are read at 8 kHz, the text is "Only 3.5 ms of the 1.0 s this
            // file declares could be read." It comes along with a document, so a text in error
            // doesn't by itself mean that opening failed.
            const auto message = expected < c.declared ? "Only " + duration (expected, c.rate) + " of the " + duration (c.declared, c.rate)
                                                             + " this file declares could be read."
                                                       : juce::String();
            EXPECT_EQ (error, message);

            // Nothing past what was read comes out as padding (full scale down, for 8 bits).
            const auto read = test::readState (*document->getState());
            if (read.getNumSamples() > 0)
            {
                // Looks at the last 100 samples, or at all of them in a shorter file: 28 frames
                // give start 0 and length 28. Zero bytes read as 8-bit samples would be -1.0 and
                // exceed the limit, while the real audio stays under 0.6.
                EXPECT_LT (read.getMagnitude (juce::jmax (0, read.getNumSamples() - 100), juce::jmin (100, read.getNumSamples())), 0.9f);
            }
        }
    }

    // Ogg Vorbis and Opus declare no length: a copy cut short is told by its last page, which is
    // partial or not marked as the stream's last. Whole files, chained ones too, say nothing.
    TEST (DamagedFile, CutOggAndOpusFilesSaySoAndWholeOnesNothing)
    {
        // The skip leaves the whole test at the first tool that is missing.
        for (const auto* tool : { "/usr/bin/oggenc", "/usr/bin/opusenc" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";

        test::TempFolder temp;
        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        const auto wav = temp.file ("whole.wav");
        ASSERT_TRUE (test::writeFile (wav, tone (2, 176400, 44100.0), 44100.0, 16));
        const auto ogg = temp.file ("whole.ogg"), opus = temp.file ("whole.opus");
        ToolProcess::runToEnd ({ "/usr/bin/oggenc", "-Q", wav.getFullPathName(), "-o", ogg.getFullPathName() }, 30000);
        ToolProcess::runToEnd ({ "/usr/bin/opusenc", "--quiet", wav.getFullPathName(), opus.getFullPathName() }, 30000);
        ASSERT_TRUE (ogg.existsAsFile() && opus.existsAsFile());
        juce::MemoryBlock once, twice;
        opus.loadFileAsData (once);
        // Two complete Opus streams in a row make a valid chained Ogg file. The first stream's
        // last page then lies in the middle, and it must not be taken for the end of the file.
        twice.append (once.getData(), once.getSize());
        twice.append (once.getData(), once.getSize());
        const auto chained = temp.file ("chained.opus");
        chained.replaceWithData (twice.getData(), twice.getSize());

        struct Case { juce::File file; bool cut; };
        // Taking away a single byte leaves nearly all the audio but makes the last page partial,
        // which is the smallest cut that has to be noticed.
        const Case cases[] = {
            { ogg, false },
            { opus, false },
            { cutCopy (ogg, ogg.getSize() / 2, temp.file ("cut.ogg")), true },
            { cutCopy (opus, opus.getSize() / 2, temp.file ("cut.opus")), true },
            { cutCopy (opus, opus.getSize() - 1, temp.file ("last byte.opus")), true },
            { chained, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file.getFileName().toStdString());
            juce::String error;
            const auto document = io.open (c.file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;
            // A cut file still has to give the audio it holds, not an empty document.
            EXPECT_GT (document->getState()->audio.getLength(), 0);

            // Only the start of the message is compared, since how much can be read depends on
            // where the pages fall.
            if (c.cut)
                EXPECT_TRUE (error.startsWith ("The file stops before its end (it may have been cut short), so only ")) << error;
            else
                EXPECT_EQ (error, juce::String());
        }
    }

    // A LAME VBR MP3 cut to a tenth: it says it is cut, and what it holds lines up with ffmpeg's
    // decoding sample for sample (the encoder delay taken off, as for the whole file).
    TEST (DamagedFile, CutMp3SaysSoAndStaysGaplessExact)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder temp;
        const auto rate = 44100.0;
        auto audio = tone (2, 441000, rate);
        // Halving the tone to a peak of about 0.28 lets the clicks of 0.95 stand out from it.
        audio.applyGain (0.5f);
        // Both clicks lie within the 35,000 samples compared below, so audio that is shifted, even
        // by a little, gives a large difference there.
        for (const int click : { 10000, 30000 })
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, click, 0.95f);

        const auto wav = temp.file ("whole.wav"), mp3 = temp.file ("whole.mp3");
        ASSERT_TRUE (test::writeFile (wav, audio, rate, 16));
        ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-q:a", "2", mp3.getFullPathName() }));
        const auto cut = cutCopy (mp3, mp3.getSize() / 10, temp.file ("cut.mp3"));
        const auto raw = temp.file ("cut.f32");
        ASSERT_TRUE (test::runFFmpeg ({ "-i", cut.getFullPathName(), "-f", "f32le", raw.getFullPathName() }));
        juce::MemoryBlock decoded;
        ASSERT_TRUE (raw.loadFileAsData (decoded));
        const auto* reference = static_cast<const float*> (decoded.getData());
        // The raw output is interleaved stereo floats, 8 bytes a frame.
        const auto referenceFrames = (juce::int64) (decoded.getSize() / (2 * sizeof (float)));

        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        juce::String error;
        const auto document = io.open (cut, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;
        const auto read = test::readState (*document->getState());
        // The decoders may differ by one MP3 frame, 1152 samples, at the place where the file was
        // cut.
        EXPECT_NEAR ((double) read.getNumSamples(), (double) referenceFrames, 1152.0);
        // The declared length is that of the whole file, 10.0 s, which the cut copy still carries
        // at its start.
        EXPECT_EQ (error, "Only " + duration (read.getNumSamples(), rate) + " of the " + duration (441000, rate)
                              + " this file declares could be read.");

        // Lag 0: every sample of the first 35,000 (both clicks) agrees with ffmpeg's closely.
        ASSERT_GE (read.getNumSamples(), 35000);
        float largest = 0.0f;
        // The reference is interleaved, so 2 * i picks its left channel.
        for (int i = 0; i < 35000; ++i)
            largest = std::max (largest, std::abs (read.getSample (0, i) - reference[2 * i]));
        EXPECT_LT (largest, 1.0e-3f);
    }

    // Junk in the middle of a FLAC: the frames it hit play as silence, in place, and the
    // message and the figures say how much, whether the decoder fills them in after losing
    // sync or delivers them silenced after a failed check.
    TEST (DamagedFile, JunkInsideAFlacPlaysAsSilenceAndSaysHowMuch)
    {
        test::TempFolder temp;
        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        // The junk covers these shares of the file's bytes, so 0.40 to 0.45 means a twentieth of
        // the file from 40% on. The cases vary rate, channels and the size of the damage.
        const struct { double rate; int channels; double from, to; } cases[] = {
            { 44100.0, 2, 0.40, 0.45 },
            { 48000.0, 1, 0.70, 0.71 },
            { 96000.0, 2, 0.20, 0.60 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.rate);
            // Four seconds: 176,400, 192,000 and 384,000 frames for the three cases.
            const auto frames = (int) (c.rate * 4.0);
            const auto file = temp.file ("junk.flac");
            ASSERT_TRUE (test::writeFile (file, tone (c.channels, frames, c.rate), c.rate, 16));
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            juce::Random random (3);
            // The bytes are overwritten and not inserted, so the file keeps its size and the audio
            // after the junk stays where it was.
            for (auto i = (size_t) (c.from * (double) bytes.getSize()); i < (size_t) (c.to * (double) bytes.getSize()); ++i)
                bytes[i] = (char) random.nextInt (256);
            file.replaceWithData (bytes.getData(), bytes.getSize());

            juce::String error;
            AudioFileIO::ReadLoss loss;
            const auto document = io.open (file, scratch, {}, error, &loss);
            ASSERT_NE (document, nullptr) << error;
            const auto read = test::readState (*document->getState());
            // The length must be that of the undamaged file: lost frames are filled with silence,
            // not dropped, or everything after them would move.
            ASSERT_EQ (read.getNumSamples(), frames);

            // The silent stretch in the middle: the noisy tone is exactly 0 in every channel at
            // once at a handful of samples at most.
            int silent = 0, run = 0, first = -1;
            for (int i = 0; i < frames; ++i)
            {
                // A sample counts as silent only when all its channels are exactly 0.
                bool zero = true;
                for (int ch = 0; ch < c.channels; ++ch)
                    zero = zero && read.getSample (ch, i) == 0.0f;
                silent += zero ? 1 : 0;
                run = zero ? run + 1 : 0;
                // Single zeros also occur in the tone, so the stretch counts as found once 64 come
                // in a row. It began 63 samples earlier: a run that reaches 64 at sample 163
                // started at 100.
                if (run == 64 && first < 0)
                    first = i - 63;
            }
            // The 16 samples of tolerance are for the zeros that the undamaged tone has itself.
            EXPECT_NEAR (loss.silencedSeconds * c.rate, silent, 16.0);
            // The junk share of the bytes is about the same share of the frames. In the first case
            // that is 0.05 * 176,400 = 8820, so the silence must last at least 7056 samples.
            EXPECT_GE (silent, (c.to - c.from) * frames * 0.8);
            // A FLAC frame that is hit at all is lost whole, so more than the junk's share may be
            // silent: up to 8820 + 13,824 = 22,644 samples in the first case.
            EXPECT_LE (silent, (c.to - c.from) * frames + 3 * 4608);
            // Bytes and time don't match exactly in a compressed file. In the first case the
            // silence should start near sample 70,560, give or take 13,428.
            EXPECT_NEAR (first, c.from * frames, 4608 + 0.05 * frames);
            // Multiplying by the rate and rounding turns the seconds back into whole frames, so
            // the text is formed from the same number the opener counted.
            EXPECT_EQ (error, duration ((juce::int64) std::lround (loss.silencedSeconds * c.rate), c.rate)
                                  + " of it was damaged and plays as silence.");
            // The seconds read include the silenced ones, so they come to the full 4.0 in each
            // case.
            EXPECT_DOUBLE_EQ (loss.readSeconds, frames / c.rate);
            EXPECT_TRUE (loss.losesAudio());
        }
    }

    // A VBR MP3 with junk in the middle: the decoder skips it and carries on as ffmpeg does.
    TEST (DamagedFile, JunkInsideAnMp3IsSkippedNotTheEnd)
    {
        if (! test::systemFFmpeg().existsAsFile())
            GTEST_SKIP() << "ffmpeg is missing (scripts/setup installs it)";

        test::TempFolder temp;
        const auto clean = temp.file ("clean.mp3");
        // The tone and the noise are mixed into 3 s of stereo. The noise has a fixed seed, so its
        // samples repeat from run to run.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100",
                                        "-f", "lavfi", "-i", "anoisesrc=duration=3:sample_rate=44100:amplitude=0.1:seed=7",
                                        "-filter_complex", "amix=inputs=2", "-ac", "2",
                                        "-c:a", "libmp3lame", "-q:a", "4", clean.getFullPathName() }));

        juce::MemoryBlock bytes;
        clean.loadFileAsData (bytes);
        juce::MemoryBlock junk (3000);
        juce::Random random (5);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) random.nextInt (128);   // no byte of a frame's sync word
        // The junk is inserted at the middle, so no byte of the clean file is lost and audio
        // follows on both sides.
        bytes.insert (junk.getData(), junk.getSize(), bytes.getSize() / 2);
        const auto damaged = temp.file ("junk.mp3");
        damaged.replaceWithData (bytes.getData(), bytes.getSize());

        // What ffmpeg makes of the damaged file is the reference, not the length of the clean one.
        const auto reference = ffmpegFrames (damaged, temp.file ("decoded.f32"), 2);
        // The clean file has about 132,300 frames, and half of that is 66,150. More than 100,000
        // therefore shows that ffmpeg itself read on past the junk.
        ASSERT_GT (reference, 100000);

        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        juce::String error;
        const auto document = io.open (damaged, scratch, {}, error);
        ASSERT_NE (document, nullptr) << error;
        // One percent is about 1300 samples, a little more than one MP3 frame, so the two decoders
        // may differ by a frame around the junk.
        EXPECT_NEAR ((double) document->getState()->audio.getLength(), (double) reference, 0.01 * (double) reference) << error;
    }
}

namespace varn
{
    // Kinds only FFmpeg reads here, cut with a plain byte copy as `head -c` cuts them: a cut file
    // says how much of what its header declares could be read, or that it stops before its end;
    // one that lost the index it keeps after its audio is refused in plain words; whole files,
    // raw streams included, say nothing.
    TEST (DamagedFile, CutFilesReadThroughFFmpegSaySo)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder temp;
        const auto wav = temp.file ("whole.wav");
        // 176,400 frames at 44.1 kHz are the 4.0 s that the messages below name.
        ASSERT_TRUE (test::writeFile (wav, tone (2, 176400, 44100.0), 44100.0, 16));

        // The extension in the name also tells ffmpeg which container to write.
        struct Kind { const char* name; juce::StringArray encoding; };
        // With +faststart the index of an M4A moves in front of the audio, so a cut copy keeps it.
        // "index at end.m4a" is encoded without it and loses the index with its last part.
        const Kind kinds[] = {
            { "whole.wma", { "-c:a", "wmav2" } },
            { "whole.m4a", { "-c:a", "aac", "-movflags", "+faststart" } },
            { "lossless.m4a", { "-c:a", "alac", "-movflags", "+faststart" } },
            { "index at end.m4a", { "-c:a", "aac" } },
            { "whole.caf", { "-c:a", "pcm_s16le" } },
            { "lossless.caf", { "-c:a", "alac" } },
            { "whole.mka", { "-c:a", "libopus" } },
            { "whole.ac3", { "-c:a", "ac3" } },
        };

        // The whole files must all exist before the cases are built, because the cuts are made
        // from them.
        for (const auto& kind : kinds)
        {
            juce::StringArray arguments { "-i", wav.getFullPathName() };
            arguments.addArray (kind.encoding);
            arguments.add (temp.file (kind.name).getFullPathName());
            ASSERT_TRUE (test::runFFmpeg (arguments)) << kind.name;
        }

        // What opening should give: a document and no message, a message with the declared length,
        // a message with just the length read, or no document at all.
        enum Expect { nothing, declares, stopsEarly, refused };
        struct Case { juce::File file; Expect expect; };
        // Keeps the given tenths of a file, less some bytes. The tenths are part of the new name,
        // so the two cuts of whole.wma don't overwrite each other.
        auto cut = [&] (const char* name, int tenths, juce::int64 lessBytes = 0)
        {
            const auto source = temp.file (name);
            return cutCopy (source, source.getSize() * tenths / 10 - lessBytes,
                            temp.file ("cut " + juce::String (tenths) + " " + juce::String (name)));
        };

        // Nine tenths of a file hold most of its audio, yet the two refused ones can't be read,
        // because what describes the audio came after it.
        const Case cases[] = {
            { temp.file ("whole.wma"), nothing },
            { temp.file ("whole.m4a"), nothing },
            { temp.file ("lossless.m4a"), nothing },
            { temp.file ("index at end.m4a"), nothing },
            { temp.file ("whole.caf"), nothing },
            { temp.file ("lossless.caf"), nothing },
            { temp.file ("whole.mka"), nothing },
            { temp.file ("whole.ac3"), nothing },
            { cut ("whole.wma", 1), declares },
            { cut ("whole.wma", 5), declares },
            { cut ("whole.m4a", 1), declares },
            { cut ("lossless.m4a", 5), declares },
            { cut ("whole.mka", 3), declares },
            { cut ("whole.caf", 5, 1), stopsEarly },     // in the middle of a sample
            { cut ("index at end.m4a", 9), refused },
            { cut ("lossless.caf", 9), refused },
        };

        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());
        ScratchSpace scratch (temp.file ("scratch"));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file.getFileName().toStdString());
            juce::String error;
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto document = io.open (c.file, scratch, {}, error);
            // Opening has to end within five seconds, for refused files too, so that a cut file
            // can't leave it waiting. The time covers the open call alone.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);

            if (c.expect == refused)
            {
                EXPECT_EQ (document, nullptr);
                EXPECT_EQ (error, "Varn can't read \"" + c.file.getFileName() + "\". The file stops before its end (it may "
                                  "have been cut short), and the index of its audio, which this kind of file keeps at its end, is missing.");
                // There is no document to look at after a refusal.
                continue;
            }

            ASSERT_NE (document, nullptr) << error;
            const auto& audio = document->getState()->audio;
            const auto seconds = (double) audio.getLength() / audio.getSampleRate();
            // The length in the expected message is taken from the document itself, because how
            // much of a cut file can be read depends on its encoding; the limits below keep that
            // length plausible.
            const auto read = duration (audio.getLength(), audio.getSampleRate());

            if (c.expect == nothing)
            {
                // Lossy encoders may add some padding, so a tenth of a second is allowed either
                // way.
                EXPECT_NEAR (seconds, 4.0, 0.1);
                EXPECT_EQ (error, juce::String());
            }
            else if (c.expect == declares)
            {
                // The largest of these cuts keeps half the file, about 2 s. A result near 4 s
                // would mean that the missing part had been filled in.
                EXPECT_LT (seconds, 2.5);
                EXPECT_EQ (error, "Only " + read + " of the 4.0 s this file declares could be read.");
            }
            else
            {
                EXPECT_LT (seconds, 2.5);
                // This message names no declared length, only that the file ends early and how
                // much of it was read.
                EXPECT_EQ (error, "The file stops before its end (it may have been cut short), so only " + read + " could be read.");
            }
        }
    }
}
