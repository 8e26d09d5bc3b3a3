/*
 * Checks which save formats AudioFileIO offers and picks, and what comes back when it opens a
 * file. Most opening tests put a file in a temporary folder, open it through openFile and compare
 * the document's audio, settings or message with what went in. Audio that can't be read in place
 * goes into a ScratchSpace, which is declared before the document so that it outlives it;
 * readsInPlace tells the two ways apart. Tests that need sox or ffmpeg skip when the program can't
 * be run.
 */
#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"
#include "audio/AudioFileIO.h"

using namespace varn;

namespace
{
    // Holds both results of an open, so that a test can print the message when the document it
    // wanted is null.
    struct Opened
    {
        std::unique_ptr<Document> document;
        juce::String error;
    };

    // Opens without a progress callback and with an error text that starts empty, so a message
    // found in the result comes from this call.
    Opened openFile (AudioFileIO& io, ScratchSpace& scratch, const juce::File& file)
    {
        Opened result;
        result.document = io.open (file, scratch, {}, result.error);
        return result;
    }

    // True when the audio rests on exactly one workspace and that one is a FileWorkspace. Audio
    // copied into scratch doesn't pass, as the FLAC and Ogg files below show.
    bool readsInPlace (const Document& document)
    {
        const auto workspaces = document.getState()->audio.getWorkspaces();
        return workspaces.size() == 1 && dynamic_cast<const FileWorkspace*> (workspaces.front().get()) != nullptr;
    }
}

TEST (SaveFormats, WithoutFFmpegTheNativeFormatsInOrder)
{
    AudioFileIO io;
    std::vector<juce::String> names;

    for (const auto& f : io.getSaveFormats())
        names.push_back (f.name);

    EXPECT_EQ (names, (std::vector<juce::String> { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file" }));
    EXPECT_EQ (io.getSaveFormats()[0].bitDepths, (std::vector<int> { 8, 16, 24, 32 }));
    EXPECT_EQ (io.getSaveFormats()[3].defaultQuality, 6);
    // The whole name has to match: "WAV" alone finds nothing.
    EXPECT_EQ (io.findSaveFormat ("WAV"), nullptr);
    // Opus can be looked up by name although it is not among the four formats listed above.
    EXPECT_NE (io.findSaveFormat ("Opus file"), nullptr);
}

TEST (SaveFormats, ChosenByExtensionForAFileOfUnknownFormat)
{
    AudioFileIO io;
    // An empty format lets the extension decide, and an unknown extension ends at WAV. MP3 can't
    // be saved without FFmpeg and falls back to WAV as well. A format that can be saved wins over
    // the extension, so x.aif stays WAV in the last row. The 6 for Ogg is the default quality
    // checked in the test above.
    const struct { const char* name; const char* before; const char* after; int quality; } cases[] = {
        { "x.aif", "", "AIFF file", 0 },
        { "x.ogg", "", "Ogg-Vorbis file", 6 },
        { "x.xyz", "", "WAV file", -1 },
        { "x.mp3", "MP3 file", "WAV file", -1 },
        { "x.aif", "WAV file", "WAV file", -1 },
    };

    for (const auto& c : cases)
    {
        // The choice is written into the document, so each row gets a new one; otherwise the
        // quality from the row before could carry over.
        Document document (EditList (1, 48000.0), MarkerList());
        document.fileSettings.format = c.before;
        document.fileSettings.bitDepth = 16;
        io.chooseSaveFormatFor (document, juce::File ("/tmp").getChildFile (c.name));
        EXPECT_EQ (document.fileSettings.format, c.after) << c.name;
        EXPECT_EQ (document.fileSettings.quality, c.quality) << c.name;
    }
}

TEST (OpenAudioFile, SoxWavOpensInPlaceAndSavesBackIdentically)
{
    test::TempFolder temp;
    const auto source = temp.file ("sox.wav");
    // Half a second at 48 kHz and 24 bits, with a different tone in each channel. The path is
    // quoted because it may hold spaces.
    const auto command = "sox -n -r 48000 -b 24 -c 2 \"" + source.getFullPathName() + "\" synth 0.5 sine 440 sine 660 gain -3";

    if (std::system (command.toRawUTF8()) != 0)
        GTEST_SKIP() << "sox is missing";

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    auto opened = openFile (io, scratch, source);
    ASSERT_NE (opened.document, nullptr) << opened.error;
    EXPECT_TRUE (readsInPlace (*opened.document));
    EXPECT_EQ (opened.document->fileSettings.format, "WAV file");
    EXPECT_EQ (opened.document->fileSettings.bitDepth, 24);
    EXPECT_FALSE (opened.document->isEdited());
    EXPECT_TRUE (opened.document->getState()->channelNames.isEmpty());

    const auto copy = temp.file ("copy.wav");
    juce::String error;
    ASSERT_TRUE (io.save (*opened.document->getState(), opened.document->fileSettings, copy, {}, error)) << error;
    // Compares the decoded samples bit for bit, not the bytes of the files, so the headers may
    // differ.
    EXPECT_TRUE (test::sameAudio (test::readFile (source), test::readFile (copy)));
    // The file that getSavingFile names for this target must not be left behind once save has
    // returned.
    EXPECT_FALSE (AudioFileIO::getSavingFile (copy).exists());
}

TEST (OpenAudioFile, CompressedFilesAreCopiedIntoScratch)
{
    test::TempFolder temp;
    const auto audio = test::noise24 (2, 20000);
    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));

    for (auto name : { "a.flac", "a.ogg", "a.aiff" })
    {
        const auto file = temp.file (name);
        // JUCE's Ogg Vorbis format offers 32 as its only bit depth. The other two are written at
        // 24 bits, which noise24 survives exactly.
        ASSERT_TRUE (test::writeFile (file, audio, 44100.0, juce::String (name).endsWith ("ogg") ? 32 : 24)) << name;
        auto opened = openFile (io, scratch, file);
        ASSERT_NE (opened.document, nullptr) << name << ": " << opened.error;
        const auto state = opened.document->getState();
        EXPECT_EQ (state->audio.getLength(), 20000) << name;
        EXPECT_EQ (state->audio.getSampleRate(), 44100.0) << name;
        // The AIFF holds plain samples and is read where it lies; the FLAC and the Ogg file have
        // to be decoded into scratch.
        EXPECT_EQ (readsInPlace (*opened.document), juce::String (name).endsWith ("aiff")) << name;

        // Ogg Vorbis is lossy, so for it the length and rate above are all that can be compared
        // exactly.
        if (! juce::String (name).endsWith ("ogg"))
            EXPECT_TRUE (test::sameAudio (test::readState (*state), audio)) << name;
    }

    // A cancelled copy gives no document and no message, whatever the text held before.
    juce::String error ("an earlier message");
    // The callback cancels by returning false the first time it is asked.
    EXPECT_EQ (io.open (temp.file ("a.flac"), scratch, [] (double) { return false; }, error), nullptr);
    EXPECT_TRUE (error.isEmpty()) << error;
}

TEST (OpenAudioFile, OpusRoundTripThroughOurOwnFormat)
{
    test::TempFolder temp;
    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    juce::AudioBuffer<float> tone (2, 48000);

    // The channels differ in level as well as pitch: their RMS values are about 0.354 and 0.177,
    // so swapped channels would miss the 0.02 tolerance below by far.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), tone.setSample (1, i, 0.25f * std::sin ((float) i * 0.03f));

    DocumentState state (test::listOf (tone, 48000.0), MarkerList());
    FileSettings settings;
    settings.format = "Opus file";
    const auto file = temp.file ("tone.opus");
    juce::String error;
    ASSERT_TRUE (io.save (state, settings, file, {}, error)) << error;

    auto opened = openFile (io, scratch, file);
    ASSERT_NE (opened.document, nullptr) << opened.error;
    EXPECT_EQ (opened.document->fileSettings.format, "Opus file");
    const auto back = test::readState (*opened.document->getState());
    // One second at 48 kHz, a rate Opus works at itself, has to come back with its exact length,
    // without codec delay or padding.
    ASSERT_EQ (back.getNumSamples(), 48000);
    // The codec is lossy, so levels are compared instead of samples. The window runs from sample
    // 4800 to 44800 and leaves out both ends, where the codec starts and stops.
    EXPECT_NEAR (back.getRMSLevel (0, 4800, 40000), tone.getRMSLevel (0, 4800, 40000), 0.02);
    EXPECT_NEAR (back.getRMSLevel (1, 4800, 40000), tone.getRMSLevel (1, 4800, 40000), 0.02);
}

TEST (OpenAudioFile, RefusalsAndDamagedFilesGiveMessages)
{
    test::TempFolder temp;
    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));

    EXPECT_EQ (openFile (io, scratch, temp.file ("gone.wav")).error,
               "The file \"" + temp.file ("gone.wav").getFullPathName() + "\" doesn't exist.");

    // A 64-byte stand-alone AppleDouble header, the kind of companion file macOS writes as
    // "._name" beside a file on volumes that can't hold its metadata.
    juce::MemoryOutputStream appleDouble;
    appleDouble.writeIntBigEndian (0x00051607);
    appleDouble.writeRepeatedByte (0, 60);
    temp.file ("._Song.wav").replaceWithData (appleDouble.getData(), appleDouble.getDataSize());
    EXPECT_TRUE (openFile (io, scratch, temp.file ("._Song.wav")).error.endsWith ("for \"Song.wav\"."));
    // The message depends on whether the real file lies beside the companion, so Song.wav is
    // written only after the first check.
    ASSERT_TRUE (test::writeFile (temp.file ("Song.wav"), test::noise24 (1, 100), 48000.0, 16));
    EXPECT_TRUE (openFile (io, scratch, temp.file ("._Song.wav")).error.endsWith ("Open that instead."));

    // Garbage and cut-off files of every native kind fail with a message, never a crash.
    const auto good = test::noise24 (2, 5000);

    for (auto name : { "t.wav", "t.aiff", "t.flac", "t.ogg", "t.opus" })
    {
        const auto file = temp.file (name);

        // Opus goes through save, as in the round-trip test; the other kinds use the writer found
        // by their extension.
        if (juce::String (name).endsWith ("opus"))
        {
            DocumentState state (test::listOf (good, 48000.0), MarkerList());
            FileSettings settings;
            settings.format = "Opus file";
            juce::String error;
            ASSERT_TRUE (io.save (state, settings, file, {}, error)) << error;
        }
        else
        {
            ASSERT_TRUE (test::writeFile (file, good, 48000.0, juce::String (name).endsWith ("ogg") ? 32 : 16)) << name;
        }

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        // Seven bytes end inside the first header of each kind, and 40 leave little more than
        // headers. Half of the WAV ends in its audio, as 5000 stereo frames of 16 bits take 20,000
        // bytes.
        for (auto keep : { (size_t) 7, (size_t) 40, bytes.getSize() / 2 })
        {
            // The byte count goes in front of the name, as in "40t.wav", so the cuts don't
            // overwrite one another and keep their extension.
            const auto cut = temp.file (juce::String ((int) keep) + name);
            cut.replaceWithData (bytes.getData(), keep);
            const auto opened = openFile (io, scratch, cut);
            // A cut file may open or be refused. What may not happen is a missing document with no
            // message.
            EXPECT_TRUE (opened.document != nullptr || opened.error.isNotEmpty()) << name << " cut to " << (int) keep;
        }

        juce::MemoryBlock noise (4096);
        // The fixed seed gives the same junk on every run.
        juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
        const auto junk = temp.file ("junk-" + juce::String (name));
        junk.replaceWithData (noise.getData(), noise.getSize());
        const auto opened = openFile (io, scratch, junk);
        EXPECT_EQ (opened.document, nullptr) << name;
        EXPECT_TRUE (opened.error.startsWith ("Varn can't read \"junk-")) << opened.error;
    }
}

TEST (OpenAudioFile, EncodedBitstreamsNeedTwoSyncWords)
{
    test::TempFolder temp;
    // Writes a zeroed 4096-byte file with the given number of sync words, the first at byte 100
    // and the next ones 1000 bytes apart. The file has no WAV header, so the answer comes from the
    // bytes alone. At most four words fit: a fifth would start at byte 4100.
    auto check = [&] (int words)
    {
        juce::MemoryBlock block (4096, true);

        for (int i = 0; i < words; ++i)
            std::memcpy (static_cast<char*> (block.getData()) + 100 + i * 1000, "\x7F\xFE\x80\x01", 4);

        const auto file = temp.file ("dts" + juce::String (words) + ".wav");
        file.replaceWithData (block.getData(), block.getSize());
        return AudioFileIO::holdsEncodedBitstream (file);
    };

    EXPECT_FALSE (check (0));
    // A single match is not enough, since the same four bytes can turn up by chance in ordinary
    // samples.
    EXPECT_FALSE (check (1));
    EXPECT_TRUE (check (2));
}

TEST (OpenAudioFile, SpeakersFromChannelMasks)
{
    // The masks use the WAVE speaker bits. 0x60F has the side pair and 0x3F the back pair, and
    // with six channels both are named Ls and Rs. 0x63F has both pairs, so they need names of
    // their own.
    const juce::StringArray fiveOne { "L", "R", "C", "LFE", "Ls", "Rs" };
    EXPECT_EQ (AudioFileIO::speakersFromChannelMask (0x60F, 6), fiveOne);
    EXPECT_EQ (AudioFileIO::speakersFromChannelMask (0x3F, 6), fiveOne);
    EXPECT_EQ (AudioFileIO::speakersFromChannelMask (0x63F, 8),
               (juce::StringArray { "L", "R", "C", "LFE", "Lsr", "Rsr", "Lss", "Rss" }));
    // Six bits can't name eight channels, and a mask of 0 names none; both give an empty list.
    EXPECT_TRUE (AudioFileIO::speakersFromChannelMask (0x3F, 8).isEmpty());
    EXPECT_TRUE (AudioFileIO::speakersFromChannelMask (0, 2).isEmpty());
    // FLAC has no mask here, so the channel count alone decides; plain stereo gets no names.
    EXPECT_EQ (AudioFileIO::flacSpeakers (4), (juce::StringArray { "L", "R", "Ls", "Rs" }));
    EXPECT_TRUE (AudioFileIO::flacSpeakers (2).isEmpty());
}

TEST (OpenAudioFile, Bw64OpensInPlaceLikeRf64)
{
    test::TempFolder temp;
    const auto audio = test::noise24 (2, 3000);
    const auto wav = temp.file ("a.wav");
    ASSERT_TRUE (test::writeFile (wav, audio, 48000.0, 24));

    // An RF64 file by hand: RIFF header swapped for RF64 + ds64, data size field -1.
    juce::MemoryBlock riff;
    wav.loadFileAsData (riff);
    const auto* bytes = static_cast<const char*> (riff.getData());
    juce::MemoryOutputStream out;
    // Starts past "RIFF", the size and "WAVE", at the first chunk.
    size_t pos = 12;
    juce::MemoryBlock fmt, data;

    while (pos + 8 <= riff.getSize())
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        const auto id = juce::String::fromUTF8 (bytes + pos, 4);

        // The fmt chunk is kept with its 8-byte header to be written back unchanged. The data
        // chunk is kept without one, because its size field has to be replaced.
        if (id == "fmt ") fmt.append (bytes + pos, 8 + size);
        if (id == "data") data.append (bytes + pos + 8, size);
        // Chunks start at even offsets: one of 5 bytes moves the position by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }

    for (auto magic : { "RF64", "BW64" })
    {
        juce::MemoryOutputStream file;
        file.write (magic, 4);
        file.writeInt (-1);
        file.write ("WAVE", 4);
        file.write ("ds64", 4);
        // The ds64 body is three 64-bit numbers and a 32-bit table length: 3 x 8 + 4 = 28 bytes.
        file.writeInt (28);
        // The real RIFF size counts "WAVE" (4), the ds64 chunk with its header (8 + 28 = 36), fmt,
        // the data header (8) and the data.
        file.writeInt64 ((juce::int64) (4 + 36 + fmt.getSize() + 8 + data.getSize()));
        file.writeInt64 ((juce::int64) data.getSize());
        // The frame count has to match the 3000 frames of noise above.
        file.writeInt64 (3000);
        file.writeInt (0);
        file.write (fmt.getData(), fmt.getSize());
        file.write ("data", 4);
        file.writeInt (-1);
        file.write (data.getData(), data.getSize());

        const auto target = temp.file (juce::String (magic) + ".wav");
        target.replaceWithData (file.getData(), file.getDataSize());

        AudioFileIO io;
        ScratchSpace scratch (temp.file ("scratch"));
        auto opened = openFile (io, scratch, target);
        ASSERT_NE (opened.document, nullptr) << magic << ": " << opened.error;
        EXPECT_TRUE (readsInPlace (*opened.document)) << magic;
        EXPECT_TRUE (test::sameAudio (test::readState (*opened.document->getState()), audio)) << magic;
        EXPECT_EQ (opened.document->fileSettings.otherChunksFormat, "WAVE") << magic << ": its chunks go back into a WAV";
    }
}

TEST (SaveFormats, FFmpegAddsItsFormatsAfterTheNativeOnes)
{
    const auto program = FFmpeg::find ({});

    if (! program.existsAsFile())
        GTEST_SKIP() << "no ffmpeg";

    AudioFileIO io;
    io.setFFmpeg (program);
    const auto& formats = io.getSaveFormats();
    ASSERT_GT (formats.size(), 4u);
    EXPECT_EQ (formats[3].name, "Ogg-Vorbis file");

    // The first four entries are the native formats; each one after them must name the FFmpeg
    // format that writes it.
    for (size_t i = 4; i < formats.size(); ++i)
        EXPECT_NE (formats[i].ffmpegFormat, nullptr) << formats[i].name;

    // Clearing the program has to take its formats away again, so the list is fetched anew.
    io.setFFmpeg ({});
    EXPECT_EQ (io.getSaveFormats().size(), 4u);
}

TEST (OpenAudioFile, ForeignFilesOpenThroughFFmpeg)
{
    test::TempFolder temp;
    const auto program = FFmpeg::find ({});
    const auto file = temp.file ("tone.au");
    // 0.2 s at 22,050 Hz is 4410 frames, the length both ways of opening must give.
    const auto command = "sox -n -r 22050 -c 1 \"" + file.getFullPathName() + "\" synth 0.2 sine 440";

    if (! program.existsAsFile() || std::system (command.toRawUTF8()) != 0)
        GTEST_SKIP() << "no ffmpeg or sox";

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    // Without FFmpeg libsndfile reads it.
    {
        // This document goes out of scope before FFmpeg is set, so it holds nothing in scratch
        // when the decoded files are counted.
        auto alone = openFile (io, scratch, file);
        ASSERT_NE (alone.document, nullptr) << alone.error;
        EXPECT_EQ (alone.document->getState()->audio.getLength(), 4410);
    }

    io.setFFmpeg (program);
    auto opened = openFile (io, scratch, file);
    ASSERT_NE (opened.document, nullptr) << opened.error;
    EXPECT_EQ (opened.document->getState()->audio.getLength(), 4410);
    EXPECT_EQ (opened.document->fileSettings.format, "WAV file");

    // The decoded file goes with the last user of its audio.
    const auto decoded = scratch.getFolder().findChildFiles (juce::File::findFiles, false, "decoded *.wav");
    EXPECT_EQ (decoded.size(), 1);
    // The scratch space itself is still alive here, so the file must go because of the document
    // and not with the folder. The folder is searched again, as the list above was taken earlier.
    opened.document.reset();
    EXPECT_TRUE (scratch.getFolder().findChildFiles (juce::File::findFiles, false, "decoded *.wav").isEmpty());
}
