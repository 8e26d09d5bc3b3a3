/*
 * Moves tags, pictures, chapters and loops between audio files and the document's metadata, a flat
 * list of string pairs. Reading picks a kind by extension, lets TagLib (and libFLAC for cue
 * sheets) parse the file and stores each tag under a prefixed key, further values with "#2", "#3"
 * after it. Writing turns those keys back into the kind's own tags, using the side keys left by
 * the read: the ID3 version, the comment languages and the cue sheet text. WAV and AIFF texts are
 * mapped to the same keys by separate methods, and lostIn replays those mappings to tell what a
 * save would drop.
 */
#include "audio/FileTags.h"

#include "audio/AudioFileIO.h"
#include "document/TextFromBytes.h"

#include <FLAC/metadata.h>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <cmath>
#include <utility>
#include <tuple>

namespace varn
{
    namespace
    {
        // kindOf gives none for an extension this code has no reader for, and the switches in read
        // and write then return false.
        enum class Kind { none, mp3, vorbis, opus, flac, mp4, asf };

        juce::String prefix()   { return FileTags::prefix; }

        // An Opus stream always runs at 48 kHz, whatever rate the encoder was given, and its
        // LOOPSTART and LOOPLENGTH count samples of that rate; other kinds count the file's own.
        constexpr double opusRate = 48000.0;

        // Rescales the loop alone; markers and regions keep their positions. From 48000 to 44100 a
        // loop of 48000 to 96000 becomes 44100 to 88200. Without a loop, with equal rates or with
        // a rate of zero or less the list comes back as it was, which also keeps a zero rate out
        // of the division.
        MarkerList withLoopAt (MarkerList markers, double from, double to)
        {
            if (markers.loop && from > 0.0 && to > 0.0 && from != to)
            {
                const auto at = [from, to] (juce::int64 position) { return (juce::int64) std::llround ((double) position * to / from); };
                markers.loop->range = { at (markers.loop->range.getStart()), at (markers.loop->range.getEnd()) };
            }

            return markers;
        }

        // The leading dot is optional and case does not matter, so ".MP3" and "mp3" both give
        // Kind::mp3.
        Kind kindOf (const juce::String& extension)
        {
            const auto e = extension.trimCharactersAtStart (".").toLowerCase();
            return e == "mp3" ? Kind::mp3 : e == "ogg" || e == "oga" ? Kind::vorbis : e == "opus" ? Kind::opus
                 : e == "flac" ? Kind::flac : e == "m4a" ? Kind::mp4 : e == "wma" ? Kind::asf : Kind::none;
        }

        // Text crosses between the two libraries as UTF-8 in both directions; toCString (true)
        // asks TagLib for UTF-8, where its default would lose characters beyond Latin-1.
        TagLib::String toTagLib (const juce::String& text)    { return TagLib::String (text.toStdString(), TagLib::String::UTF8); }
        juce::String fromTagLib (const TagLib::String& text)  { return juce::String::fromUTF8 (text.toCString (true)); }

        // A further value's key ends in "#" and its number.
        juce::String nameOfKey (const juce::String& name)
        {
            // "ARTIST#2" gives "ARTIST". A name that starts with its last "#", such as "#2", stays
            // whole, and so does "TAKE#B", whose end is no number. The length test is there for a
            // name that ends in "#": containsOnly accepts an empty string, so "KEY C#" would
            // otherwise be cut.
            const auto hash = name.lastIndexOfChar ('#');
            return hash > 0 && name.substring (hash + 1).containsOnly ("0123456789") && name.length() > hash + 1
                       ? name.substring (0, hash) : name;
        }

        // Real files carry tens of tags; a hostile one may declare millions, and each key added
        // to a StringPairArray walks the keys there.
        constexpr int maxTagValues = 1000, maxChapters = 999;
        // Space to tilde, with no line break or other control character. Text kept to this set has
        // one byte per character and cannot split a line of the cue sheet text.
        constexpr const char* printableAscii = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

        // Adds to what the metadata holds, so the readers call removeTags first. An ARTIST
        // property with two values becomes the prefixed keys ARTIST and ARTIST#2. The count runs
        // over the values of all properties together: the 1,000th value is stored and the 1,001st
        // ends the read of tags, with those stored so far kept.
        void propertiesToMetadata (const TagLib::PropertyMap& properties, juce::StringPairArray& metadata)
        {
            int added = 0;

            for (const auto& [key, values] : properties)
            {
                const auto name = prefix() + fromTagLib (key).toUpperCase();
                int n = 0;

                for (const auto& value : values)
                {
                    if (++added > maxTagValues)
                        return;

                    metadata.set (n == 0 ? name : name + "#" + juce::String (n + 1), fromTagLib (value));
                    ++n;
                }
            }
        }

        // The inverse of propertiesToMetadata. listTags strips the "#" numbers, so ARTIST and
        // ARTIST#2 append to one property with two values, in the order the metadata holds them.
        // It also leaves out pictures and marker comments, so neither reaches a file as a plain
        // tag through here.
        TagLib::PropertyMap metadataToProperties (const juce::StringPairArray& metadata)
        {
            juce::StringArray names, values;
            FileTags::listTags (metadata, names, values);
            TagLib::PropertyMap properties;

            for (int i = 0; i < names.size(); ++i)
                properties[toTagLib (names[i])].append (toTagLib (values[i]));

            return properties;
        }

        void removeTags (juce::StringPairArray& metadata)
        {
            // A copy, since removing a pair changes the array that getAllKeys refers to.
            const auto keys = metadata.getAllKeys();

            for (const auto& key : keys)
                if (key.startsWith (FileTags::prefix))
                    metadata.remove (juce::StringRef (key));
        }

        // What the encoder wrote stays unless the document's tags say otherwise.
        TagLib::PropertyMap mergedProperties (TagLib::PropertyMap properties, const juce::StringPairArray& metadata)
        {
            // replace swaps the whole value list of a key, so a tag that both sides hold does not
            // end up with the values of both.
            for (const auto& [key, values] : metadataToProperties (metadata))
                properties.replace (key, values);

            return properties;
        }

        //==============================================================================
        // Pictures (a cover, an artist's photo) travel between formats as FLAC picture blocks,
        // in base64 under the name Xiph comments give them, each with its type, MIME type and
        // description.
        // Held well inside what a project file may hold, as the document's metadata goes there.
        constexpr int maxPictures = 32;
        // Counts base64 text, which takes 4 bytes for every 3 of the picture block, so this allows
        // about 12 MB of pictures in all.
        constexpr size_t maxPictureText = 16 * 1024 * 1024;

        // Stores the picture as one more value of the picture tag, or leaves the metadata as it is
        // when the picture has no data or a limit is met. Values are numbered from 2, so the key
        // ending in "#32" exists once 32 pictures are held.
        void addPicture (juce::StringPairArray& metadata, const TagLib::FLAC::Picture& picture)
        {
            if (picture.data().isEmpty() || metadata.containsKey (prefix() + FileTags::pictureName + "#" + juce::String (maxPictures)))
                return;

            // Sums the text of the pictures already held, because the limit is on all of them
            // together. With nothing held, a block of 12 MB gives exactly 16 MB of text and still
            // fits. A picture that is too large is skipped by itself, and a smaller one after it
            // may still be added.
            size_t held = 0;

            for (int i = 0; i < metadata.size(); ++i)
                if (metadata.getAllKeys()[i].startsWith (prefix() + FileTags::pictureName))
                    held += metadata.getAllValues()[i].getNumBytesAsUTF8();

            const auto block = picture.render();

            if (held + block.size() * 4 / 3 > maxPictureText)
                return;

            FileTags::addValue (metadata, FileTags::pictureName, juce::Base64::toBase64 (block.data(), block.size()));
        }

        // Brings a picture from ID3, MP4 or ASF into the FLAC form the metadata uses. The type
        // number is cast as it stands, since FLAC picture blocks use the type numbers of ID3v2
        // picture frames.
        void addPicture (juce::StringPairArray& metadata, int type, const TagLib::String& mimeType,
                         const TagLib::String& description, const TagLib::ByteVector& data)
        {
            TagLib::FLAC::Picture picture;
            picture.setType ((TagLib::FLAC::Picture::Type) type);
            picture.setMimeType (mimeType);
            picture.setDescription (description);
            picture.setData (data);
            addPicture (metadata, picture);
        }

        // The pictures of metadata, in their order.
        std::vector<std::unique_ptr<TagLib::FLAC::Picture>> picturesOf (const juce::StringPairArray& metadata)
        {
            std::vector<std::unique_ptr<TagLib::FLAC::Picture>> pictures;
            const auto& keys = metadata.getAllKeys();

            for (int i = 0; i < keys.size(); ++i)
            {
                // nameOfKey makes the numbered keys count too, so the second and later pictures
                // are found as well as the first.
                if (! keys[i].startsWith (prefix()) || nameOfKey (keys[i].fromFirstOccurrenceOf (prefix(), false, false)) != FileTags::pictureName)
                    continue;

                juce::MemoryOutputStream bytes;

                // Text that is no base64, or that decodes to no picture block or to an empty
                // picture, is passed over, and the pictures after it are still returned.
                if (! juce::Base64::convertFromBase64 (bytes, metadata.getAllValues()[i]))
                    continue;

                auto picture = std::make_unique<TagLib::FLAC::Picture>();

                if (picture->parse (TagLib::ByteVector (static_cast<const char*> (bytes.getData()), (unsigned int) bytes.getDataSize()))
                     && ! picture->data().isEmpty())
                    pictures.push_back (std::move (picture));
            }

            return pictures;
        }

        /** The type of a picture in metadata and whether it has a description, from the head of
            its block alone (a save asks on the message thread, and the picture may be 16 MB);
            nothing when the head is no picture block's. */
        std::optional<std::pair<int, bool>> pictureTypeAndDescription (const juce::String& base64)
        {
            // The block starts with the type and the length of the MIME type, 4 bytes each and
            // big-endian; then come the MIME type and the length of the description. With
            // "image/jpeg" (10 bytes) the description's length stands at byte 18, so 22 decoded
            // bytes are enough.
            juce::MemoryOutputStream bytes;
            constexpr int headText = 1368;    // 1,026 bytes: a MIME type of any sane length

            // Base64 decodes in groups of 4 characters, so the cut must fall on a multiple of 4:
            // 1,368 characters are 342 groups of 3 bytes.
            if (! juce::Base64::convertFromBase64 (bytes, base64.substring (0, headText - headText % 4)))
                return {};

            const auto* head = static_cast<const juce::uint8*> (bytes.getData());
            const auto size = bytes.getDataSize();
            auto word = [&] (size_t at) { return (size_t) juce::ByteOrder::bigEndianInt (head + at); };

            // The order of the tests matters, as the sizes are unsigned. Each subtraction is made
            // after a test has shown that it cannot go below zero, and word (8 + word (4)) below
            // reads 4 bytes that the last test has shown to be there.
            if (size < 8 || word (4) > size - 8 || size - 8 - word (4) < 4)
                return {};

            return std::pair<int, bool> { (int) word (0), word (8 + word (4)) > 0 };
        }

        // The pictures stay with the object that listed them; addPicture renders each into text of
        // its own. The FLAC reader uses this for the file's picture blocks too.
        void readXiphPictures (TagLib::List<TagLib::FLAC::Picture*> list, juce::StringPairArray& metadata)
        {
            for (auto* picture : list)
                addPicture (metadata, *picture);
        }

        void writeXiphPictures (TagLib::Ogg::XiphComment& comment, const juce::StringPairArray& metadata)
        {
            // The metadata holds the full set of pictures, so the old ones go first; otherwise
            // each save would add the same pictures again.
            comment.removeAllPictures();

            // release hands the picture over, since the comment deletes the pictures it holds.
            // Keeping the unique_ptr as owner would delete it twice.
            for (auto& picture : picturesOf (metadata))
                comment.addPicture (picture.release());
        }

        void readId3Pictures (TagLib::ID3v2::Tag& tag, juce::StringPairArray& metadata)
        {
            // TagLib can hand back a frame of another class under this id, for instance one it
            // could not parse, so the cast is tested and such a frame is passed over.
            for (auto* frame : tag.frameList ("APIC"))
                if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame))
                    addPicture (metadata, picture->type(), picture->mimeType(), picture->description(), picture->picture());
        }

        void writeId3Pictures (TagLib::ID3v2::Tag& tag, const juce::StringPairArray& metadata)
        {
            // Removed first so that the pictures of the metadata replace those in the tag rather
            // than join them.
            tag.removeFrames ("APIC");

            for (const auto& picture : picturesOf (metadata))
            {
                // Made with plain new because addFrame gives the frame to the tag, which deletes
                // it.
                auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
                frame->setTextEncoding (TagLib::String::UTF8);
                frame->setType ((TagLib::ID3v2::AttachedPictureFrame::Type) picture->type());
                frame->setMimeType (picture->mimeType());
                frame->setDescription (picture->description());
                frame->setPicture (picture->data());
                tag.addFrame (frame);
            }
        }

        //==============================================================================
        // The language of a comment or lyrics frame is no part of its tag, and a frame that
        // TagLib makes anew says "XXX": each value's language is kept beside the tags, under
        // the key of the value it belongs to.
        // The key (without the prefix) of the first value of the tag equal to value that is not
        // taken yet, or empty.
        juce::String keyOfValue (const juce::StringPairArray& metadata, const juce::String& name, const juce::String& value,
                                 juce::StringArray& taken)
        {
            for (int n = 1; n <= maxTagValues; ++n)
            {
                const auto key = n == 1 ? name : name + "#" + juce::String (n);

                // Numbers are tried in order and the first one missing ends the search, so the
                // values of a tag need to be numbered without a gap for the later ones to be
                // found.
                if (! metadata.containsKey (prefix() + key))
                    break;

                // taken tells equal values apart. With COMMENT and COMMENT#2 both "demo", the
                // first call returns COMMENT and the second COMMENT#2, so two frames with the same
                // text keep their own languages.
                if (metadata[prefix() + key] == value && ! taken.contains (key))
                {
                    taken.add (key);
                    return key;
                }
            }

            return {};
        }

        // Finds the metadata key each frame's text was stored under and puts the frame's language
        // beside it. It matches by name and value, so propertiesToMetadata must have run on the
        // same tag before. Frame is the TagLib class that id stands for.
        template <typename Frame>
        void readLanguages (TagLib::ID3v2::Tag& tag, const char* id, juce::StringPairArray& metadata, juce::StringArray& taken)
        {
            for (auto* each : tag.frameList (id))
                if (auto* frame = dynamic_cast<Frame*> (each))
                {
                    const auto properties = frame->asProperties();
                    const auto language = frame->language();

                    // A frame that does not come out as exactly one property with one value cannot
                    // be tied to a single key, and a language that is not three bytes long is no
                    // language code; both are passed over.
                    if (properties.size() != 1 || properties.begin()->second.size() != 1 || language.size() != 3)
                        continue;

                    if (const auto key = keyOfValue (metadata, fromTagLib (properties.begin()->first).toUpperCase(),
                                                     fromTagLib (properties.begin()->second.front()), taken); key.isNotEmpty())
                        metadata.set (FileTags::id3LanguagePrefix + key, textFromBytes (language.data(), 3));
                }
        }

        // Both passes share one taken list, so a value claimed by a comment frame is not claimed
        // again by a lyrics frame.
        void readId3Languages (TagLib::ID3v2::Tag& tag, juce::StringPairArray& metadata)
        {
            juce::StringArray taken;
            readLanguages<TagLib::ID3v2::CommentsFrame> (tag, "COMM", metadata, taken);
            readLanguages<TagLib::ID3v2::UnsynchronizedLyricsFrame> (tag, "USLT", metadata, taken);
        }

        // Comment and lyrics frames share no base class with these setters, hence a template. The
        // tag owns the frame once it is added.
        template <typename Frame>
        void addFrameWithLanguage (TagLib::ID3v2::Tag& tag, const TagLib::String& description, const TagLib::String& text,
                                   const TagLib::ByteVector& language)
        {
            auto* frame = new Frame (TagLib::String::UTF8);
            frame->setDescription (description);
            frame->setText (text);
            frame->setLanguage (language);
            tag.addFrame (frame);
        }

        /** Sets the tag's properties. TagLib makes one text frame of several comments, names a
            lyrics frame "LYRICS" and says "XXX" for the language of each: here every comment and
            lyrics value gets a frame of its own, with its description and the language it was
            read with (a value the user changed keeps its tag's). */
        void setId3Properties (TagLib::ID3v2::Tag& tag, TagLib::PropertyMap properties, const juce::StringPairArray& metadata)
        {
            // Comments and lyrics are set apart here, with or without a description after the
            // colon ("COMMENT:NOTE"), and the other properties go through TagLib's own
            // setProperties.
            TagLib::PropertyMap framed;

            for (const auto& [key, values] : properties)
                if (const auto name = fromTagLib (key).toUpperCase(); name == "COMMENT" || name.startsWith ("COMMENT:")
                                                                        || name == "LYRICS" || name.startsWith ("LYRICS:"))
                    framed.insert (key, values);

            // Erased in a second loop over the copy, as erasing from properties while looping over
            // it would invalidate the iterator.
            for (const auto& [key, values] : framed)
                properties.erase (key);

            tag.setProperties (properties);

            // Any comment or lyrics frame still in the tag goes before the new ones are added. The
            // values to keep are already in framed, so a frame left here would appear beside its
            // own replacement.
            for (const char* id : { "COMM", "USLT" })
                tag.removeFrames (id);

            juce::StringArray taken;

            for (const auto& [key, values] : framed)
            {
                const auto name = fromTagLib (key).toUpperCase();
                // "COMMENT:NOTE" gives the description "NOTE", and a plain "COMMENT" gives an
                // empty one.
                const auto description = toTagLib (name.fromFirstOccurrenceOf (":", false, false));

                for (const auto& value : values)
                {
                    // The language is looked for in three steps: under the value's own key, then
                    // under the tag's first value, then "XXX". If COMMENT was read with "eng" and
                    // COMMENT#2 was added later with no language, the second frame also gets
                    // "eng". A value that the metadata does not hold, such as one from the
                    // encoder, has no key and starts at the second step.
                    auto languageKey = keyOfValue (metadata, name, fromTagLib (value), taken);

                    if (! metadata.containsKey (FileTags::id3LanguagePrefix + languageKey))
                        languageKey = name;

                    auto language = metadata[FileTags::id3LanguagePrefix + languageKey];

                    // Exactly three bytes are copied below, so text of another length, including
                    // an empty one, must be replaced before that.
                    if (language.getNumBytesAsUTF8() != 3)
                        language = "XXX";

                    const TagLib::ByteVector code (language.toRawUTF8(), 3);

                    // framed holds nothing but comment and lyrics names, so what is not a comment
                    // here is lyrics.
                    if (name.startsWith ("COMMENT"))
                        addFrameWithLanguage<TagLib::ID3v2::CommentsFrame> (tag, description, value, code);
                    else
                        addFrameWithLanguage<TagLib::ID3v2::UnsynchronizedLyricsFrame> (tag, description, value, code);
                }
            }
        }

        /** Frames that ID3v2.3 lacks, which TagLib drops when it writes a tag at that version:
            each becomes a user text frame of its property's name (as taggers write them at 2.3),
            which reads back as the same tag. */
        void keepFramesVersionThreeLacks (TagLib::ID3v2::Tag& tag)
        {
            const std::pair<const char*, const char*> frames[] = {
                { "TMOO", "MOOD" }, { "TDRL", "RELEASEDATE" }, { "TDTG", "TAGGINGDATE" }, { "TPRO", "PRODUCEDNOTICE" },
            };
            for (const auto& [id, name] : frames)
            {
                // The frames of the list are still read while the new ones are added, and
                // removeFrames deletes them, so the removal comes after the loop. fieldList
                // carries every value of a frame over, not just the first.
                const auto list = tag.frameList (id);
                for (auto* frame : list)
                    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*> (frame))
                    {
                        auto* user = new TagLib::ID3v2::UserTextIdentificationFrame (TagLib::String::UTF8);
                        user->setDescription (name);
                        user->setText (text->fieldList());
                        tag.addFrame (user);
                    }
                tag.removeFrames (id);
            }
        }

        // Run at the start of an MP3 read, so that languages and a version from an earlier read
        // cannot be taken for those of this file. A file without an ID3v2 tag then has no version
        // key, and write uses version 4 for it.
        void removeId3Keys (juce::StringPairArray& metadata)
        {
            const auto keys = metadata.getAllKeys();

            for (const auto& key : keys)
                if (key.startsWith (FileTags::id3LanguagePrefix) || key == FileTags::id3VersionKey)
                    metadata.remove (juce::StringRef (key));
        }

        //==============================================================================
        // M4A and WMA: the tags TagLib names, and the others as free-form items (the iTunes
        // kind in M4A, attributes of their own name in WMA), as other taggers write them.
        constexpr const char* freeFormPrefix = "----:com.apple.iTunes:";

        // The limit here is on the size of the whole metadata, not on the values of this name.
        // addValue numbers each value after those the name already has.
        void addFreeForm (juce::StringPairArray& metadata, const juce::String& name, const TagLib::StringList& values)
        {
            for (const auto& value : values)
                if (metadata.size() < maxTagValues)
                    FileTags::addValue (metadata, name, fromTagLib (value));
        }

        // Named tags come first, then the free-form items among the keys TagLib has no property
        // for, then covers. An item "----:com.apple.iTunes:foo" becomes the tag FOO. Chapters are
        // not read from this kind.
        bool readMp4 (TagLib::MP4::File& file, juce::StringPairArray& metadata)
        {
            removeTags (metadata);
            const auto properties = file.properties();
            propertiesToMetadata (properties, metadata);

            if (auto* tag = file.tag())
            {
                for (const auto& key : properties.unsupportedData())
                    if (key.startsWith (freeFormPrefix) && tag->contains (key))
                        addFreeForm (metadata, fromTagLib (key.substr (TagLib::String (freeFormPrefix).size())).toUpperCase(),
                                     tag->item (key).toStringList());

                if (tag->contains ("covr"))
                    for (const auto& cover : tag->item ("covr").toCoverArtList())
                    {
                        // A cover states its image kind and nothing else, so it is stored as a
                        // front cover with no description, and with an empty MIME type when the
                        // kind is none of the four.
                        const auto format = cover.format();
                        const char* type = format == TagLib::MP4::CoverArt::PNG ? "image/png" : format == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                         : format == TagLib::MP4::CoverArt::GIF ? "image/gif" : format == TagLib::MP4::CoverArt::BMP ? "image/bmp" : "";
                        addPicture (metadata, TagLib::FLAC::Picture::FrontCover, type, {}, cover.data());
                    }
            }

            return true;
        }

        // Works in the order of readMp4: named tags, then attributes under their own names, then
        // pictures. The "WM/" filter also keeps "WM/Picture" out of the text attributes; it is
        // read by itself below.
        bool readAsf (TagLib::ASF::File& file, juce::StringPairArray& metadata)
        {
            removeTags (metadata);
            const auto properties = file.properties();
            propertiesToMetadata (properties, metadata);

            // The format's own "WM/" attributes that TagLib has no name for are not tags, and
            // attributes named as the fields of the content description repeat those fields.
            static const juce::StringArray described { "TITLE", "AUTHOR", "DESCRIPTION", "COPYRIGHT", "RATING" };

            if (auto* tag = file.tag())
                for (const auto& key : properties.unsupportedData())
                    if (! key.startsWith ("WM/") && ! described.contains (fromTagLib (key).toUpperCase()) && tag->contains (key))
                    {
                        TagLib::StringList values;

                        // Text attributes alone become tag values. When an attribute has no text
                        // value the list stays empty and addFreeForm adds nothing.
                        for (const auto& attribute : tag->attribute (key))
                            if (attribute.type() == TagLib::ASF::Attribute::UnicodeType)
                                values.append (attribute.toString());

                        addFreeForm (metadata, fromTagLib (key).toUpperCase(), values);
                    }

            if (auto* tag = file.tag(); tag != nullptr && tag->contains ("WM/Picture"))
                for (const auto& attribute : tag->attribute ("WM/Picture"))
                    if (const auto picture = attribute.toPicture(); picture.isValid())
                        addPicture (metadata, picture.type(), picture.mimeType(), picture.description(), picture.picture());

            return true;
        }

        bool writeMp4 (TagLib::MP4::File& file, const juce::StringPairArray& metadata)
        {
            auto* tag = file.tag();

            if (tag == nullptr)
                return false;

            // setProperties returns what it could not place under an item of its own. Each of
            // these goes in as a free-form item with all its values, under the prefix that readMp4
            // strips again.
            for (const auto& [name, values] : tag->setProperties (mergedProperties (tag->properties(), metadata)))
                tag->setItem (TagLib::String (freeFormPrefix) + name, TagLib::MP4::Item (values));

            // A cover holds its image and the image's kind only.
            TagLib::MP4::CoverArtList covers;

            for (const auto& picture : picturesOf (metadata))
            {
                const auto type = picture->mimeType();
                // A picture whose MIME type is not PNG, GIF or BMP is marked as JPEG, also when
                // the type is empty.
                const auto format = type == "image/png" ? TagLib::MP4::CoverArt::PNG : type == "image/gif" ? TagLib::MP4::CoverArt::GIF
                                  : type == "image/bmp" ? TagLib::MP4::CoverArt::BMP : TagLib::MP4::CoverArt::JPEG;
                covers.append (TagLib::MP4::CoverArt (format, picture->data()));
            }

            // With no picture in the metadata the item is removed, so a cover deleted from the
            // document also leaves the file.
            if (covers.isEmpty())
                tag->removeItem ("covr");
            else
                tag->setItem ("covr", TagLib::MP4::Item (covers));

            return file.save();
        }

        bool writeAsf (TagLib::ASF::File& file, const juce::StringPairArray& metadata)
        {
            auto* tag = file.tag();

            if (tag == nullptr)
                return false;

            // What setProperties could not place becomes an attribute of its own name, with one
            // entry per value, so that readAsf finds the values one by one again.
            for (const auto& [name, values] : tag->setProperties (mergedProperties (tag->properties(), metadata)))
            {
                TagLib::ASF::AttributeList attributes;

                for (const auto& value : values)
                    attributes.append (TagLib::ASF::Attribute (value));

                tag->setAttribute (name, attributes);
            }

            TagLib::ASF::AttributeList pictures;

            for (const auto& picture : picturesOf (metadata))
            {
                // Unlike an MP4 cover, this picture keeps its type and description.
                TagLib::ASF::Picture asf;
                asf.setType ((TagLib::ASF::Picture::Type) picture->type());
                asf.setMimeType (picture->mimeType());
                asf.setDescription (picture->description());
                asf.setPicture (picture->data());
                pictures.append (TagLib::ASF::Attribute (asf));
            }

            // Setting the attribute replaces the old pictures as a whole; with none to write it is
            // removed instead.
            if (pictures.isEmpty())
                tag->removeItem ("WM/Picture");
            else
                tag->setAttribute ("WM/Picture", pictures);

            return file.save();
        }

        //==============================================================================
        // ID3v2 chapters: one that ends after it starts is a region, else a marker; named by its
        // title, else its element id.
        MarkerList chaptersOf (TagLib::ID3v2::Tag& tag, double rate)
        {
            MarkerList list;
            // Chapter times are in milliseconds: 1,500 ms at 44,100 Hz is sample 66,150.
            const auto samples = [rate] (juce::uint32 ms) { return (juce::int64) std::llround ((double) ms * rate / 1000.0); };

            for (auto* frame : tag.frameList ("CHAP"))
            {
                // The limit is on markers and regions together, as one kind of frame gives both.
                if ((int) (list.markers.size() + list.regions.size()) >= maxChapters)
                    break;

                auto* chapter = dynamic_cast<TagLib::ID3v2::ChapterFrame*> (frame);

                // TagLib leaves a frame too short for its times with no element id.
                if (chapter == nullptr || chapter->elementID().isEmpty())
                    continue;

                // The element id is raw bytes with no stated encoding, so it goes through
                // textFromBytes; a title frame knows its own encoding and replaces the id as the
                // name.
                auto name = textFromBytes (chapter->elementID().data(), (int) chapter->elementID().size());
                const auto& titles = chapter->embeddedFrameList ("TIT2");

                if (! titles.isEmpty())
                    name = fromTagLib (titles.front()->toString());

                const auto start = chapter->startTime(), end = chapter->endTime();

                // An end of 0xffffffff is taken as no end at all. Together with an end at or
                // before the start it makes a marker, which is what writeChapters relies on when
                // it writes a marker with equal times.
                if (end != 0xffffffffu && end > start)
                    list.addRegion ({ samples (start), samples (end) }, name);
                else
                    list.addMarker (samples (start), name, true);
            }

            return list;
        }

        // Replaces all chapters of the tag. The old frames are removed before the test for an
        // empty list, so saving a document without markers also clears the chapters the file had.
        void writeChapters (TagLib::ID3v2::Tag& tag, const MarkerList& markers, double rate)
        {
            for (const char* id : { "CHAP", "CTOC" })
            {
                const auto frames = tag.frameList (id);   // a copy: removing changes the tag's list

                for (auto* frame : frames)
                    tag.removeFrame (frame, true);
            }

            std::vector<std::tuple<juce::int64, juce::int64, juce::String>> chapters;   // start, end, name

            // A marker gets its position as both start and end, so chaptersOf reads it back as a
            // marker and not as a region.
            for (const auto& marker : markers.markers)
                chapters.emplace_back (marker.position, marker.position, marker.name);

            for (const auto& region : markers.regions)
                chapters.emplace_back (region.range.getStart(), region.range.getEnd(), region.name);

            if (chapters.empty() || rate <= 0.0)
                return;

            // Markers and regions were added in two runs, so they must be put in time order here.
            // The sort is stable: a marker and a region that start together stay in that order.
            std::stable_sort (chapters.begin(), chapters.end(), [] (const auto& a, const auto& b) { return std::get<0> (a) < std::get<0> (b); });

            // The upper limit stops one short of 0xffffffff, the value chaptersOf takes as no end,
            // and negative positions become 0. At 44,100 Hz sample 66,150 gives 1,500 ms.
            const auto ms = [rate] (juce::int64 position) { return (unsigned int) juce::jlimit ((juce::int64) 0, (juce::int64) 0xfffffffe,
                                                                                              (juce::int64) std::llround ((double) position * 1000.0 / rate)); };
            TagLib::ByteVectorList children;

            for (size_t i = 0; i < chapters.size(); ++i)
            {
                const auto& [start, end, name] = chapters[i];
                // The ids are "ch0", "ch1" and so on in time order. The table of contents below
                // lists the same ids, so each must be unique in the tag.
                const TagLib::ByteVector id (("ch" + std::to_string (i)).c_str());
                auto* title = new TagLib::ID3v2::TextIdentificationFrame ("TIT2", TagLib::String::UTF8);
                title->setText (toTagLib (name));
                TagLib::ID3v2::FrameList embedded;
                // Ownership passes along: the chapter frame takes the title, and the tag takes the
                // chapter frame.
                embedded.append (title);
                tag.addFrame (new TagLib::ID3v2::ChapterFrame (id, ms (start), ms (end), 0xffffffffu, 0xffffffffu, embedded));
                children.append (id);
            }

            auto* toc = new TagLib::ID3v2::TableOfContentsFrame ("toc", children);
            toc->setIsTopLevel (true);
            toc->setIsOrdered (true);
            tag.addFrame (toc);
        }

        //==============================================================================
        // A FLAC cue sheet's tracks as markers at their first index, named by number; the
        // lead-out is left out.
        MarkerList markersOfSheet (const FLAC__StreamMetadata_CueSheet& sheet)
        {
            MarkerList list;

            for (FLAC__uint32 i = 0; i < sheet.num_tracks && (int) list.markers.size() < maxChapters; ++i)
            {
                const auto& track = sheet.tracks[i];

                // Numbers 170 and 255 mark a lead-out, the same two that sheetOfMarkers writes:
                // 170 on a CD sheet and 255 on any other.
                if (track.number == 170 || track.number == 255)
                    continue;

                // Index offsets count from the start of their track. A track at 588,000 with index
                // 0 at 0 and index 1 at 88,200 gives a marker at 676,200; a track without an index
                // 1 gives one at its own offset.
                auto position = (juce::int64) track.offset;

                for (FLAC__byte k = 0; k < track.num_indices; ++k)
                    if (track.indices[k].number == 1)
                        position += (juce::int64) track.indices[k].offset;

                list.addMarker (position, juce::String::formatted ("Track %02d", (int) track.number), true);
            }

            return list;
        }

        /** A cue sheet as one line of its own fields and one per track, so that a save as FLAC
            can write back what markers cannot carry (pregaps, ISRCs, the catalogue number). */
        juce::String sheetToText (const FLAC__StreamMetadata_CueSheet& sheet)
        {
            juce::StringArray lines;
            // The catalogue number comes last on its line because it may hold spaces:
            // sheetFromText takes everything after the second space as that number.
            lines.add (juce::String ((int) sheet.is_cd) + " " + juce::String ((juce::int64) sheet.lead_in) + " "
                       + juce::String (juce::CharPointer_UTF8 (sheet.media_catalog_number)).retainCharacters (printableAscii));

            for (FLAC__uint32 i = 0; i < sheet.num_tracks; ++i)
            {
                const auto& track = sheet.tracks[i];
                // sheetFromText reads these fields by position, so both must change together. A
                // track numbered 2 at 588,000 with indices 0 and 1 starts "2 588000 0 0 2 0 0 1
                // 88200", followed by its ISRC.
                auto line = juce::String ((int) track.number) + " " + juce::String ((juce::int64) track.offset) + " "
                          + juce::String ((int) track.type) + " " + juce::String ((int) track.pre_emphasis) + " "
                          + juce::String ((int) track.num_indices);

                for (FLAC__byte k = 0; k < track.num_indices; ++k)
                    line << " " << (int) track.indices[k].number << " " << (juce::int64) track.indices[k].offset;

                lines.add (line + " " + juce::String (juce::CharPointer_UTF8 (track.isrc)).retainCharacters (printableAscii));
            }

            return lines.joinIntoString ("\n");
        }

        using SheetBlock = std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)>;

        // The deleter is libFLAC's own, as the block comes from its allocator. The result is null
        // when the allocation fails, which callers test for.
        SheetBlock newSheet()
        {
            return SheetBlock (FLAC__metadata_object_new (FLAC__METADATA_TYPE_CUESHEET), &FLAC__metadata_object_delete);
        }

        void copyAscii (char* target, size_t capacity, const juce::String& text)
        {
            // One byte of the capacity is kept for the closing NUL, so a field of 13 bytes takes
            // 12 characters; longer text is cut. After the filter each character is one byte,
            // which is why length can serve as the byte count.
            const auto ascii = text.retainCharacters (printableAscii).substring (0, (int) capacity - 1);
            std::memset (target, 0, capacity);
            std::memcpy (target, ascii.toRawUTF8(), (size_t) ascii.length());
        }

        /** The cue sheet sheetToText wrote, or nothing when the text is no such sheet (it may
            have come from a project file). */
        SheetBlock sheetFromText (const juce::String& text)
        {
            auto block = newSheet();
            const auto lines = juce::StringArray::fromLines (text);

            // At most the head line and 255 tracks. An empty text, as when the metadata has no
            // sheet, also ends here with nothing.
            if (block == nullptr || lines.isEmpty() || lines.size() > 256)
                return SheetBlock (nullptr, &FLAC__metadata_object_delete);

            auto& sheet = block->data.cue_sheet;
            const auto head = juce::StringArray::fromTokens (lines[0], " ", "");
            sheet.is_cd = head[0] == "1";
            // Offsets are unsigned in libFLAC, so a negative number in the text is raised to 0
            // before the cast; it would otherwise become a huge position.
            sheet.lead_in = (FLAC__uint64) juce::jmax ((juce::int64) 0, head[1].getLargeIntValue());
            copyAscii (sheet.media_catalog_number, sizeof (sheet.media_catalog_number), lines[0].fromFirstOccurrenceOf (" ", false, false)
                                                                                                   .fromFirstOccurrenceOf (" ", false, false));

            for (int i = 1; i < lines.size(); ++i)
            {
                const auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
                // Read before the field count is tested, which works because a StringArray gives
                // an empty string for an index out of range, and that counts as 0.
                const auto indices = fields[4].getIntValue();

                // A line needs 5 fields and 2 for each index: with 2 indices that is 9, and a
                // tenth is the ISRC. The test bounds the index count before it is multiplied, and
                // one bad line rejects the whole sheet rather than giving one with tracks left
                // out.
                if (fields.size() < 5 || indices < 0 || indices > 100 || fields.size() < 5 + 2 * indices
                     || ! FLAC__metadata_object_cuesheet_insert_blank_track (block.get(), sheet.num_tracks))
                    return SheetBlock (nullptr, &FLAC__metadata_object_delete);

                // The reference is taken after the insert, because libFLAC may move the track
                // array when it grows.
                const auto t = sheet.num_tracks - 1;
                auto& track = sheet.tracks[t];
                track.number = (FLAC__byte) juce::jlimit (0, 255, fields[0].getIntValue());
                track.offset = (FLAC__uint64) juce::jmax ((juce::int64) 0, fields[1].getLargeIntValue());
                track.type = fields[2] == "1" ? 1u : 0u;
                track.pre_emphasis = fields[3] == "1" ? 1u : 0u;

                if (fields.size() > 5 + 2 * indices)
                    copyAscii (track.isrc, sizeof (track.isrc), fields[5 + 2 * indices]);

                for (int k = 0; k < indices; ++k)
                {
                    // The pair for index k stands at fields 5 + 2k and 6 + 2k, so index 1 is read
                    // from fields 7 and 8.
                    FLAC__StreamMetadata_CueSheet_Index index {};
                    index.number = (FLAC__byte) juce::jlimit (0, 255, fields[5 + 2 * k].getIntValue());
                    index.offset = (FLAC__uint64) juce::jmax ((juce::int64) 0, fields[6 + 2 * k].getLargeIntValue());

                    if (! FLAC__metadata_object_cuesheet_track_insert_index (block.get(), t, (unsigned) k, index))
                        return SheetBlock (nullptr, &FLAC__metadata_object_delete);
                }
            }

            return block;
        }

        /** A cue sheet of the markers, one track each from 1 and a lead-out at frames, keeping
            the source sheet's catalogue number; a CD sheet while its rules still hold (a CD's
            frame of 588 samples is 1/75 s at 44.1 kHz only). */
        SheetBlock sheetOfMarkers (const MarkerList& markers, juce::int64 frames, unsigned sampleRate,
                                   const FLAC__StreamMetadata_CueSheet& source)
        {
            auto block = newSheet();

            // Track numbers run from 1 to 99 here; with more markers no sheet is made and the
            // caller falls back to chapter comments.
            if (block == nullptr || markers.markers.size() > 99)
                return SheetBlock (nullptr, &FLAC__metadata_object_delete);

            auto& sheet = block->data.cue_sheet;
            std::memcpy (sheet.media_catalog_number, source.media_catalog_number, sizeof (sheet.media_catalog_number));
            constexpr juce::int64 cdFrame = 588;
            // The sheet stays a CD sheet when the source was one, the rate is 44,100 and the
            // length and every marker lie on a multiple of 588. A single marker at 1,000 (412 past
            // a frame) makes it an ordinary sheet, with lead-in 0 and lead-out number 255.
            bool cd = source.is_cd && sampleRate == 44100 && frames % cdFrame == 0;

            for (const auto& marker : markers.markers)
                cd = cd && marker.position % cdFrame == 0;

            sheet.is_cd = cd;
            sheet.lead_in = cd ? source.lead_in : 0;
            unsigned number = 1;

            for (const auto& marker : markers.markers)
            {
                // Each track needs one index, since its index 1 is the place markersOfSheet reads
                // back. The blank index has offset 0, so the marker lies at the track's own
                // offset.
                if (! FLAC__metadata_object_cuesheet_insert_blank_track (block.get(), sheet.num_tracks)
                     || ! FLAC__metadata_object_cuesheet_track_insert_blank_index (block.get(), sheet.num_tracks - 1, 0))
                    return SheetBlock (nullptr, &FLAC__metadata_object_delete);

                auto& track = sheet.tracks[sheet.num_tracks - 1];
                track.number = (FLAC__byte) number++;
                track.offset = (FLAC__uint64) juce::jmax ((juce::int64) 0, marker.position);
                track.indices[0].number = 1;
            }

            // The lead-out is a track without indices at the end of the audio. writeCueSheet
            // compares its offset with the file's length to see whether a sheet still fits.
            if (! FLAC__metadata_object_cuesheet_insert_blank_track (block.get(), sheet.num_tracks))
                return SheetBlock (nullptr, &FLAC__metadata_object_delete);

            auto& leadOut = sheet.tracks[sheet.num_tracks - 1];
            leadOut.number = cd ? 170 : 255;
            leadOut.offset = (FLAC__uint64) frames;
            return block;
        }

        /** Whether markers are, by position and name, those the sheet gives. */
        bool sameMarkers (const MarkerList& markers, const FLAC__StreamMetadata_CueSheet& sheet)
        {
            // Goes through markersOfSheet so that the comparison uses the very positions and names
            // a read would give, with the lead-out already left out.
            const auto expected = markersOfSheet (sheet);

            if (expected.markers.size() != markers.markers.size())
                return false;

            for (size_t i = 0; i < expected.markers.size(); ++i)
                if (expected.markers[i].position != markers.markers[i].position || expected.markers[i].name != markers.markers[i].name)
                    return false;

            return true;
        }

        /** Whether the markers' names are those a cue sheet written of them gives back: the
            sheet's own, or "Track 01" on in order. */
        bool sheetKeepsNames (const juce::String& sheetText, const MarkerList& markers)
        {
            // An unchanged set of markers keeps the sheet's own numbering, which need not start at
            // 1, so this is tried before the plain count from "Track 01".
            if (const auto source = sheetFromText (sheetText); source != nullptr && sameMarkers (markers, source->data.cue_sheet))
                return true;

            // A new sheet numbers its tracks from 1, so the marker at index 0 must be called
            // "Track 01", the next "Track 02". One marker named "Intro" is enough to return false,
            // and write then adds chapter comments.
            for (size_t i = 0; i < markers.markers.size(); ++i)
                if (markers.markers[i].name != juce::String::formatted ("Track %02d", (int) i + 1))
                    return false;

            return true;
        }

        /** Replaces the file's cue sheet: the one it was opened with while the markers and the
            length are unchanged, else one made from the markers. False when none could be
            written (the markers then go into chapter comments). */
        bool writeCueSheet (const juce::File& file, const juce::String& sourceText, const MarkerList& markers)
        {
            const auto path = file.getFullPathName().toRawUTF8();
            const auto source = sheetFromText (sourceText);
            FLAC__StreamMetadata info {};

            // The length and rate come from the file itself, as it now stands on disk, so the
            // audio must be written before this is called.
            if (source == nullptr || ! FLAC__metadata_get_streaminfo (path, &info))
                return false;

            const auto frames = (juce::int64) info.data.stream_info.total_samples;
            const auto& sheet = source->data.cue_sheet;
            // The markers alone do not decide: if the audio became longer or shorter, the old
            // lead-out no longer lies at its end and a new sheet is made.
            const bool unchanged = sameMarkers (markers, sheet) && sheet.num_tracks > 0
                                    && (juce::int64) sheet.tracks[sheet.num_tracks - 1].offset == frames;
            // The text is parsed a second time because this block is given to the chain further
            // down, while source goes on owning the first one, which sheet refers to.
            auto block = unchanged ? sheetFromText (sourceText) : sheetOfMarkers (markers, frames, info.data.stream_info.sample_rate, sheet);

            // libFLAC's own rules for a sheet, with the stricter CD rules when it is marked as
            // one. A sheet that breaks them is not written, and the file has not been touched at
            // this point.
            if (block == nullptr || ! FLAC__metadata_object_cuesheet_is_legal (block.get(), block->data.cue_sheet.is_cd, nullptr))
                return false;

            std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(),
                                                                                                 &FLAC__metadata_chain_delete);
            // Declared after the chain, so it is destroyed before the chain it points into.
            std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> it (FLAC__metadata_iterator_new(),
                                                                                                    &FLAC__metadata_iterator_delete);

            if (chain == nullptr || it == nullptr || ! FLAC__metadata_chain_read (chain.get(), path))
                return false;

            FLAC__metadata_iterator_init (it.get(), chain.get());

            // Goes through all blocks and deletes each cue sheet. After a deletion libFLAC leaves
            // the iterator on the block before, so the step to the next one skips nothing. The
            // first block is the stream info, so there is always one before.
            for (bool more = true; more; more = FLAC__metadata_iterator_next (it.get()))
                if (FLAC__metadata_iterator_get_block_type (it.get()) == FLAC__METADATA_TYPE_CUESHEET)
                    FLAC__metadata_iterator_delete_block (it.get(), false);

            // The iterator now stands on the last block, so the sheet goes to the end. If the
            // insert fails, the unique_ptr still owns the block and deletes it.
            if (! FLAC__metadata_iterator_insert_block_after (it.get(), block.get()))
                return false;

            block.release();   // the chain owns it now
            // With padding in use libFLAC can fit the changed blocks into the space the file has
            // spare, and it may then leave the audio where it is.
            return FLAC__metadata_chain_write (chain.get(), true, false);
        }

        /** The cue sheet of a FLAC file as text for its metadata, or empty. */
        juce::String cueSheetText (const juce::File& file)
        {
            // On success libFLAC allocates the block and the caller must delete it, so the text is
            // built first and the block deleted before returning.
            FLAC__StreamMetadata* block = nullptr;

            if (! FLAC__metadata_get_cuesheet (file.getFullPathName().toRawUTF8(), &block) || block == nullptr)
                return {};

            const auto text = block->data.cue_sheet.num_tracks <= 256 ? sheetToText (block->data.cue_sheet) : juce::String();
            FLAC__metadata_object_delete (block);
            return text;
        }

        MarkerList cueSheetOf (const juce::File& file)
        {
            FLAC__StreamMetadata* block = nullptr;

            if (! FLAC__metadata_get_cuesheet (file.getFullPathName().toRawUTF8(), &block) || block == nullptr)
                return {};

            // The list holds copies of the positions and names, so the block can go once it is
            // made. A file without a sheet gives an empty list.
            auto list = markersOfSheet (block->data.cue_sheet);
            FLAC__metadata_object_delete (block);
            return list;
        }

        // Replaces every field of the comment and saves the file, so pictures must already be in
        // place when it is called. They are held apart from the fields, and removing the fields
        // leaves them alone.
        bool writeXiph (TagLib::File& file, TagLib::Ogg::XiphComment* comment, const juce::StringPairArray& metadata,
                        const MarkerList& markers, double rate, bool withChapters)
        {
            if (comment == nullptr)
                return false;

            auto properties = metadataToProperties (metadata);

            if (withChapters)
            {
                // The chapters and the loop come from the markers, not from the CHAPTER and LOOP
                // fields that the metadata may still hold from a read. metadataToProperties leaves
                // those out, so the fields are not written twice. Without withChapters the file
                // ends up with none.
                const auto chapters = AudioFileIO::markersToVorbisComments (markers, rate);

                for (int i = 0; i < chapters.size(); ++i)
                    properties[toTagLib (chapters.getAllKeys()[i])].append (toTagLib (chapters.getAllValues()[i]));
            }

            // Every field goes that is not in the new list, the encoder's own included.
            const auto old = comment->fieldListMap();

            // Loops over a copy, because removeFields changes the map that fieldListMap refers to.
            for (const auto& [name, values] : old)
                comment->removeFields (name);

            comment->setProperties (properties);
            return file.save();
        }
    }

    //==============================================================================
    bool FileTags::handles (const juce::File& file)
    {
        return handles (file.getFileExtension());
    }

    bool FileTags::handles (const juce::String& extension)
    {
        return kindOf (extension) != Kind::none;
    }

    // True for the kinds whose branch in write makes use of the markers; the M4A and WMA branches
    // take no markers.
    bool FileTags::holdsChapters (const juce::String& extension)
    {
        const auto kind = kindOf (extension);
        return kind == Kind::mp3 || kind == Kind::vorbis || kind == Kind::opus || kind == Kind::flac;
    }

    // Replaces the tags in metadata with those of the file and fills chapters, whose times are
    // turned into samples at rate. On false the metadata is as it was, since each branch opens the
    // file before it removes anything, but chapters has been emptied.
    bool FileTags::read (const juce::File& file, double rate, juce::StringPairArray& metadata, MarkerList& chapters)
    {
        const auto path = file.getFullPathName().toRawUTF8();
        chapters = {};

        juce::StringPairArray xiph;
        // Shared by Vorbis, Opus and FLAC. Chapters and loop are ordinary comment fields, so they
        // first land in the metadata with the tags; the copy without the prefix is what the marker
        // parser reads. They stay in the metadata too, where listTags passes over them.
        auto fromXiph = [&] (TagLib::Ogg::XiphComment* comment)
        {
            if (comment == nullptr)
                return false;

            removeTags (metadata);
            propertiesToMetadata (comment->properties(), metadata);
            readXiphPictures (comment->pictureList(), metadata);

            for (const auto& key : metadata.getAllKeys())
                if (key.startsWith (prefix))
                    xiph.set (key.fromFirstOccurrenceOf (prefix, false, false), metadata[key]);

            chapters = AudioFileIO::markersFromVorbisComments (xiph, rate);
            return true;
        };

        switch (kindOf (file.getFileExtension()))
        {
            case Kind::mp3:
            {
                // The false tells TagLib not to work out the audio properties, which the tags do
                // not need.
                TagLib::MPEG::File mp3 (path, false);

                if (! mp3.isOpen())
                    return false;

                removeTags (metadata);
                removeId3Keys (metadata);

                // An ID3v2 tag is read in full. Without one, the tags come from whatever other tag
                // TagLib finds in the file, and there are no languages, version or chapters to
                // read.
                if (auto* tag = mp3.hasID3v2Tag() ? mp3.ID3v2Tag() : nullptr)
                {
                    propertiesToMetadata (tag->properties(), metadata);
                    readId3Pictures (*tag, metadata);
                    // Must follow propertiesToMetadata, as it looks up the values stored there.
                    readId3Languages (*tag, metadata);
                    // write looks at this key to save the tag in the version it had.
                    metadata.set (id3VersionKey, juce::String ((int) tag->header()->majorVersion()));
                    chapters = chaptersOf (*tag, rate);
                }
                else
                {
                    propertiesToMetadata (mp3.properties(), metadata);
                }

                return true;
            }
            case Kind::vorbis:
            {
                TagLib::Ogg::Vorbis::File ogg (path, false);
                return ogg.isOpen() && fromXiph (ogg.tag());
            }
            case Kind::opus:
            {
                TagLib::Ogg::Opus::File opus (path, false);

                if (! opus.isOpen() || ! fromXiph (opus.tag()))
                    return false;

                // The parser took the loop's numbers as they stand, but they count samples at 48
                // kHz. At 44,100 Hz a loop from 48,000 becomes one from 44,100.
                chapters = withLoopAt (std::move (chapters), opusRate, rate);
                return true;
            }
            case Kind::flac:
            {
                // The inner scope closes TagLib's file before libFLAC opens the same path for the
                // cue sheet.
                bool read = false;
                {
                    TagLib::FLAC::File flac (path, false);
                    // The true makes TagLib create an empty comment when the file has none, so a
                    // FLAC file without tags still reads as a success.
                    read = flac.isOpen() && fromXiph (flac.xiphComment (true));

                    if (read)
                        readXiphPictures (flac.pictureList(), metadata);
                }

                // Chapter comments win over a cue sheet, since they can hold names and regions
                // that a sheet cannot. The sheet's list has no loop and would overwrite the one
                // read from the comments, so the loop is carried across.
                if (read && chapters.markers.empty() && chapters.regions.empty())
                {
                    auto loop = chapters.loop;
                    chapters = cueSheetOf (file);
                    chapters.loop = loop;

                    if (const auto sheet = cueSheetText (file); sheet.isNotEmpty())
                        metadata.set (cueSheetKey, sheet);
                }

                return read;
            }
            case Kind::mp4:
            {
                TagLib::MP4::File mp4 (path, false);
                return mp4.isOpen() && readMp4 (mp4, metadata);
            }
            case Kind::asf:
            {
                TagLib::ASF::File asf (path, false);
                return asf.isOpen() && readAsf (asf, metadata);
            }
            case Kind::none:
                break;
        }

        return false;
    }

    // Gives 0.0 for a file that does not open, one without audio properties and every kind other
    // than M4A and WMA. The files are opened with true here, unlike in read, because the length is
    // one of the audio properties.
    double FileTags::declaredSeconds (const juce::File& file)
    {
        const auto path = file.getFullPathName().toRawUTF8();
        auto seconds = [] (const TagLib::AudioProperties* properties)
        {
            return properties != nullptr ? properties->lengthInMilliseconds() / 1000.0 : 0.0;
        };

        // Taken from the movie or file header, not from the audio: a cut file still declares its whole length.
        switch (kindOf (file.getFileExtension()))
        {
            case Kind::mp4:
            {
                TagLib::MP4::File mp4 (path, true);
                return mp4.isOpen() ? seconds (mp4.audioProperties()) : 0.0;
            }
            case Kind::asf:
            {
                TagLib::ASF::File asf (path, true);
                return asf.isOpen() ? seconds (asf.audioProperties()) : 0.0;
            }
            default:
                return 0.0;
        }
    }

    // The kind is taken from the extension argument and not from the file's name, so the file may
    // have any name. The file must already hold encoded audio of that kind, as TagLib changes tags
    // in an existing file.
    bool FileTags::write (const juce::File& file, const juce::String& extension, const juce::StringPairArray& metadata,
                          const MarkerList& markers, double rate, bool withChapters)
    {
        const auto path = file.getFullPathName().toRawUTF8();

        switch (kindOf (extension))
        {
            case Kind::mp3:
            {
                TagLib::MPEG::File mp3 (path, false);

                if (! mp3.isOpen())
                    return false;

                auto* tag = mp3.ID3v2Tag (true);
                // The properties in the tag are merged with the document's before the tag is
                // changed, so what the encoder wrote is still there to merge.
                setId3Properties (*tag, mergedProperties (tag->properties(), metadata), metadata);
                writeId3Pictures (*tag, metadata);

                // Without withChapters the chapter frames already in the file are left alone,
                // unlike in the Xiph formats, where the fields are removed with all others.
                if (withChapters)
                    writeChapters (*tag, markers, rate);

                // The version the file was opened with, else the newest.
                const auto version = metadata[id3VersionKey] == "3" ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
                // Has to come after setId3Properties, which may be what creates the frames it
                // converts.
                if (version == TagLib::ID3v2::v3)
                    keepFramesVersionThreeLacks (*tag);
                // Saves the ID3v2 tag alone: other tags in the file are neither stripped nor
                // filled with copies of these values.
                return mp3.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
            }
            case Kind::vorbis:
            {
                TagLib::Ogg::Vorbis::File ogg (path, false);

                // The pictures go in first because writeXiph saves the file.
                if (ogg.isOpen() && ogg.tag() != nullptr)
                    writeXiphPictures (*ogg.tag(), metadata);

                return ogg.isOpen() && writeXiph (ogg, ogg.tag(), metadata, markers, rate, withChapters);
            }
            case Kind::opus:
            {
                TagLib::Ogg::Opus::File opus (path, false);

                if (opus.isOpen() && opus.tag() != nullptr)
                    writeXiphPictures (*opus.tag(), metadata);

                // The loop goes back to 48 kHz, the reverse of the step in read, while the
                // chapters are still converted with the document's rate.
                return opus.isOpen() && writeXiph (opus, opus.tag(), metadata, withLoopAt (markers, rate, opusRate), rate, withChapters);
            }
            case Kind::flac:
            {
                TagLib::FLAC::File flac (path, false);

                // A FLAC file keeps its pictures in blocks of their own.
                if (flac.isOpen())
                {
                    // Old blocks go first, so the metadata's pictures replace them; addPicture
                    // then takes over each released picture.
                    flac.removePictures();

                    for (auto& picture : picturesOf (metadata))
                        flac.addPicture (picture.release());
                }

                // Opened with a cue sheet: the markers go back into one, and into chapter comments
                // too only where the sheet would lose their names.
                const auto sheet = metadata[cueSheetKey];
                // A sheet holds starting points and no ends, so one region is enough to send all
                // the markers into chapter comments instead.
                const bool asSheet = withChapters && sheet.isNotEmpty() && markers.regions.empty();
                const bool namesKept = asSheet && sheetKeepsNames (sheet, markers);

                // The comments are written without chapters when the sheet is going to hold both
                // positions and names, because read prefers chapter comments and would then pass
                // over the sheet.
                if (! flac.isOpen() || ! writeXiph (flac, flac.xiphComment (true), metadata, markers, rate, withChapters && ! namesKept))
                    return false;

                // Done when no sheet was wanted, when it was written, or when it failed but the
                // chapter comments went in already. What remains is a failed sheet whose markers
                // are not in the file yet.
                if (! asSheet || writeCueSheet (file, sheet, markers) || ! namesKept)
                    return true;

                // Opens the file anew and writes the comments again, this time with the chapters,
                // so the markers are kept even though no sheet could be made.
                TagLib::FLAC::File again (path, false);
                return again.isOpen() && writeXiph (again, again.xiphComment (true), metadata, markers, rate, true);
            }
            case Kind::mp4:
            {
                TagLib::MP4::File mp4 (path, false);
                return mp4.isOpen() && writeMp4 (mp4, metadata);
            }
            case Kind::asf:
            {
                TagLib::ASF::File asf (path, false);
                return asf.isOpen() && writeAsf (asf, metadata);
            }
            case Kind::none:
                break;
        }

        return false;
    }

    //==============================================================================
    void FileTags::addValue (juce::StringPairArray& metadata, const juce::String& name, const juce::String& value)
    {
        // The first value has the bare key and the next takes the first free number from 2, so
        // adding to ARTIST and ARTIST#2 makes ARTIST#3. A number freed by a removal is used again.
        const auto key = prefix + name.toUpperCase();

        if (! metadata.containsKey (key))
        {
            metadata.set (key, value);
            return;
        }

        for (int n = 2;; ++n)
            if (const auto further = key + "#" + juce::String (n); ! metadata.containsKey (further))
            {
                metadata.set (further, value);
                return;
            }
    }

    // Gives two parallel arrays, where names[i] belongs to values[i]. A tag with several values
    // appears once for each, under the same name without its number. Marker comments and pictures
    // are left out, as each has its own way into a file.
    void FileTags::listTags (const juce::StringPairArray& metadata, juce::StringArray& names, juce::StringArray& values)
    {
        const auto& keys = metadata.getAllKeys();
        const auto& all = metadata.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
        {
            if (! keys[i].startsWith (prefix))
                continue;

            const auto name = nameOfKey (keys[i].fromFirstOccurrenceOf (prefix, false, false));

            if (name.isNotEmpty() && ! isMarkerComment (name) && name != pictureName)
            {
                names.add (name);
                values.add (all[i]);
            }
        }
    }

    namespace
    {
        // The INFO items that hold tags, the tag each becomes, and another name TagLib gives
        // the same tag in ID3 (an INFO item is written from either). An INFO "ISRC" is the
        // source the recording came from (a tape, a disc), not a recording code.
        struct InfoItem { const char* id; const char* name; const char* alias = nullptr; };

        // When tags are turned into items the name is tried before the alias, so PUBLISHER wins
        // over LABEL for IPUB. An item turned into a tag gets the name and not the alias.
        constexpr InfoItem infoItems[] = {
            { "INAM", "TITLE" }, { "IART", "ARTIST" }, { "IPRD", "ALBUM" }, { "ICMT", "COMMENT" }, { "ICRD", "DATE" },
            { "IGNR", "GENRE" }, { "ITRK", "TRACKNUMBER" }, { "ICOP", "COPYRIGHT" }, { "ISFT", "ENCODER", "ENCODING" },
            { "IENG", "ENGINEER" }, { "ILNG", "LANGUAGE" }, { "IMUS", "COMPOSER" }, { "IWRI", "LYRICIST" },
            { "IPUB", "PUBLISHER", "LABEL" }, { "ISRC", "SOURCE" }
        };

        // The text chunks of an AIFF file, and the tags they hold: one of each but the
        // annotations, which may be many.
        constexpr std::pair<const char*, const char*> aiffTexts[] = {
            { "NAME", "TITLE" }, { "AUTH", "ARTIST" }, { "(c) ", "COPYRIGHT" }, { "ANNO", "COMMENT" }
        };

        // An AIFF file takes any number of comments but one value of the other three tags, so
        // "COMMENT#2" is held and "TITLE#2" is not.
        bool heldInAiff (const juce::String& name)
        {
            const auto tag = nameOfKey (name);
            return tag.equalsIgnoreCase ("COMMENT")
                    || (name == tag && std::any_of (std::begin (aiffTexts), std::end (aiffTexts),
                                                    [&] (const auto& text) { return tag.equalsIgnoreCase (text.second); }));
        }

        bool names (const InfoItem& item, const juce::String& tag)
        {
            return tag.equalsIgnoreCase (item.name) || (item.alias != nullptr && tag.equalsIgnoreCase (item.alias));
        }
    }

    bool FileTags::isInfoItem (const juce::String& key)
    {
        return key.length() == 4 && key.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    }

    // Adds the items that are missing and leaves those already there as they are, so an item beats
    // its tag. Once the name has set the item, the alias finds it present and is passed over.
    // Further values such as ARTIST#2 have no item to go to.
    void FileTags::toInfoItems (juce::StringPairArray& metadata)
    {
        for (const auto& item : infoItems)
            for (const auto* name : { item.name, item.alias })
                if (name != nullptr && metadata.containsKey (prefix + juce::String (name)) && ! metadata.containsKey (item.id))
                    metadata.set (item.id, metadata[prefix + juce::String (name)]);
    }

    // The reverse, for kinds that store tags: an item fills its tag when the tag is missing and
    // the item has text. The items themselves stay in the metadata.
    void FileTags::fromInfoItems (juce::StringPairArray& metadata)
    {
        for (const auto& item : infoItems)
            if (const auto key = prefix + juce::String (item.name); metadata.containsKey (item.id) && ! metadata.containsKey (key)
                                                                      && metadata[item.id].isNotEmpty())
                metadata.set (key, metadata[item.id]);
    }

    // Moves the text chunks into tags. Chunks of these four ids are removed even when their text
    // is not used, so that they are not held both as a tag and as a raw chunk.
    void FileTags::fromAiffTexts (std::vector<FileSettings::Chunk>& chunks, juce::StringPairArray& metadata)
    {
        juce::StringArray found;

        for (auto chunk = chunks.begin(); chunk != chunks.end();)
        {
            const auto text = std::find_if (std::begin (aiffTexts), std::end (aiffTexts),
                                            [&] (const auto& t) { return chunk->id == t.first; });

            if (text == std::end (aiffTexts))
            {
                ++chunk;
                continue;
            }

            // Some writers end the text with a NUL of its own.
            const auto* bytes = static_cast<const char*> (chunk->data.getData());
            // Stops at the first NUL, or at the end of the data when there is none.
            const auto length = (int) (std::find (bytes, bytes + chunk->data.getSize(), '\0') - bytes);
            const auto name = juce::String (text->second);

            // A tag that was there before the call keeps its value and the chunk's text is not
            // added. found marks the tags this call made itself, so that a second annotation still
            // goes in, as COMMENT#2.
            if (length > 0 && (found.contains (name) || ! metadata.containsKey (prefix + name)))
            {
                addValue (metadata, name, textFromBytes (bytes, length));
                found.addIfNotAlreadyThere (name);
            }

            // erase returns the chunk after the removed one, so the loop moves on here without an
            // increment.
            chunk = chunks.erase (chunk);
        }
    }

    void FileTags::toAiffTexts (const juce::StringPairArray& metadata, std::vector<FileSettings::Chunk>& chunks)
    {
        for (const auto& [id, name] : aiffTexts)
        {
            const auto key = prefix + juce::String (name);

            // Without the tag the chunks of its id are left as they are; with it they are all
            // replaced.
            if (! metadata.containsKey (key))
                continue;

            chunks.erase (std::remove_if (chunks.begin(), chunks.end(), [id = id] (const auto& chunk) { return chunk.id == id; }),
                          chunks.end());

            // Every tag gives its first value, and COMMENT also its numbered ones up to the first
            // gap, each as a chunk of its own. An empty value writes no chunk, so an emptied title
            // removes the old one.
            juce::StringArray values { metadata[key] };

            for (int n = 2; juce::String (name) == "COMMENT" && n <= maxTagValues && metadata.containsKey (key + "#" + juce::String (n)); ++n)
                values.add (metadata[key + "#" + juce::String (n)]);

            for (const auto& value : values)
                if (value.isNotEmpty())
                    chunks.push_back ({ id, juce::MemoryBlock (value.toRawUTF8(), value.getNumBytesAsUTF8()) });
        }
    }

    // Lists the names of the tags and items that a save in this format would not keep, each name
    // once. It makes the same conversion as the save on a copy and then looks for every non-empty
    // value in the result.
    juce::StringArray FileTags::lostIn (const juce::StringPairArray& metadata, const juce::String& extension)
    {
        const auto e = extension.trimCharactersAtStart (".").toLowerCase();
        const bool wav = e == "wav" || e == "wave" || e == "bwf";
        const bool aiff = e == "aiff" || e == "aif" || e == "aifc";
        const bool tagged = handles (extension);
        juce::StringArray lost;

        // What the save makes of the metadata: a value is kept when it lands there unchanged.
        auto written = metadata;

        if (wav)
            toInfoItems (written);
        else if (tagged || aiff)
            fromInfoItems (written);

        // Gives the item for a tag by its name or its alias, or an empty string for a tag that has
        // none.
        auto itemOf = [] (const juce::String& tag) -> juce::String
        {
            for (const auto& item : infoItems)
                if (names (item, tag))
                    return item.id;
            return {};
        };

        auto tagOf = [] (const juce::String& id) -> juce::String
        {
            for (const auto& item : infoItems)
                if (id == item.id)
                    return prefix + juce::String (item.name);
            return {};
        };

        for (const auto& key : metadata.getAllKeys())
        {
            if (metadata[key].isEmpty())
                continue;

            if (key.startsWith (prefix))
            {
                const auto name = key.fromFirstOccurrenceOf (prefix, false, false);

                // The kinds TagLib writes can hold every tag. Marker comments are skipped for all
                // formats, as they belong to the markers and are not tags of the document.
                if (tagged || isMarkerComment (nameOfKey (name)))
                    continue;

                // A WAV item has room for the first value, so a numbered key such as "ARTIST#2"
                // gets no item here and counts as lost.
                const auto item = wav && name == nameOfKey (name) ? itemOf (name) : juce::String();
                // The value is compared, not just looked for. With PUBLISHER "A" and LABEL "B" the
                // item IPUB becomes "A", so LABEL is reported as lost although it has an item.
                const bool held = (item.isNotEmpty() && written[item] == metadata[key]) || (aiff && heldInAiff (name));

                if (! held)
                    lost.addIfNotAlreadyThere (nameOfKey (name) == pictureName ? juce::String ("PICTURE") : nameOfKey (name));
            }
            else if (isInfoItem (key) && ! wav)
            {
                // An INFO item outside WAV survives if it became a tag with the same text and the
                // format holds that tag. With INAM "Song" beside a TITLE of "Other", the title
                // stays "Other" and INAM is lost; in AIFF, IGNR is lost because no text chunk
                // holds a genre.
                const auto tag = tagged || aiff ? tagOf (key) : juce::String();
                const bool held = tag.isNotEmpty() && written[tag] == metadata[key]
                                   && (tagged || heldInAiff (tag.fromFirstOccurrenceOf (prefix, false, false)));

                if (! held)
                    lost.addIfNotAlreadyThere (key);
            }
        }

        // An MP4 cover is a picture alone: a front cover with no description.
        if (kindOf (extension) == Kind::mp4)
            for (int i = 0; i < metadata.size(); ++i)
                if (const auto& key = metadata.getAllKeys()[i];
                    key.startsWith (prefix) && nameOfKey (key.fromFirstOccurrenceOf (prefix, false, false)) == pictureName)
                    if (const auto picture = pictureTypeAndDescription (metadata.getAllValues()[i]))
                    {
                        // Other names no particular kind of picture, so its change to a front
                        // cover is not counted as a loss.
                        if (picture->first != TagLib::FLAC::Picture::FrontCover && picture->first != TagLib::FLAC::Picture::Other)
                            lost.addIfNotAlreadyThere ("PICTURE TYPE");

                        if (picture->second)
                            lost.addIfNotAlreadyThere ("PICTURE DESCRIPTION");
                    }

        return lost;
    }

    // listTags and lostIn both use this to leave chapter and loop fields to the marker list. Every
    // name starting with CHAPTER counts, in upper or lower case, whatever follows it.
    bool FileTags::isMarkerComment (const juce::String& name)
    {
        return name.startsWithIgnoreCase ("CHAPTER") || name.equalsIgnoreCase ("LOOPSTART") || name.equalsIgnoreCase ("LOOPLENGTH");
    }
}
