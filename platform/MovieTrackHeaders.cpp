/*
 * Walks the nested boxes of a movie file to collect its track headers, and patches two fields of
 * those headers in place. Reading goes from the top level into moov, each trak, and there into
 * tkhd and mdia; a Walker checks a box against its container before a visitor sees it. Each Track
 * carries the file offsets of its flags and group, and write goes straight to them without parsing
 * again, so the file's layout must stay the same between the two calls.
 */
#include "platform/MovieTrackHeaders.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace varn::MovieTrackHeaders
{
    namespace
    {
        // Far more boxes than any movie's track headers take to reach; a hostile file that
        // nests or repeats empty boxes stops here.
        constexpr int boxBudget = 100000;

        // One parsed box header: the content runs from contentStart up to, but not including, end,
        // both as offsets from the start of the file.
        struct Box
        {
            juce::String type;
            juce::int64 contentStart = 0, end = 0;
        };

        // Bytes outside printable ASCII become '?', so a type can be compared as plain text
        // whatever the file holds.
        juce::String fourCC (const juce::uint8* p)
        {
            juce::String s;

            for (int i = 0; i < 4; ++i)
                s += (juce::juce_wchar) (p[i] >= 32 && p[i] < 127 ? p[i] : '?');

            return s;
        }

        // Reads boxes from one open file. The visitors nest, so a single budget and a single
        // stream position serve all levels; each read therefore sets its position first or
        // continues directly from the one before.
        class Walker
        {
        public:
            explicit Walker (const juce::File& file) : in (file) {}

            bool openedOk()                 { return in.openedOk(); }
            juce::int64 length()            { return in.getTotalLength(); }

            /** The box starting at `at`, which must end by `limit`. */
            std::optional<Box> boxAt (juce::int64 at, juce::int64 limit)
            {
                juce::uint8 h[16] {};

                // The budget is charged before anything is read, and a header needs at least 8
                // bytes: 4 of big-endian size, then 4 of type.
                if (--budget < 0 || limit - at < 8 || ! in.setPosition (at) || in.read (h, 8) != 8)
                    return std::nullopt;

                juce::uint64 size = juce::ByteOrder::bigEndianInt (h);
                juce::int64 header = 8;

                // A size of 1 means the real size follows the type as 64 bits, which makes the
                // header 16 bytes long.
                if (size == 1)
                {
                    if (limit - at < 16 || in.read (h + 8, 8) != 8)
                        return std::nullopt;

                    size = juce::ByteOrder::bigEndianInt64 (h + 8);
                    header = 16;
                }
                else if (size == 0)
                {
                    size = (juce::uint64) (limit - at);   // to the end of its container
                }

                // A size below the header's would keep children from moving forward. The
                // comparison is unsigned, so a 64-bit size with its top bit set is refused here
                // instead of turning negative in the cast below.
                if (size < (juce::uint64) header || size > (juce::uint64) (limit - at))
                    return std::nullopt;

                return Box { fourCC (h + 4), at + header, at + (juce::int64) size };
            }

            /** Calls visit for each box inside [start, end); false when one does not parse. */
            template <typename Visit>
            bool children (juce::int64 start, juce::int64 end, Visit&& visit)
            {
                for (auto at = start; at < end;)
                {
                    const auto box = boxAt (at, end);

                    // A visitor that returns false ends the walk just as a box that does not parse
                    // does; a caller that must tell the two apart keeps its own flag.
                    if (! box || ! visit (*box))
                        return false;

                    at = box->end;
                }

                return true;
            }

            /** `count` bytes of content at `at`, which must lie inside the box. */
            bool bytes (const Box& box, juce::int64 at, void* dest, int count)
            {
                return at >= box.contentStart && at + count <= box.end && in.setPosition (at) && in.read (dest, count) == count;
            }

        private:
            juce::FileInputStream in;
            // Counts down over the whole file, not per level, so deep nesting and long runs of
            // boxes draw on the same limit.
            int budget = boxBudget;
        };

        // Gathers a track from the children of its trak box, in whichever order they come. Without
        // a tkhd there is no track; without a readable hdlr the track is kept with an empty
        // handler.
        std::optional<Track> readTrack (Walker& walker, const Box& trak)
        {
            Track track;
            bool haveHeader = false;

            const bool parsed = walker.children (trak.contentStart, trak.end, [&] (const Box& box)
            {
                if (box.type == "tkhd")
                {
                    juce::uint8 versionAndFlags[4];

                    if (! walker.bytes (box, box.contentStart, versionAndFlags, 4))
                        return false;

                    // Version 1 stores the two times and the duration as 64 bits instead of 32,
                    // which moves the later fields. The id lies 12 bytes into the content in
                    // version 0 and 20 in version 1; the group lies at 34 or 46.
                    const bool wide = versionAndFlags[0] == 1;
                    const auto idAt = box.contentStart + 4 + (wide ? 16 : 8);
                    const auto groupAt = box.contentStart + 4 + (wide ? 32 : 20) + 8 + 2;
                    juce::uint8 id[4], group[2];

                    if (! walker.bytes (box, idAt, id, 4) || ! walker.bytes (box, groupAt, group, 2))
                        return false;

                    track.id = (int) juce::ByteOrder::bigEndianInt (id);
                    track.enabled = (versionAndFlags[3] & 1) != 0;
                    track.alternateGroup = (int) (juce::int16) juce::ByteOrder::bigEndianShort (group);
                    // The flags are the three bytes after the version, big-endian, so the enabled
                    // bit is in the last of them, at offset 3.
                    track.headerFlagsAt = box.contentStart + 3;
                    track.alternateGroupAt = groupAt;
                    haveHeader = true;
                }
                else if (box.type == "mdia")
                {
                    return walker.children (box.contentStart, box.end, [&] (const Box& child)
                    {
                        juce::uint8 handler[4];

                        // The handler type follows 4 bytes of version and flags and another 4-byte
                        // field.
                        if (child.type == "hdlr" && walker.bytes (child, child.contentStart + 8, handler, 4))
                            track.handler = fourCC (handler);

                        return true;
                    });
                }

                return true;
            });

            if (! parsed || ! haveHeader)
                return std::nullopt;

            return track;
        }
    }

    //==============================================================================
    std::vector<Track> read (const juce::File& movie)
    {
        Walker walker (movie);

        if (! walker.openedOk())
            return {};

        std::vector<Track> tracks;
        bool broken = false;

        walker.children (0, walker.length(), [&] (const Box& top)
        {
            if (top.type != "moov")
                return true;

            // The outer walk's result is ignored, since it is false even after a good movie box;
            // this flag alone tells whether the inside parsed.
            broken = ! walker.children (top.contentStart, top.end, [&] (const Box& box)
            {
                if (box.type != "trak")
                    return true;

                const auto track = readTrack (walker, box);

                if (track)
                    tracks.push_back (*track);

                // One unreadable track ends the walk and marks the movie as broken, which drops
                // the tracks gathered before it too.
                return track.has_value();
            });

            return false;   // one movie box is all there is to read
        });

        return broken ? std::vector<Track>() : tracks;
    }

    bool write (const juce::File& movie, const std::vector<Track>& tracks)
    {
        // Opened without creating or truncating, so a missing file fails and an existing one keeps
        // its length.
        const int fd = ::open (movie.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

        if (fd < 0)
            return false;

        bool ok = true;

        // After the first failure ok skips the remaining reads and writes, but headers already
        // patched stay patched.
        for (const auto& track : tracks)
        {
            juce::uint8 flags = 0;
            const juce::uint8 group[2] = { (juce::uint8) ((track.alternateGroup >> 8) & 0xff), (juce::uint8) (track.alternateGroup & 0xff) };

            ok = ok && ::pread (fd, &flags, 1, (off_t) track.headerFlagsAt) == 1;
            // Only the lowest bit changes, which is why the byte is read first: flags of 7 become
            // 6 when the track is disabled.
            flags = (juce::uint8) (track.enabled ? (flags | 1) : (flags & ~1));
            ok = ok && ::pwrite (fd, &flags, 1, (off_t) track.headerFlagsAt) == 1
                    && ::pwrite (fd, group, 2, (off_t) track.alternateGroupAt) == 2;
        }

        // close comes first in the condition so that the descriptor is released even when ok is
        // already false.
        return ::close (fd) == 0 && ok;
    }

    std::map<int, int> groupPositions (const std::vector<Track>& tracks)
    {
        std::map<int, int> positionOfGroup, result;

        for (const auto& track : tracks)
        {
            if (track.alternateGroup == 0)
                continue;

            // emplace leaves a known group's position alone, and the size is taken before the
            // insertion. Tracks 1 to 4 in groups 0, 5, 5 and 2 give 2 to 1, 3 to 1 and 4 to 2.
            const auto position = positionOfGroup.emplace (track.alternateGroup, (int) positionOfGroup.size() + 1).first->second;
            result[track.id] = position;
        }

        return result;
    }
}
