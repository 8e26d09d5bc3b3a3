// What a file made by other programs carries through an open, a change of one sample and a
// Save in its own format, as those programs read it back: its sample format, every INFO item,
// its chunks, cue labels and notes, and every sample but the changed one.

#include "AudioFileTestSupport.h"
#include "platform/FFmpegTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace varn
{
    namespace
    {
        // These are absolute paths, so the PATH of whoever runs the tests plays no part in which
        // program answers.
        const juce::String python ("/usr/bin/python3"), sox ("/usr/bin/sox"), ffmpeg ("/usr/bin/ffmpeg");

        // Runs a tool to its end and hands back what it printed, errors mixed in with output.
        // Callers rely on the mix: an empty result means that the tool had no complaint to print,
        // and an error text can be compared like any other answer. When runToEnd gives no value
        // the result is empty too, so the file makers below also check that their file exists.
        juce::String run (const juce::StringArray& command)
        {
            return ToolProcess::runToEnd (command, 30000, ToolProcess::Capture::outputAndErrors).value_or ("");
        }

        // One chunk without its eight header bytes and without its padding byte. The data of a
        // LIST chunk still begins with the four bytes of its kind, which is why the readers of
        // lists start at offset 4.
        struct Chunk
        {
            juce::String id;            // a LIST chunk with its kind: "LIST INFO"
            juce::MemoryBlock data;
        };

        /** The chunks of a RIFF or FORM file in their order; a chunk that runs past the end (the
            audio of a cut file) holds what is there. */
        std::vector<Chunk> chunksOf (const juce::File& file)
        {
            juce::MemoryBlock bytes;
            // The result is not looked at: if nothing is loaded the size stays 0, the loop below
            // doesn't run and the caller gets no chunks.
            file.loadFileAsData (bytes);
            const auto* b = static_cast<const char*> (bytes.getData());
            const auto size = (juce::int64) bytes.getSize();
            // The two containers have the same layout but opposite byte order: RIFF sizes are
            // little-endian, FORM sizes big-endian. The size test keeps memcmp from reading past a
            // tiny file.
            const bool bigEndian = size >= 4 && std::memcmp (b, "FORM", 4) == 0;
            std::vector<Chunk> chunks;

            // The first 12 bytes are the container's id, size and form type. The loop needs the 8
            // bytes of a whole header, so stray bytes at the end are left out.
            for (juce::int64 at = 12; at + 8 <= size;)
            {
                // The size is read unsigned and widened to 64 bits, so that a huge stated size
                // stays positive and the next line can limit it.
                auto length = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (b + at + 4) : juce::ByteOrder::littleEndianInt (b + at + 4));
                // Limits the body to what the file holds. In a file of 100 bytes, a chunk at 36
                // that claims 200 bytes gets 100 - 36 - 8 = 56.
                length = std::min (length, size - at - 8);
                Chunk chunk { juce::String (b + at, 4), juce::MemoryBlock (b + at + 8, (size_t) length) };

                if (chunk.id == "LIST" && length >= 4)
                    chunk.id << " " << juce::String (b + at + 8, 4);

                chunks.push_back (std::move (chunk));
                // A body of odd length is followed by a padding byte that its size doesn't count:
                // 5 bytes of body move on by 8 + 5 + 1 = 14. Without that step every later header
                // would be read one byte off. After a chunk that was cut short this lands at or
                // past the end, which ends the loop.
                at += 8 + length + (length & 1);
            }

            return chunks;
        }

        // Gives the first chunk with the id, or null. The pointer is into the vector it was given,
        // so it must not be used after that vector is gone or has changed.
        const Chunk* find (const std::vector<Chunk>& chunks, const juce::String& id)
        {
            const auto found = std::find_if (chunks.begin(), chunks.end(), [&] (const Chunk& c) { return c.id == id; });
            return found != chunks.end() ? &*found : nullptr;
        }

        // Goes with find, which sees just the first of several chunks with the same id: comparing
        // counts shows one that was dropped or written twice.
        int count (const std::vector<Chunk>& chunks, const juce::String& id)
        {
            return (int) std::count_if (chunks.begin(), chunks.end(), [&] (const Chunk& c) { return c.id == id; });
        }

        /** The sample bytes: a WAV's data chunk, an AIFF's sound data after its offset and block size. */
        juce::MemoryBlock samplesOf (const std::vector<Chunk>& chunks)
        {
            if (const auto* data = find (chunks, "data"))
                return data->data;

            if (const auto* sound = find (chunks, "SSND"); sound != nullptr && sound->data.getSize() >= 8)
            {
                // The sound data follows two 32-bit numbers, the offset and the block size, so an
                // offset of 0 means that the samples start at byte 8. An offset past the end is
                // limited to the chunk's size and gives an empty block.
                const auto offset = 8 + (size_t) juce::ByteOrder::bigEndianInt (sound->data.getData());
                return { static_cast<const char*> (sound->data.getData()) + std::min (offset, sound->data.getSize()),
                         sound->data.getSize() - std::min (offset, sound->data.getSize()) };
            }

            return {};
        }

        /** The bytes of one frame, from a WAV's fmt or an AIFF's COMM chunk. */
        juce::int64 frameBytesOf (const std::vector<Chunk>& chunks)
        {
            // The block align field is at byte 12 of the fmt body and is 2 bytes wide, hence the
            // 14 bytes asked for. It already counts all channels.
            if (const auto* fmt = find (chunks, "fmt "); fmt != nullptr && fmt->data.getSize() >= 14)
                return juce::ByteOrder::littleEndianShort (static_cast<const char*> (fmt->data.getData()) + 12);

            if (const auto* comm = find (chunks, "COMM"); comm != nullptr && comm->data.getSize() >= 8)
            {
                const auto* b = static_cast<const char*> (comm->data.getData());
                // The channel count is at byte 0 and the bits of a sample at byte 6. Bits are
                // rounded up to whole bytes before the channels are counted: 2 channels of 12 bits
                // give 2 * ((12 + 7) / 8) = 4 bytes a frame.
                return juce::ByteOrder::bigEndianShort (b) * ((juce::ByteOrder::bigEndianShort (b + 6) + 7) / 8);
            }

            // With neither chunk there is no frame size. Callers must rule out 0 before they
            // divide by it, as the test does with its ASSERT_GT.
            return 0;
        }

        /** The items of a LIST chunk's body after its kind, as "id=text" (text to its NUL). */
        juce::StringArray listItems (const Chunk* list)
        {
            // A missing list counts as an empty one, so the result of find can be passed straight
            // in and a lost LIST chunk shows up as a difference in text. The items stay in file
            // order, repeats included; sorting is left to the caller.
            juce::StringArray items;

            if (list == nullptr)
                return items;

            const auto* b = static_cast<const char*> (list->data.getData());
            const auto size = (juce::int64) list->data.getSize();

            for (juce::int64 at = 4; at + 8 <= size;)
            {
                // Limited in the same way as the chunks, here to the end of the list, so a wrong
                // item size can't lead the reading out of the block.
                const auto length = std::min ((juce::int64) juce::ByteOrder::littleEndianInt (b + at + 4), size - at - 8);
                const auto* text = b + at + 8;
                // The search for the NUL stops at the item's end, so a text without one is taken
                // whole, and whatever follows the first NUL is left out of the comparison.
                items.add (juce::String (b + at, 4) + "=" + juce::String::fromUTF8 (text, (int) (std::find (text, text + length, '\0') - text)));
                at += 8 + length + (length & 1);
            }

            return items;
        }

        /** Each cue point's sample position with its labels and notes: "22050 labl Verse". */
        juce::StringArray cueTexts (const std::vector<Chunk>& chunks)
        {
            // Maps a cue point's id to its sample position. The texts in the adtl list name their
            // point by id, so this has to be filled before they are read.
            std::map<juce::uint32, juce::uint32> positions;

            if (const auto* cue = find (chunks, "cue "); cue != nullptr && cue->data.getSize() >= 4)
            {
                const auto* b = static_cast<const char*> (cue->data.getData());

                // A cue record is 24 bytes long, with the id first and the sample offset in its
                // last four bytes. For i = 1 the id is at 28 and the offset at 48, and the chunk
                // must hold 4 + 24 * 2 = 52 bytes. That second condition also ends the loop when
                // the stated count is larger than the chunk.
                for (juce::uint32 i = 0; i < juce::ByteOrder::littleEndianInt (b) && 4 + 24 * (i + 1) <= cue->data.getSize(); ++i)
                    positions[juce::ByteOrder::littleEndianInt (b + 4 + 24 * i)] = juce::ByteOrder::littleEndianInt (b + 4 + 24 * i + 20);
            }

            juce::StringArray texts;

            if (const auto* adtl = find (chunks, "LIST adtl"))
            {
                // Each labl or note holds its cue point's id, then its text.
                const auto* b = static_cast<const char*> (adtl->data.getData());
                const auto size = (juce::int64) adtl->data.getSize();

                // Asks for 12 bytes, the item's header and the cue id after it, since both are
                // read before the text.
                for (juce::int64 at = 4; at + 12 <= size;)
                {
                    const auto kind = juce::String (b + at, 4);
                    const auto length = std::min ((juce::int64) juce::ByteOrder::littleEndianInt (b + at + 4), size - at - 8);
                    const auto* text = b + at + 12;

                    // The length counts the 4 bytes of the id, so a shorter item would put the end
                    // of the text before its start. Other kinds of item are stepped over. An id
                    // with no cue point gets position 0, because the map's operator[] adds a zero
                    // for it.
                    if ((kind == "labl" || kind == "note") && length >= 4)
                        texts.add (juce::String (positions[juce::ByteOrder::littleEndianInt (b + at + 8)]) + " " + kind + " "
                                   + juce::String::fromUTF8 (text, (int) (std::find (text, text + length - 4, '\0') - text)));

                    at += 8 + length + (length & 1);
                }
            }

            // Sorted so that two files compare equal whatever order their labels and notes are
            // written in.
            texts.sort (false);
            return texts;
        }

        /** What other programs say of the file's samples: sox's encoding and width, ffprobe's
            codec, and sndfile-info's format lines. */
        juce::StringArray sampleFormatLines (const juce::File& file)
        {
            // The path is replaced in what sox says because the original and the saved file have
            // different names, and an error that quotes the path would otherwise differ between
            // them.
            const auto path = file.getFullPathName();
            // sox reads no AIFF-C of laws; what it says of one names the file.
            const auto soxSays = [&] (const char* option) { return run ({ sox, "--i", option, path }).replace (path, "FILE").trim(); };
            // Each answer carries the name of its tool and field, so a failed comparison shows
            // which reader sees the file differently. Where a tool can't read a format, its
            // complaint takes the place of the answer and must be the same before and after.
            juce::StringArray lines { "sox " + soxSays ("-e"), "sox bits " + soxSays ("-b"), "sox channels " + soxSays ("-c"),
                                      "sox rate " + soxSays ("-r"), "ffprobe " + test::probeAudioEntry (file, "stream=codec_name") };

            for (auto line : juce::StringArray::fromLines (run ({ "/usr/bin/sndfile-info", path })))
            {
                line = line.trim();

                // The fmt chunk's own format tag is left out: a plain and an extensible one
                // name the same samples (sndfile-info's major formats 0x13 and 0x01).
                if (line.startsWith ("Format ") && line.contains ("=>"))
                    continue;

                // Keeps the fields that describe the samples and leaves out lines that would
                // change with the header's layout. The part after the arrow is dropped and 0x0013
                // is written as 0x0001, so an extensible header and a plain one give the same
                // line.
                for (const auto* field : { "Format ", "Bit Width", "Compression", "Sample Size", "Encoding" })
                    if (line.startsWith (field))
                        lines.add ("sndfile-info " + line.upToFirstOccurrenceOf (" =>", false, false).replace ("0x0013", "0x0001"));
            }

            return lines;
        }

        //==============================================================================
        // Files the test writes byte by byte: chunks other programs write but none of the tools
        // here can be told to.
        juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body)
        {
            // Builds one little-endian chunk, the counterpart of chunksOf. The size written is
            // that of the body alone: a body of 5 bytes states 5 and takes up 8 + 5 + 1 = 14
            // bytes. The id must have at least four characters, as exactly four are copied.
            juce::MemoryOutputStream out;
            out.write (id, 4);
            out.writeInt ((int) body.getSize());
            out << body;

            if ((body.getSize() & 1) != 0)
                out.writeByte (0);

            return out.getMemoryBlock();
        }

        // The closing NUL is part of the bytes, hence the + 1. The count is of UTF-8 bytes and not
        // of characters, so a two-byte letter is written whole.
        juce::MemoryBlock text (const juce::String& s)      { return { s.toRawUTF8(), s.getNumBytesAsUTF8() + 1 }; }

        // The items must be finished chunks with their own headers and padding, as chunk makes
        // them; they are joined with nothing between them after the four bytes of the kind.
        juce::MemoryBlock list (const char* kind, std::initializer_list<juce::MemoryBlock> items)
        {
            juce::MemoryBlock body (kind, 4);

            for (const auto& item : items)
                body.append (item.getData(), item.getSize());

            return chunk ("LIST", body);
        }

        // The id comes before the text and must be one that the cue chunk holds, or cueTexts finds
        // no position for it. For "Take one" the body is 4 + 8 + 1 = 13 bytes, and chunk pads it
        // to an even length.
        juce::MemoryBlock cueText (const char* kind, int id, const juce::String& s)
        {
            juce::MemoryOutputStream body;
            body.writeInt (id);
            body << text (s);
            return chunk (kind, body.getMemoryBlock());
        }

        /** A WAV of 24-bit noise (2 channels, 44.1 kHz) with the chunks after its audio. */
        bool writeWav (const juce::File& file, int frames, std::initializer_list<juce::MemoryBlock> chunks)
        {
            juce::MemoryOutputStream fmt, data, body;
            // The fields of a plain PCM fmt chunk in their fixed order: format tag, channels,
            // rate, bytes a second, bytes a frame, bits a sample. The two byte counts follow from
            // 2 channels of 3 bytes, so a change of channels or width has to be made in all of
            // them.
            fmt.writeShort (1);
            fmt.writeShort (2);
            fmt.writeInt (44100);
            fmt.writeInt (44100 * 6);
            fmt.writeShort (6);
            fmt.writeShort (24);
            // A fixed seed makes the same noise on each run, so a failure can be repeated.
            juce::Random random (7);

            for (int i = 0; i < frames * 2; ++i)
            {
                // Gives values from -2097152 to 2097151, a quarter of the 24-bit range, so nothing
                // is near clipping.
                const auto v = random.nextInt (1 << 22) - (1 << 21);
                // Writes three bytes, lowest first, since writeShort is little-endian: 0x012345
                // becomes 45 23 01. The shifted value lies between -8192 and 8191 and so fits a
                // short.
                data.writeByte ((char) v);
                data.writeShort ((short) (v >> 8));
            }

            body.write ("WAVE", 4);
            body << chunk ("fmt ", fmt.getMemoryBlock()) << chunk ("data", data.getMemoryBlock());

            for (const auto& c : chunks)
                body << c;

            juce::MemoryOutputStream riff;
            riff.write ("RIFF", 4);
            // The RIFF size counts everything after itself, the WAVE id included, which is why the
            // body is put together first.
            riff.writeInt ((int) body.getDataSize());
            riff << body.getMemoryBlock();
            return file.replaceWithData (riff.getData(), riff.getDataSize());
        }

        /** Cuts the last bytes off a file, as a copy that stopped early leaves it. */
        bool cut (const juce::File& file, int bytes)
        {
            juce::MemoryBlock data;
            // The sizes in the headers are left as they were, so the last chunk now claims more
            // than the file holds. The count must not exceed the file's size, because the
            // subtraction is unsigned.
            return file.loadFileAsData (data) && file.replaceWithData (data.getData(), data.getSize() - (size_t) bytes);
        }

        /** Opens the file, sets one sample and saves it over itself as the editor's Save does;
            the document as it was opened. */
        std::unique_ptr<Document> changeOneSampleAndSave (AudioFileIO& io, ScratchSpace& scratch, const juce::File& file,
                                                          juce::int64 frame, juce::String& error)
        {
            auto document = io.open (file, scratch, {}, error);

            if (document == nullptr)
                return {};

            // A copy of the state, so the edit below doesn't touch the document, whose settings
            // the caller still compares with the saved file.
            auto state = *document->getState();
            // One frame with all its channels: replace exchanges whole frames, so the other
            // channels have to go back with the values just read.
            juce::AudioBuffer<float> one (state.audio.getNumChannels(), 1);
            state.audio.read (one, 0, frame, 1);
            // Takes the side of zero the old sample isn't on, so that the value is sure to change:
            // 0.1 becomes -0.25, while -0.25 and 0 become 0.25. A fixed value could be the one
            // already there, and the test would then see no difference.
            one.setSample (0, 0, one.getSample (0, 0) > 0.0f ? -0.25f : 0.25f);
            state.audio = state.audio.replace ({ frame, frame + 1 }, test::listOf (one, state.audio.getSampleRate()));
            // Drops anything the open may have left there, so that after a failed save the text is
            // about the save.
            error.clear();

            if (! io.save (state, document->fileSettings, file, {}, error))
                return {};

            return document;
        }

        // Chunks a save writes afresh (sizes, padding, the audio and what describes it).
        bool isRewritten (const juce::String& id)
        {
            // The test uses this list in two ways: these ids are not compared with the original,
            // and they may turn up in a saved file that didn't have them. An id added here is no
            // longer checked in either way.
            return juce::StringArray { "fmt ", "fact", "data", "JUNK", "junk", "PAD ", "FLLR", "PEAK", "ds64",
                                       "FVER", "COMM", "SSND" }.contains (id);
        }
    }

    //==============================================================================
    TEST (KeptOnSave, AFileKeepsItsSamplesTagsAndChunksThroughAChangeAndSave)
    {
        VARN_NEEDS_FFMPEG();
        // A missing tool skips the test and doesn't fail it, as it says nothing about the code
        // under test.
        for (const auto& tool : { sox, python, juce::String ("/usr/bin/sndfile-info") })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

        test::TempFolder folder;
        const auto tone = folder.file ("tone.wav");
        // Two seconds of 16-bit stereo, the source of the ffmpeg cases below that take tonePath.
        // The expected empty string means that sox printed no warning or error.
        ASSERT_EQ (run ({ sox, "-n", "-r", "44100", "-c", "2", "-b", "16", tone.getFullPathName(), "synth", "2", "sine", "523", "vol", "0.7" }), "");

        const auto ixml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61</IXML_VERSION>"
                                        "<PROJECT>Harbour</PROJECT><SCENE>12A</SCENE><TAKE>3</TAKE><NOTE>wind on the lav</NOTE>"
                                        "<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
                                        "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Boom</NAME></TRACK>"
                                        "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>Lav</NAME></TRACK>"
                                        "</TRACK_LIST></BWFXML>");
        const auto axml = juce::String ("<ebucore:ebuCoreMain xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:ebucore=\"urn:ebu:metadata-schema:ebuCore_2012\">"
                                        "<ebucore:coreMetadata><ebucore:identifier typeLabel=\"GUID\" formatLabel=\"ISRC\">"
                                        "<dc:identifier>ISRC:GBAYE2600001</dc:identifier></ebucore:identifier></ebucore:coreMetadata></ebucore:ebuCoreMain>");

        // Numbers the points from 1 in the order given, which is what the ids passed to cueText
        // refer to. The position is written twice, as the play order position and as the sample
        // offset; cueTexts reads the second.
        const auto cuePoints = [] (std::initializer_list<int> positions)
        {
            juce::MemoryOutputStream body;
            body.writeInt ((int) positions.size());
            int id = 0;

            for (const auto position : positions)
            {
                body.writeInt (++id);
                body.writeInt (position);
                body.write ("data", 4);
                body.writeInt (0);
                body.writeInt (0);
                body.writeInt (position);
            }

            return chunk ("cue ", body.getMemoryBlock());
        };

        // One file to make and put through the save. The name also matters to the tools, which
        // choose the container by its extension unless told otherwise.
        struct Case
        {
            const char* name;
            std::function<bool (const juce::File&)> make;
            // When this is false, the byte comparison looks at the changed frame alone: 32-bit
            // integers and doubles can hold more than a float does, so the untouched samples may
            // differ in their lowest bits.
            bool exact = true;      // false: samples within the 24 bits of a float, which the document holds
        };

        // For tools that take the output file as their last argument. The lambda adds the path to
        // its own copy of the command, so each one made here is good for a single call; a second
        // call would leave the first path in the command.
        const auto tool = [&] (juce::StringArray command)
        {
            return [command] (const juce::File& file) mutable
            {
                command.add (file.getFullPathName());
                run (command);
                return file.existsAsFile();
            };
        };
        // sox applies format options to the file named after them and wants its effects after the
        // output, so the path goes between the two lists. Both are captured by value because the
        // lambda outlives the call that makes it.
        const auto soxSynth = [&] (juce::StringArray format, juce::StringArray synth)
        {
            return [format, synth] (const juce::File& file)
            {
                juce::StringArray command { sox, "-n" };
                command.addArray (format);
                command.add (file.getFullPathName());
                command.add ("synth");
                command.addArray (synth);
                run (command);
                return file.existsAsFile();
            };
        };
        const auto tonePath = tone.getFullPathName();

        const Case cases[] = {
            // Sample formats the class library's writer has no way to make.
            { "alaw.wav", soxSynth ({ "-r", "48000", "-c", "2", "-e", "a-law" }, { "3", "sine", "440" }) },
            { "ulaw.wav", [&] (const juce::File& file)
              {
                  // The samples must be there before mutagen opens the file to add its tags. An
                  // ID3 tag in a WAV is a chunk of its own beside INFO, so this case also covers a
                  // chunk that is compared byte for byte. A Python error would print a traceback,
                  // and the output would not be empty.
                  return soxSynth ({ "-r", "22050", "-c", "1", "-e", "u-law" }, { "2", "pinknoise", "vol", "0.3" }) (file)
                          && run ({ python, "-c", "import sys, mutagen.wave as w, mutagen.id3 as i\n"
                                                  "f = w.WAVE(sys.argv[1]); f.add_tags(); f.tags.add(i.TIT2(encoding=3, text='Mu Titel'))\n"
                                                  "f.tags.add(i.TCON(encoding=3, text='Field')); f.save()\n", file.getFullPathName() }).isEmpty();
              } },
            { "int32.wav", soxSynth ({ "-r", "44100", "-c", "2", "-e", "signed", "-b", "32" }, { "1.5", "sine", "1000", "vol", "0.9" }), false },
            { "double.wav", soxSynth ({ "-r", "96000", "-c", "1", "-e", "float", "-b", "64" }, { "1", "brownnoise", "vol", "0.5" }), false },
            { "u8cut.wav", [&] (const juce::File& file)
              { return soxSynth ({ "-r", "8000", "-c", "1", "-b", "8" }, { "2", "square", "300", "vol", "0.4" }) (file) && cut (file, 101); } },
            { "alaw-bext.wav", tool ({ ffmpeg, "-v", "error", "-y", "-i", tonePath, "-c:a", "pcm_alaw", "-write_bext", "1",
                                       "-metadata", "description=Alaw words", "-metadata", "originator=Recorder Y",
                                       "-metadata", "title=Bext Titel", "-metadata", "genre=Spoken" }) },
            // sox writes no AIFF-C of floats or laws; ffmpeg does.
            { "double.aiff", tool ({ ffmpeg, "-v", "error", "-y", "-i", tonePath, "-c:a", "pcm_f64be", "-metadata", "title=Aiff Titel" }) },
            { "alaw.aifc", tool ({ ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=1.5:c=pink:r=16000:a=0.3", "-c:a", "pcm_alaw", "-f", "aiff" }) },
            { "ulaw.aiff", tool ({ ffmpeg, "-v", "error", "-y", "-i", tonePath, "-ac", "1", "-c:a", "pcm_mulaw" }) },
            { "int32.aiff", soxSynth ({ "-r", "48000", "-c", "1", "-e", "signed", "-b", "32" }, { "1", "sine", "220", "vol", "0.8" }), false },
            { "s8cut.aiff", [&] (const juce::File& file)
              { return soxSynth ({ "-r", "11025", "-c", "2", "-b", "8" }, { "1", "sawtooth", "150", "vol", "0.5" }) (file) && cut (file, 33); } },

            // INFO items every tool writes, and some only the test can.
            { "tags16.wav", tool ({ ffmpeg, "-v", "error", "-y", "-i", tonePath, "-c:a", "pcm_s16le", "-metadata", "title=Take",
                                    "-metadata", "artist=Band", "-metadata", "genre=Folk", "-metadata", "track=3",
                                    "-metadata", "language=deu", "-metadata", "ITRK=4", "-metadata", "ISRC=Cassette 2",
                                    "-metadata", "date=2026", "-metadata", "comment=Odd sized", "-metadata", "copyright=Us" }) },
            { "chunks24.wav", [&] (const juce::File& file)
              {
                  juce::MemoryBlock cart (2048);
                  std::memcpy (cart.getData(), "0101Cart title", 14);
                  // 30000 frames of 6 bytes are 180000 bytes, so the test changes frame 180000 / 6
                  // / 3 = 10000, between the two cue points. Some bodies have an odd size, such as
                  // "fr" with its NUL at 3 bytes, so the padding between items is tried as well.
                  return writeWav (file, 30000, {
                      cuePoints ({ 1200, 21000 }),
                      list ("adtl", { cueText ("labl", 1, "Take one"), cueText ("note", 1, "Check the hum here"),
                                      cueText ("labl", 2, juce::String::fromUTF8 ("Outro \xc3\xbc")), cueText ("note", 2, "Fade later") }),
                      list ("INFO", { chunk ("INAM", text ("Harbour")), chunk ("IPUB", text ("Small Label")), chunk ("ITRK", text ("7")),
                                      chunk ("IGNR", text ("Ambient")), chunk ("ILNG", text ("fr")), chunk ("ISRC", text ("DAT tape 12")),
                                      chunk ("ICMT", text ("As recorded")) }),
                      chunk ("iXML", text (ixml)), chunk ("axml", text (axml)), chunk ("cart", cart) });
              } },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The save goes over the first file, so an untouched copy is kept to compare with and
            // everything named "before" is read from that copy.
            const auto file = folder.file (c.name), original = folder.file (juce::String ("original.") + c.name);
            ASSERT_TRUE (c.make (file));
            ASSERT_TRUE (file.copyFileTo (original));
            const auto before = chunksOf (original);
            const auto formatBefore = sampleFormatLines (original);

            juce::String error;
            const auto samples = samplesOf (before);
            const auto frameBytes = frameBytesOf (before);
            // An ASSERT and not an EXPECT, because the next line divides by this.
            ASSERT_GT (frameBytes, 0);
            // A frame a third of the way in, so that there is untouched audio on both sides of the
            // change.
            const auto frame = (juce::int64) samples.getSize() / frameBytes / 3;
            const auto document = changeOneSampleAndSave (io, scratch, file, frame, error);
            ASSERT_NE (document, nullptr) << error;

            // The format is looked up by the name the open gave it, so this is the Save in the
            // file's own format, with no choice made by the test.
            const auto* format = io.findSaveFormat (document->fileSettings.format);
            ASSERT_NE (format, nullptr) << document->fileSettings.format;
            EXPECT_EQ (AudioFileIO::tagsLostIn (document->fileSettings, *format), juce::StringArray()) << "a plain Save loses nothing";

            // The sample format as every outside reader sees it.
            const auto formatAfter = sampleFormatLines (file);
            // Joined into one text each, so that a failure prints both lists in full.
            EXPECT_EQ (formatAfter.joinIntoString ("\n"), formatBefore.joinIntoString ("\n"));

            // Every sample but the changed one, byte for byte; a cut file ends at its last whole frame.
            const auto after = chunksOf (file);
            const auto saved = samplesOf (after);
            // A cut file can end inside a frame. 22017 bytes of 2-byte frames give 22017 / 2 * 2 =
            // 22016, and the odd byte is not expected back.
            const auto whole = (juce::int64) samples.getSize() / frameBytes * frameBytes;
            EXPECT_EQ ((juce::int64) saved.getSize(), whole);
            juce::int64 differing = 0;

            // The size is asked again because the EXPECT above doesn't stop the test, and reading
            // on in a shorter block would go past its end.
            for (juce::int64 i = 0; i < whole && (juce::int64) saved.getSize() == whole; ++i)
                if (static_cast<const char*> (saved.getData())[i] != static_cast<const char*> (samples.getData())[i]
                     && (c.exact || i / frameBytes == frame))
                {
                    // Dividing turns a byte's place into its frame: with 6 bytes a frame, bytes
                    // 60000 to 60005 all belong to frame 10000.
                    EXPECT_EQ (i / frameBytes, frame) << "byte " << i << " of the samples changed";
                    // Stops at the fifth differing byte, so that a file that went wrong throughout
                    // doesn't print a message for each byte.
                    if (++differing > 4)
                        break;
                }

            // Without this, a save that wrote the old samples back would pass the comparison
            // above.
            EXPECT_GT (differing, 0) << "the changed sample was saved";

            // Every chunk that describes the file, as it was; INFO items and cue texts as sets.
            for (const auto& chunk : before)
            {
                if (isRewritten (chunk.id))
                    continue;

                // Counted here because the comparisons below look at the first chunk of that id in
                // the saved file.
                EXPECT_EQ (count (after, chunk.id), count (before, chunk.id)) << "chunks " << chunk.id;

                if (chunk.id == "LIST INFO")
                {
                    // If the saved file has no INFO list, find gives null and listItems an empty
                    // array, so the comparison fails with the lost items printed.
                    auto had = listItems (&chunk), has = listItems (find (after, chunk.id));
                    had.sort (false);
                    has.sort (false);
                    EXPECT_EQ (has.joinIntoString ("\n"), had.joinIntoString ("\n"));
                }
                else if (chunk.id == "LIST adtl" || chunk.id == "cue ")
                {
                    // Compares positions and texts and not the raw bytes, so a save may number the
                    // cue points anew as long as each text stays at its sample.
                    EXPECT_EQ (cueTexts (after).joinIntoString ("\n"), cueTexts (before).joinIntoString ("\n"));
                }
                else if (const auto* kept = find (after, chunk.id))
                {
                    // The broadcast chunk's coding history may end in NULs of any number.
                    auto unpadded = [] (const juce::MemoryBlock& data)
                    {
                        // Moves the end back over trailing NULs. The size test comes first so that
                        // a block of nothing but NULs ends up empty and isn't read before its
                        // start.
                        auto size = data.getSize();
                        while (size > 0 && static_cast<const char*> (data.getData())[size - 1] == 0)
                            --size;
                        return juce::MemoryBlock (data.getData(), size);
                    };
                    // Chunks other than bext must match to the last byte, any closing NUL
                    // included.
                    EXPECT_TRUE (chunk.id == "bext" ? unpadded (kept->data) == unpadded (chunk.data) : kept->data == chunk.data)
                        << chunk.id << " changed";
                }
            }

            // No chunk the file didn't have, but those a save always writes.
            for (const auto& chunk : after)
                EXPECT_TRUE (isRewritten (chunk.id) || find (before, chunk.id) != nullptr) << "a new " << chunk.id << " chunk";
        }
    }
}

namespace varn
{
    // Tags from other formats become the INFO items a WAV holds, genre and track number
    // included, and what a save can't hold is named before it: the question's list is what
    // the saved file lacks. An INFO source is no recording code, either way.
    TEST (KeptOnSave, ConversionsKeepEveryTagTheyCanAndNameTheRest)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;
        const auto tone = folder.file ("tone.wav");
        ASSERT_TRUE (test::writeFile (tone, test::noise24 (2, 44100), 44100.0, 16));

        // One conversion: how the source is tagged, what it is saved as, and three lists about the
        // result. Tags in kept and absent are written as ffprobe prints them, while lost has the
        // names tagsLostIn gives.
        struct Case
        {
            const char* from;
            juce::StringArray tags;         // -metadata of the source
            const char* format;             // saved as
            const char* extension;
            juce::StringArray kept;         // ffprobe's tags of the saved file
            juce::StringArray lost;         // what the question names
            juce::StringArray absent;       // ffprobe's tags the saved file must not have
        };
        const juce::StringArray common { "title=Take", "artist=Band", "genre=Folk", "track=3", "album=Sea", "date=2026" };
        // Takes its list by value and puts the common tags after the case's own, so common itself
        // stays unchanged for the next case.
        const auto with = [&] (juce::StringArray more) { more.addArray (common, 0); return more; };
        // The last two cases are a pair. In a FLAC, ISRC is a recording code, which must not end
        // up in the INFO item of the same name; in a WAV that item names a source, so it has to
        // reach the FLAC as SOURCE and not as ISRC.
        const Case cases[] = {
            { "tags.flac", with ({ "mood=calm" }), "WAV file", ".wav", common, { "MOOD" }, { "mood=calm" } },
            { "tags.mp3", with ({ "composer=Ann", "publisher=Pier" }), "WAV file", ".wav", common, {}, {} },
            { "tags.ogg", with ({ "language=fra", "REPLAYGAIN_TRACK_GAIN=-2.00 dB" }), "WAV file", ".wav",
              with ({ "language=fra" }), { "REPLAYGAIN_TRACK_GAIN" }, {} },
            { "isrc.flac", { "title=Coded", "ISRC=USRC17607839" }, "WAV file", ".wav", { "title=Coded" }, { "ISRC" }, { "ISRC=USRC17607839" } },
            { "source.wav", { "title=Dubbed", "ISRC=Cassette 2", "ITRK=5" }, "FLAC file", ".flac",
              { "title=Dubbed", "SOURCE=Cassette 2", "track=5" }, {}, { "ISRC=Cassette 2" } },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.from);
            const auto from = folder.file (c.from);
            juce::StringArray make { "-i", tone.getFullPathName() };

            for (const auto& tag : c.tags)
                make.addArray ({ "-metadata", tag });

            // The output goes last because ffmpeg applies options to the file that follows them,
            // so the tags above are set on this one.
            make.add (from.getFullPathName());
            ASSERT_TRUE (test::runFFmpeg (make));

            juce::String error;
            auto document = io.open (from, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;
            // A copy, so the new format and depth are set for this save and the document keeps the
            // settings it was opened with.
            auto settings = document->fileSettings;
            settings.format = c.format;
            // Every case is saved at 16 bits, whatever depth the open reported; MP3 and Ogg have
            // none of their own.
            settings.bitDepth = 16;
            const auto* format = io.findSaveFormat (settings.format);
            ASSERT_NE (format, nullptr);
            // Asked before the save, as a user would be. The joined texts must match in full, so a
            // tag named without need fails as much as one left out.
            EXPECT_EQ (AudioFileIO::tagsLostIn (settings, *format).joinIntoString (", "), c.lost.joinIntoString (", "));

            // The name is built from the source's: tags.flac is saved as saved.tags.wav beside it.
            // The three tags cases share that name, so each saved file has to be read before the
            // next case runs.
            const auto to = from.withFileExtension (c.extension).getSiblingFile (juce::String ("saved.") + from.getFileNameWithoutExtension() + c.extension);
            ASSERT_TRUE (io.save (*document->getState(), settings, to, {}, error)) << error;

            juce::StringArray tags;

            // ffprobe prints a line such as "TAG:title=Take", of which "title=Take" is kept. A
            // line without the prefix becomes an empty string, which matches none of the tags
            // looked for.
            for (const auto& line : juce::StringArray::fromLines (test::runProbe ({ "-show_entries", "format_tags", "-of", "default=nw=1" }, to)))
                tags.add (line.fromFirstOccurrenceOf ("TAG:", false, false));

            // Case is ignored because containers differ in how they write the names of their tags.
            for (const auto& tag : c.kept)
                EXPECT_TRUE (tags.contains (tag, true)) << "lost " << tag << "\n" << tags.joinIntoString ("\n");

            for (const auto& tag : c.absent)
                EXPECT_FALSE (tags.contains (tag, true)) << "has " << tag;

            // A recording code goes nowhere it would be taken for one: no axml of its own.
            if (to.hasFileExtension ("wav"))
                EXPECT_EQ (find (chunksOf (to), "axml"), nullptr);
        }
    }
}

namespace varn
{
    // Samples no writer here makes are named before a save in their own format, and the saved
    // file then has what the question said.
    TEST (KeptOnSave, SamplesNoWriterMakesAreNamedBeforeTheSave)
    {
        VARN_NEEDS_FFMPEG();
        test::TempFolder folder;

        // Here lost is the whole text expected, so a case also fails when anything else is named
        // beside the samples.
        struct Case { const char* name; juce::StringArray format; const char* lost; };
        const Case cases[] = {
            { "ima.wav", { "-r", "22050", "-c", "2", "-e", "ima-adpcm" }, "IMA ADPCM samples (saved as 16-bit)" },
            { "ms.wav", { "-r", "44100", "-c", "1", "-e", "ms-adpcm" }, "Microsoft ADPCM samples (saved as 16-bit)" },
            { "gsm.wav", { "-r", "8000", "-c", "1", "-e", "gsm-full-rate" }, "GSM 6.10 samples (saved as 16-bit)" },
        };

        ScratchSpace scratch (folder.file ("scratch"));
        AudioFileIO io;
        io.setFFmpeg (test::systemFFmpeg());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto file = folder.file (c.name);
            juce::StringArray make { sox, "-n" };
            make.addArray (c.format);
            // The output path comes after the format options and before the effect, the order that
            // sox needs.
            make.addArray ({ file.getFullPathName(), "synth", "1", "sine", "700", "vol", "0.5" });
            run (make);
            ASSERT_TRUE (file.existsAsFile());

            juce::String error;
            auto document = io.open (file, scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;
            const auto* format = io.findSaveFormat (document->fileSettings.format);
            ASSERT_NE (format, nullptr);
            EXPECT_EQ (AudioFileIO::tagsLostIn (document->fileSettings, *format).joinIntoString (", "), c.lost);

            // Saved over the source with no edit, so what changes in the file comes from the save
            // alone.
            ASSERT_TRUE (io.save (*document->getState(), document->fileSettings, file, {}, error)) << error;
            // Read back with sox, to hold the file to the "saved as 16-bit" named before the save.
            // The trim takes off the line end sox prints.
            EXPECT_EQ (run ({ sox, "--i", "-e", file.getFullPathName() }).trim(), "Signed Integer PCM");
            EXPECT_EQ (run ({ sox, "--i", "-b", file.getFullPathName() }).trim(), "16");
        }
    }
}
