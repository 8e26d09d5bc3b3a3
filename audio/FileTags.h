#pragma once

#include "document/FileSettings.h"
#include "document/MarkerList.h"

#include <juce_core/juce_core.h>

namespace varn
{
    /** The tags and chapters of MP3 (ID3v2 with CHAP frames), Ogg Vorbis, Opus and FLAC files
        (Xiph comments, and a FLAC cue sheet), and the tags of M4A and WMA files, read and
        written through TagLib and libFLAC.

        In a document's metadata a tag is prefix + its name in the names Xiph comments use
        (TITLE, ARTIST, REPLAYGAIN_TRACK_GAIN, ...), so that tags pass between these formats;
        a tag's further values follow as name + "#2", "#3". Any thread; a file is read or
        written whole, so callers run it where disk work belongs.
    */
    struct FileTags
    {
        /** The metadata key prefix of tags. */
        static constexpr const char* prefix = "VorbisComment:";
        /** The tag name of pictures: each a FLAC picture block in base64, as Xiph comments
            keep them, whatever the file kept it in. */
        static constexpr const char* pictureName = "METADATA_BLOCK_PICTURE";
        /** The metadata key of the cue sheet a FLAC file was opened with, as text, so that a
            save as FLAC writes it back. */
        static constexpr const char* cueSheetKey = "FlacCueSheet";
        /** The metadata key of the ID3v2 version ("3" or "4") an MP3 was opened with, which a
            save as MP3 keeps. */
        static constexpr const char* id3VersionKey = "Id3Version";
        /** The prefix of the metadata keys that hold the language of an ID3 comment or lyrics
            value, each after the key of its value ("Id3Language:COMMENT#2" = "eng"). */
        static constexpr const char* id3LanguagePrefix = "Id3Language:";

        /** Whether the file's extension is one whose tags are read and written here. */
        static bool handles (const juce::File& file);
        /** The same for an extension (".mp3"). */
        static bool handles (const juce::String& extension);
        /** Whether files of the kind the extension names keep markers and regions as chapters. */
        static bool holdsChapters (const juce::String& extension);

        /** The file's tags into metadata (replacing any tags there) and its chapters or cue
            sheet tracks as markers and regions (positions at rate). False when the file's tags
            could not be read. */
        static bool read (const juce::File& file, double rate, juce::StringPairArray& metadata, MarkerList& chapters);

        /** The duration an M4A or WMA file's header declares, in seconds; 0 for other kinds
            and for a header that declares none. */
        static double declaredSeconds (const juce::File& file);

        /** Replaces the tags of a finished file of the kind the extension names (".mp3") with
            those of metadata, and its chapters with the markers and regions (positions at rate)
            when withChapters (where the kind holds chapters). The loop goes into a Xiph comment's LOOPSTART and LOOPLENGTH,
            counted at 48 kHz in an Opus file (its stream's rate whatever the document's), else at rate.
            False when the file could not be rewritten. */
        static bool write (const juce::File& file, const juce::String& extension, const juce::StringPairArray& metadata,
                           const MarkerList& markers, double rate, bool withChapters);

        //==============================================================================
        /** Adds one value of a tag to metadata, after any values it already has there. */
        static void addValue (juce::StringPairArray& metadata, const juce::String& name, const juce::String& value);

        /** The tags in metadata as names and values in their order, further values by their
            own name; names of chapters and the loop, and pictures, are left out. */
        static void listTags (const juce::StringPairArray& metadata, juce::StringArray& names, juce::StringArray& values);

        //==============================================================================
        /** Whether a metadata key is the id of a WAV file's INFO item: four capitals or digits,
            as readInfoList keeps them. */
        static bool isInfoItem (const juce::String& key);

        /** Tags as the items of a WAV file's LIST INFO chunk (TITLE as "INAM", ARTIST as
            "IART", ...), where the metadata has no such item yet. */
        static void toInfoItems (juce::StringPairArray& metadata);
        /** INFO items as tags, where the metadata has no such tag yet. */
        static void fromInfoItems (juce::StringPairArray& metadata);

        /** The text chunks of an AIFF file (NAME, AUTH, "(c) ", ANNO) among chunks as the tags
            TITLE, ARTIST, COPYRIGHT and COMMENT, where metadata has no such tag yet; they leave
            chunks, as a save writes them from the tags. */
        static void fromAiffTexts (std::vector<FileSettings::Chunk>& chunks, juce::StringPairArray& metadata);
        /** The tags of metadata that an AIFF file holds as its text chunks, in place of any such
            chunk among chunks. */
        static void toAiffTexts (const juce::StringPairArray& metadata, std::vector<FileSettings::Chunk>& chunks);

        /** The names of the tags and INFO items in metadata that a save into a file of the kind
            the extension names (".wav") does not write: a WAV gets every INFO item and the tags
            toInfoItems makes items of, the tagged kinds every tag and the INFO items
            fromInfoItems makes tags of, an AIFF those of them its text chunks hold. */
        static juce::StringArray lostIn (const juce::StringPairArray& metadata, const juce::String& extension);

        /** Whether a Xiph comment of this name describes markers or the loop. */
        static bool isMarkerComment (const juce::String& name);
    };
}
