/*
 * Builds a small movie in memory, box by box, and checks that MovieTrackHeaders reads its tracks
 * and rewrites them in place. The helpers append big-endian fields to byte vectors, box() wraps
 * content in its size and type, and trak() nests these into a track. The constant movie is the
 * shared starting point: tests write it, or a copy cut short or altered, to a file and compare
 * what is read back.
 */
#include "platform/MovieTrackHeaders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Bytes = std::vector<juce::uint8>;

        void put32 (Bytes& b, juce::uint32 v)   { for (int s = 24; s >= 0; s -= 8) b.push_back ((juce::uint8) (v >> s)); }
        void put16 (Bytes& b, int v)            { b.push_back ((juce::uint8) (v >> 8)); b.push_back ((juce::uint8) v); }
        void zeros (Bytes& b, size_t n)         { b.insert (b.end(), n, 0); }

        Bytes box (const char* type, const Bytes& content, bool largeSize = false)
        {
            Bytes b;
            // The size counts the header too, so 8 bytes of content give 16. A size of 1 says that
            // a 64-bit size follows the type, which makes the header 16 bytes long.
            put32 (b, largeSize ? 1u : (juce::uint32) (8 + content.size()));
            b.insert (b.end(), type, type + 4);

            if (largeSize)
            {
                put32 (b, 0);
                put32 (b, (juce::uint32) (16 + content.size()));
            }

            b.insert (b.end(), content.begin(), content.end());
            return b;
        }

        Bytes concat (std::initializer_list<Bytes> parts)
        {
            Bytes b;

            for (const auto& p : parts)
                b.insert (b.end(), p.begin(), p.end());

            return b;
        }

        /** A track box with a version 0 or 1 header and a media handler. */
        Bytes trak (int version, int id, const char* handler, bool enabled, int group, bool largeSize = false)
        {
            // Bit 0 of the last flag byte marks the track enabled; bits 1 and 2 are set either
            // way, so a rewrite that drops them shows. A version 1 header has 64-bit times and
            // duration, which moves the group from offset 34 of the content to 46.
            Bytes tkhd { (juce::uint8) version, 0, 0, (juce::uint8) (enabled ? 7 : 6) };
            zeros (tkhd, version == 1 ? 16 : 8);          // creation and modification times
            put32 (tkhd, (juce::uint32) id);
            zeros (tkhd, version == 1 ? 12 : 8);          // reserved, duration
            zeros (tkhd, 8 + 2);                          // reserved, layer
            put16 (tkhd, group);
            zeros (tkhd, 2 + 2 + 36 + 8);                 // volume, reserved, matrix, width and height

            Bytes hdlr (8, 0);
            hdlr.insert (hdlr.end(), handler, handler + 4);
            zeros (hdlr, 13);

            return box ("trak", concat ({ box ("tkhd", tkhd), box ("mdia", box ("hdlr", hdlr)) }), largeSize);
        }

        juce::File write (const test::TempFolder& folder, const Bytes& bytes)
        {
            const auto file = folder.file ("movie.mov");
            // Given no bytes at all, JUCE deletes the file instead of leaving an empty one, so the
            // cut to length 0 reads a missing file.
            file.replaceWithData (bytes.data(), bytes.size());
            return file;
        }

        struct Seen
        {
            int id; juce::String handler; bool enabled; int group;
            bool operator== (const Seen&) const = default;
        };

        std::vector<Seen> seen (const std::vector<MovieTrackHeaders::Track>& tracks)
        {
            std::vector<Seen> result;

            for (const auto& t : tracks)
                result.push_back ({ t.id, t.handler, t.enabled, t.alternateGroup });

            return result;
        }

        // The tracks differ in what the parser must cope with: header versions 0 and 1, a plain
        // and a 64-bit box size, and an id of 7 that is not the track's position.
        const Bytes movie = concat ({ box ("ftyp", Bytes (8, 'q')),
                                      box ("moov", concat ({ box ("mvhd", Bytes (100, 0)),
                                                             trak (0, 1, "vide", true, 0),
                                                             trak (1, 2, "soun", false, 1),
                                                             trak (0, 7, "soun", true, 1, true) })),
                                      box ("mdat", Bytes (64, 0x55)) });
    }

    //==============================================================================
    TEST (MovieTrackHeaders, ReadsEveryTrackAndRewritesOnlyItsFlagAndGroup)
    {
        test::TempFolder folder;
        const auto file = write (folder, movie);
        auto tracks = MovieTrackHeaders::read (file);
        EXPECT_EQ (seen (tracks), (std::vector<Seen> { { 1, "vide", true, 0 }, { 2, "soun", false, 1 }, { 7, "soun", true, 1 } }));
        // Track 1 has group 0, which means no alternates, so it gets no entry; the two tracks of
        // group 1 get the same value.
        EXPECT_EQ (MovieTrackHeaders::groupPositions (tracks), (std::map<int, int> { { 2, 1 }, { 7, 1 } }));

        ASSERT_EQ (tracks.size(), 3u);
        tracks[1].enabled = true;
        tracks[1].alternateGroup = 4;
        tracks[2].enabled = false;
        tracks[2].alternateGroup = 0;
        ASSERT_TRUE (MovieTrackHeaders::write (file, tracks));
        EXPECT_EQ (seen (MovieTrackHeaders::read (file)), (std::vector<Seen> { { 1, "vide", true, 0 }, { 2, "soun", true, 4 }, { 7, "soun", false, 0 } }));

        // Nothing else changed: the other flag bits, every other byte, the length.
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        ASSERT_EQ (after.getSize(), movie.size());
        int changed = 0;

        for (size_t i = 0; i < movie.size(); ++i)
            changed += movie[i] != static_cast<const juce::uint8*> (after.getData())[i] ? 1 : 0;

        // Track 2 goes from flags 6 to 7 and from group 1 to 4, track 7 from flags 7 to 6 and from
        // group 1 to 0; the high group bytes stay 0.
        EXPECT_EQ (changed, 4);   // a flag byte and a group byte of each of two tracks
    }

    TEST (MovieTrackHeaders, ADamagedFileGivesNoTracks)
    {
        test::TempFolder folder;

        // Every cut of the file; a cut in the movie box loses all of it.
        for (size_t length = 0; length < movie.size(); ++length)
        {
            const auto tracks = MovieTrackHeaders::read (write (folder, Bytes (movie.begin(), movie.begin() + (long) length)));
            // Beyond the movie box a cut only shortens the media data, so all three tracks may
            // still be read; one or two would be a partial result.
            EXPECT_TRUE (tracks.empty() || tracks.size() == 3u) << length;
        }

        auto oversized = movie;
        // 16 bytes of ftyp, 8 of moov header and 108 of mvhd put the first trak at 132, and this
        // is the top byte of its size.
        oversized[16 + 8 + 108] = 0x7f;   // the first track box claims more than the movie box holds
        EXPECT_TRUE (MovieTrackHeaders::read (write (folder, oversized)).empty());

        const auto zeroSized = concat ({ box ("ftyp", Bytes (8, 'q')), box ("free", {}), Bytes { 0, 0, 0, 0, 'm', 'o', 'o', 'v' } });
        EXPECT_TRUE (MovieTrackHeaders::read (write (folder, zeroSized)).empty());   // a movie box to the end, with nothing in it
        EXPECT_TRUE (MovieTrackHeaders::read (folder.file ("missing.mov")).empty());
    }
}
