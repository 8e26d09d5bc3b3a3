/*
 * Turns an audio file into a document, and keeps the list of formats a document can be saved in.
 * Opening tries one way after another: a movie, a workspace on the file itself, the class
 * library's readers, libsndfile, and FFmpeg, which decodes to a temporary WAV file. What a reader
 * decodes is copied block by block into scratch space; then markers, tags, chunks, channel names
 * and tempo are gathered from the file. A document can come back together with a message about
 * missing audio. The format list is a constant snapshot, replaced whole under a lock.
 */
#include "audio/AudioFileIO.h"

#include "audio/AiffFormat.h"
#include "audio/FileTags.h"
#include "audio/FlacFormat.h"
#include "helper/Mp3AudioFormat.h"
#include "audio/OpusAudioFormat.h"
#include "audio/SavingSibling.h"
#include "helper/ReadDamage.h"
#include "platform/FFmpegOutput.h"
#include "audio/SampleEncoding.h"
#include "audio/SndfileReader.h"
#include "audio/SoundDesigner2.h"
#include "audio/VorbisFormat.h"
#include "audio/WavFormat.h"
#include "document/Localization.h"
#include "document/ReaderFormat.h"
#include "document/Speakers.h"
#include "platform/Movie.h"

#include <cstring>

namespace varn
{
    namespace
    {
        // Also the distance between two progress reports, and so between two chances to cancel:
        // about 1.5 seconds of audio at 44100 Hz.
        constexpr int copyChunkFrames = 65536;
        // 512 MiB that the space check in openFile wants left over on the scratch volume.
        constexpr juce::int64 scratchReserveBytes = 536870912;

        /** "5.5 s", or "0.6 ms" under a second. */
        juce::String describeDuration (double seconds)
        {
            return seconds >= 1.0 ? juce::String (seconds, 1) + " s" : juce::String (seconds * 1000.0, 1) + " ms";
        }

        /** What the document says of a file that held less audio than it declares, that stops
            before its end, whose header was never finished or whose damaged parts play as
            silence: empty when it was whole. */
        juce::String describeLoss (const AudioFileIO::ReadLoss& loss)
        {
            // The first reason that holds is the one told. An unfinished header goes first, as its
            // declared length means nothing, and a known shortfall says more than a bare cut.
            juce::String text;
            if (loss.unfinishedHeader)
                text = tr ("The file's header was never finished (the recording may have stopped unexpectedly), "
                           "so Varn read its audio to the end of the file.");
            else if (loss.readSeconds < loss.declaredSeconds)
                text = tr ("Only {0} of the {1} this file declares could be read.",
                           describeDuration (loss.readSeconds), describeDuration (loss.declaredSeconds));
            else if (loss.cutShort)
                text = tr ("The file stops before its end (it may have been cut short), so only {0} could be read.",
                           describeDuration (loss.readSeconds));

            // The damage is added to the sentence before it or stands alone, in which case trim
            // takes away the space in front.
            if (loss.silencedSeconds > 0.0)
                text = (text + " " + tr ("{0} of it was damaged and plays as silence.", describeDuration (loss.silencedSeconds))).trim();
            return text;
        }

        bool startsWithAny (const juce::String& text, const juce::String& prefix)
        {
            // Every text starts with the empty string, so an empty prefix has to be refused or it
            // would match any encoder.
            return prefix.isNotEmpty() && text.startsWith (prefix);
        }

        /** The metadata keys the class library's WAV reader makes of one chunk alone. */
        juce::StringArray keysReadFrom (const FileSettings::Chunk& chunk)
        {
            // Wraps the chunk in a small WAV file with no audio and lets the reader itself show
            // which keys it makes of it, so no list of keys has to be kept in step with the
            // reader.
            juce::MemoryOutputStream wav;
            wav.write ("RIFF", 4);
            // Counts what follows this field: "WAVE" 4, the fmt chunk 24, the chunk's id and size
            // 8, its data evened out, and an empty data chunk 8. Five bytes of data make 4 + 24 +
            // 8 + 5 + 1 + 8 = 50.
            wav.writeInt (4 + 24 + 8 + (int) chunk.data.getSize() + (int) (chunk.data.getSize() & 1) + 8);
            wav.write ("WAVEfmt ", 8);
            wav.writeInt (16);
            wav.writeShort (1);
            wav.writeShort (1);
            wav.writeInt (44100);
            wav.writeInt (88200);
            wav.writeShort (2);
            wav.writeShort (16);
            wav.write (chunk.id.toRawUTF8(), 4);
            wav.writeInt ((int) chunk.data.getSize());
            wav << chunk.data;

            if ((chunk.data.getSize() & 1) != 0)
                wav.writeByte (0);

            wav.write ("data", 4);
            wav.writeInt (0);

            WavFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav.getMemoryBlock(), true), true));
            return reader != nullptr ? reader->metadataValues.getAllKeys() : juce::StringArray();
        }

        /** Drops what the class library read of the chunks kept whole: its writer would write
            chunks of its own from them beside the kept ones (an iXML of a few fields, an axml
            whose recording code it also took for the INFO source). */
        void forgetKeysOfKeptChunks (FileSettings& settings)
        {
            // Needs settings.otherChunks to be filled already; with neither of these chunks the
            // metadata stays as it is.
            for (const auto& chunk : settings.otherChunks)
                if (chunk.id == "iXML" || chunk.id == "axml")
                    for (const auto& key : keysReadFrom (chunk))
                        settings.metadata.remove (juce::StringRef (key));
        }

        /** An Ogg stream ends on a page marked as its last; a file cut short ends on an unmarked
            or partial page. Only the file's tail is walked, from the first page found in it. */
        bool oggEndsUnfinished (const juce::File& file)
        {
            juce::FileInputStream in (file);
            // The largest Ogg page: a 27-byte header, up to 255 segment sizes, and as many
            // segments of up to 255 bytes, 65307 in all. The tail is twice that long, so a page
            // start lies in it wherever the cut falls.
            constexpr juce::int64 maxPageBytes = 27 + 255 + 255 * 255;

            if (! in.openedOk() || in.getTotalLength() < 27)
                return false;

            const auto size = in.getTotalLength();
            const auto tailStart = juce::jmax ((juce::int64) 0, size - 2 * maxPageBytes);
            juce::MemoryBlock tail;

            if (! in.setPosition (tailStart) || in.readIntoMemoryBlock (tail) != (size_t) (size - tailStart))
                return false;

            const auto* bytes = static_cast<const juce::uint8*> (tail.getData());
            const auto length = (juce::int64) tail.getSize();
            auto isPage = [&] (juce::int64 at) { return at + 4 <= length && std::memcmp (bytes + at, "OggS", 4) == 0; };

            for (juce::int64 at = 0; at + 4 <= length; ++at)
            {
                if (! isPage (at))
                    continue;

                // Pages follow one another to the end, or this "OggS" was inside a packet.
                for (auto page = at;;)
                {
                    // Too few bytes left for the header, or further down for the segment sizes or
                    // the body, means that the file stops inside this page.
                    if (page + 27 > length)
                        return true;

                    const int segments = bytes[page + 26];

                    if (page + 27 + segments > length)
                        return true;

                    juce::int64 body = 0;

                    // The segment sizes add up to the body: 255, 255 and 40 make 550, and the next
                    // page is due 27 + 3 + 550 = 580 bytes after this one.
                    for (int k = 0; k < segments; ++k)
                        body += bytes[page + 27 + k];

                    const auto next = page + 27 + segments + body;

                    if (next > length)
                        return true;

                    // The page ends exactly with the file, so its flags decide: the bit of value 4
                    // in byte 5 marks a stream's last page.
                    if (next == length)
                        return (bytes[page + 5] & 4) == 0;

                    if (! isPage (next))
                        break;

                    page = next;
                }
            }

            // No chain of pages led to the end, so nothing is claimed about the file.
            return false;
        }
    }

    //==============================================================================
    AudioFileIO::AudioFileIO()
    {
        // The formats have to be registered before installFormats runs, as it asks
        // findFormatForFileExtension which of them there are.
        registerFormat (new WavFormat(), true);
        registerFormat (new AiffFormat(), false);
        registerFormat (new FlacFormat(), false);
        registerFormat (new VorbisFormat(), false);
        registerFormat (new OpusAudioFormat(), false);
        registerFormat (new Mp3AudioFormat(), false);

        // This entry stays outside the snapshot's list; findSaveFormat turns to it by name when
        // the list has no such format.
        OpusAudioFormat opus;
        nativeOpus.name = opus.getFormatName();
        nativeOpus.extension = ".opus";
        nativeOpus.qualities = opus.getQualityOptions();
        nativeOpus.defaultQuality = OpusAudioFormat::defaultQuality;
        nativeOpus.writesMarkers = nativeOpus.writesRegions = nativeOpus.writesLoop = true;

        installFormats (FFmpeg(), juce::File ("/usr/bin/afconvert"));
    }

    AudioFileIO::~AudioFileIO() = default;

    void AudioFileIO::setFFmpeg (const juce::File& program)
    {
        installFormats (FFmpeg (program), getAfconvert());
    }

    void AudioFileIO::setAfconvert (const juce::File& program)
    {
        installFormats (getFFmpeg(), program);
    }

    // The lock covers just the copying of the pointer. Whoever holds the result keeps that
    // snapshot, and pointers into it, alive even after installFormats has put another in its
    // place.
    std::shared_ptr<const AudioFileIO::Formats> AudioFileIO::getFormats() const
    {
        const juce::SpinLock::ScopedLockType sl (formatsLock);
        return formats;
    }

    juce::String AudioFileIO::getReadableWildcard() const
    {
        auto wildcard = const_cast<AudioFileIO*> (this)->getWildcardForAllFormats();

        // What libsndfile reads when the native readers cannot.
        for (const auto* extension : { "*.w64", "*.caf" })
            if (! wildcard.contains (extension))
                wildcard << ";" << extension;

        if (const auto snapshot = getFormats(); snapshot->ffmpeg.exists())
        {
            // These extensions carry their dot and the movie ones don't, so the patterns are put
            // together in two ways.
            for (const auto& extension : FFmpeg::getImportExtensions())
                wildcard << ";*" << extension;

            // Movies open through the same programs; most of their extensions are listed above.
            if (Movie::isAvailable (snapshot->ffmpeg))
                for (const auto& extension : juce::StringArray::fromTokens (Movie::extensions(), ";", {}))
                    if (! FFmpeg::getImportExtensions().contains ("." + extension))
                        wildcard << ";*." << extension;
        }

        return wildcard;
    }

    void AudioFileIO::refreshSaveFormats()
    {
        installFormats (getFFmpeg(), getAfconvert());
    }

    // Builds a new snapshot for the two programs and swaps it in at the end, so nobody meets a
    // half-built list. The order of the list counts: native formats, then FFmpeg's, then
    // afconvert's for what is still lacking, and chooseSaveFormatFor may settle for the first
    // match.
    void AudioFileIO::installFormats (FFmpeg ffmpeg, juce::File afconvert)
    {
        std::vector<SaveFormat> list;

        auto native = [] (const char* name, const char* extension, std::vector<int> depths, bool markers, bool regions)
        {
            SaveFormat f;
            f.name = name;
            f.extension = extension;
            f.bitDepths = std::move (depths);
            f.writesMarkers = markers;
            f.writesRegions = regions;
            // The loop goes with the markers, not the regions: AIFF has no regions here and still
            // keeps its loop.
            f.writesLoop = markers;
            return f;
        };

        list.push_back (native ("WAV file", ".wav", { 8, 16, 24, 32 }, true, true));
        list.push_back (native ("AIFF file", ".aiff", { 8, 16, 24, 32 }, true, false));
        // FLAC keeps markers and regions as chapters of its Vorbis comments.
        list.push_back (native ("FLAC file", ".flac", { 16, 24 }, true, true));

        if (auto* ogg = findFormatForFileExtension (".ogg"))
        {
            SaveFormat f;
            f.name = ogg->getFormatName();
            f.extension = ".ogg";
            f.qualities = ogg->getQualityOptions();
            f.defaultQuality = 6;
            // Xiph comments keep markers and regions as chapters, and the loop.
            f.writesMarkers = f.writesRegions = f.writesLoop = true;
            list.push_back (f);
        }

        // Has to run before the formats of other programs are added, because those need no
        // registered format and could be thrown out here.
        list.erase (std::remove_if (list.begin(), list.end(),
                                       [this] (const SaveFormat& f) { return findFormatForFileExtension (f.extension) == nullptr; }),
                       list.end());

        // A format written through another program, with that program's choices.
        auto formatOf = [] (const FFmpegFormat& row)
        {
            SaveFormat f;
            f.name = row.name;
            f.extension = row.extension;
            f.qualities = row.qualities;
            f.defaultQuality = row.defaultQuality;
            return f;
        };

        if (ffmpeg.exists())
        {
            for (const auto& row : FFmpeg::getExportFormats())
            {
                // A row is offered when this FFmpeg has its encoder or, where the row names one,
                // its fallback.
                if (! ffmpeg.hasEncoder (row.encoder)
                     && ! (row.fallbackEncoder.isNotEmpty() && ffmpeg.hasEncoder (row.fallbackEncoder)))
                    continue;

                auto f = formatOf (row);
                // Points into the table of export formats, which therefore has to outlive the
                // snapshot.
                f.ffmpegFormat = &row;
                // An MP3's ID3 tag holds chapters with names and ends: markers and regions;
                // Xiph comments hold the loop too.
                f.writesMarkers = f.writesRegions = FileTags::holdsChapters (f.extension);
                // Worked out before the next step widens writesMarkers, so that an M4A which gets
                // its markers there isn't also said to keep a loop.
                f.writesLoop = f.writesMarkers && f.extension != ".mp3";
                // An M4A's chapters, which the encoder writes, hold markers; a region is two.
                f.writesMarkers = f.writesMarkers || f.extension == ".m4a";
                list.push_back (f);
            }
        }

        // The system's afconvert is a macOS tool; no Linux system has /usr/bin/afconvert, but
        // a compatible program put there (or set with setAfconvert) is used the same way.
        if (afconvert.existsAsFile())
        {
            for (const auto& row : FFmpeg::getExportFormats())
            {
                // Two rows can go through afconvert, under its own names for the data; the others
                // leave this empty and are skipped. A format already in the list under the same
                // name keeps its entry, so FFmpeg goes before afconvert.
                const auto data = row.name == "AAC" ? juce::String ("aac")
                                : row.name == "Apple Lossless" ? juce::String ("alac") : juce::String();

                if (data.isEmpty()
                     || std::any_of (list.begin(), list.end(), [&] (const SaveFormat& f) { return f.name == row.name; }))
                    continue;

                auto f = formatOf (row);
                f.afconvertFormat = data;
                list.push_back (f);
            }
        }

        // The two programs are moved from here, after their last use. Building the snapshot before
        // the lock is taken leaves just a swap of pointers under it.
        auto next = std::make_shared<const Formats> (Formats { std::move (ffmpeg), std::move (afconvert), std::move (list) });
        const juce::SpinLock::ScopedLockType sl (formatsLock);
        std::swap (formats, next);  // the old snapshot goes after the lock, with its last user
    }

    const SaveFormat* AudioFileIO::findSaveFormat (const juce::String& name) const
    {
        return findSaveFormat (*formats, name);
    }

    // The result points into the snapshot or at nativeOpus, so the caller has to hold the snapshot
    // for as long as it uses the pointer. An entry in the list goes before nativeOpus when both
    // have the name.
    const SaveFormat* AudioFileIO::findSaveFormat (const Formats& snapshot, const juce::String& name) const
    {
        for (const auto& f : snapshot.saveFormats)
            if (f.name == name)
                return &f;

        if (name == nativeOpus.name && findFormatForFileExtension (nativeOpus.extension) != nullptr)
            return &nativeOpus;

        return nullptr;
    }

    // A format that can be saved is left alone. Otherwise the extension gives the candidates and
    // the codec decides between several; a file that fits none, or stays undecided between FFmpeg
    // formats, is set to be saved as 24-bit WAV.
    void AudioFileIO::chooseSaveFormatFor (Document& document, const juce::File& file) const
    {
        auto& settings = document.fileSettings;
        const auto snapshot = getFormats();
        const auto& ffmpeg = snapshot->ffmpeg;

        if (findSaveFormat (*snapshot, settings.format) != nullptr)
            return;

        std::vector<const SaveFormat*> candidates;

        // The AIFF entry has a single extension but stands for .aif and .aifc files too.
        for (const auto& f : snapshot->saveFormats)
            if (file.hasFileExtension (f.extension.substring (1))
                 || (f.extension == ".aiff" && file.hasFileExtension ("aif;aifc")))
                candidates.push_back (&f);

        if (candidates.size() > 1 && ffmpeg.exists())
        {
            // An encoder fits when its name starts with the codec's, as "aac_at" does for "aac".
            // Entries not written through FFmpeg drop out here, and an unknown codec leaves no
            // candidate at all.
            const auto codec = ffmpeg.probeCodec (file);
            std::vector<const SaveFormat*> kept;

            for (auto* f : candidates)
                if (codec.isNotEmpty() && f->ffmpegFormat != nullptr
                     && (startsWithAny (f->ffmpegFormat->encoder, codec) || startsWithAny (f->ffmpegFormat->fallbackEncoder, codec)))
                    kept.push_back (f);

            candidates = std::move (kept);
        }

        // Several candidates come this far when the codec fits more than one, or when FFmpeg is
        // missing. In the second case none of them is written through FFmpeg, and the first is
        // taken.
        if (candidates.size() == 1 || (candidates.size() > 1 && candidates.front()->ffmpegFormat == nullptr))
        {
            settings.format = candidates.front()->name;
            settings.quality = candidates.front()->defaultQuality;
            return;
        }

        settings.format = "WAV file";
        settings.bitDepth = 24;
    }

    //==============================================================================
    bool AudioFileIO::isAppleDouble (const juce::File& file)
    {
        // The name alone doesn't settle it: the first four bytes have to match too, so real audio
        // whose name happens to start with "._" still opens.
        if (! file.getFileName().startsWith ("._"))
            return false;

        juce::FileInputStream in (file);
        return in.openedOk() && in.getTotalLength() >= 4 && (juce::uint32) in.readIntBigEndian() == 0x00051607u;
    }

    // Looks through the first 65536 bytes for one of six four-byte words. The same word has to
    // turn up twice, since plain samples may hold one by chance, and two different words don't add
    // up. A file that can't be opened or is shorter than 64 bytes gives false.
    bool AudioFileIO::holdsEncodedBitstream (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        juce::HeapBlock<juce::uint8> bytes (65536);
        const int size = in.read (bytes.get(), 65536);

        if (size < 64)
            return false;

        static const juce::uint8 words[][4] = {
            { 0x7F, 0xFE, 0x80, 0x01 }, { 0xFE, 0x7F, 0x01, 0x80 }, { 0x1F, 0xFF, 0xE8, 0x00 },
            { 0xFF, 0x1F, 0x00, 0xE8 }, { 0x72, 0xF8, 0x1F, 0x4E }, { 0xF8, 0x72, 0x4E, 0x1F }
        };

        for (const auto& word : words)
        {
            int matches = 0;

            for (int i = 0; i + 4 <= size && matches < 2;)
            {
                if (std::memcmp (bytes.get() + i, word, 4) == 0)
                {
                    ++matches;
                    // Steps over the whole word, so that two matches can't overlap.
                    i += 4;
                }
                else
                {
                    ++i;
                }
            }

            if (matches >= 2)
                return true;
        }

        return false;
    }

    // The list doesn't keep a workspace alive. Entries whose workspace is gone are dropped on each
    // call, or the list would grow with every file opened.
    void AudioFileIO::track (const std::shared_ptr<FileWorkspace>& workspace)
    {
        const juce::ScopedLock sl (lock);
        trackedWorkspaces.erase (std::remove_if (trackedWorkspaces.begin(), trackedWorkspaces.end(),
                                                 [] (const auto& w) { return w.expired(); }),
                                 trackedWorkspaces.end());
        trackedWorkspaces.push_back (workspace);
    }

    // Gives the channels' names in the order of the mask's bits, from the lowest up; bits above 17
    // are passed over. An empty result tells the caller to look elsewhere.
    juce::StringArray AudioFileIO::speakersFromChannelMask (int mask, int numChannels)
    {
        if (mask <= 0)
            return {};

        const bool sides = (mask & 0x600) != 0;
        const bool backs = (mask & 0x30) != 0;
        juce::StringArray names;

        for (int bit = 0; bit <= 17; ++bit)
        {
            if ((mask & (1 << bit)) == 0)
                continue;

            int type = bit + 1;

            // Bits 4 and 5 turn into types 20 and 21 when side speakers are there as well, and
            // side bits without them take types 5 and 6. So 0x3F and 0x60F both give types 1 to 6,
            // while 0x63F gives 1 to 4, 20, 21, 10 and 11.
            if (sides && bit == 4)          type = 20;
            else if (sides && bit == 5)     type = 21;
            else if (! backs && bit == 9)   type = 5;
            else if (! backs && bit == 10)  type = 6;

            names.add (Speakers::nameOf ((Speakers::ChannelType) type));
        }

        // A mask that doesn't fit the channel count is dropped whole, because a partial list would
        // put names on the wrong channels: 0x3 on a six-channel file gives none.
        if (names.size() != numChannels || names.contains (juce::String()))
            return {};

        return names;
    }

    // FLAC ties the speakers and their order to the channel count. One and two channels give an
    // empty list, as documentFrom uses a reader's names from three channels up.
    juce::StringArray AudioFileIO::flacSpeakers (int numChannels)
    {
        switch (numChannels)
        {
            case 3:  return { "L", "R", "C" };
            case 4:  return { "L", "R", "Ls", "Rs" };
            case 5:  return { "L", "R", "C", "Ls", "Rs" };
            case 6:  return { "L", "R", "C", "LFE", "Ls", "Rs" };
            case 7:  return { "L", "R", "C", "LFE", "Cs", "Ls", "Rs" };
            case 8:  return { "L", "R", "C", "LFE", "Lsr", "Rsr", "Lss", "Rss" };
            default: return {};
        }
    }

    //==============================================================================
    std::unique_ptr<Document> AudioFileIO::open (const juce::File& file, ScratchSpace& scratch,
                                                 const ProgressCallback& progress, juce::String& error, ReadLoss* lossOut)
    {
        // openFile returns from several places, so the header's depth and encoding are put in here
        // for all of them. They also replace a bit depth that chooseSaveFormatFor set.
        auto document = openFile (file, scratch, progress, error, lossOut);

        // Saved as it was: a WAV or AIFF file's samples as its header says they are, whichever
        // reader decoded them.
        if (document != nullptr)
            if (const auto samples = SampleEncoding::of (file))
            {
                document->fileSettings.bitDepth = samples->bitDepth;
                document->fileSettings.encoding = samples->encoding;
            }

        return document;
    }

    std::unique_ptr<Document> AudioFileIO::openFile (const juce::File& file, ScratchSpace& scratch,
                                                     const ProgressCallback& progress, juce::String& error, ReadLoss* lossOut)
    {
        error.clear(); // what a cancel leaves
        // Stands in when the caller wants no loss, so the code below can fill it without asking.
        ReadLoss ignored;
        auto& loss = lossOut != nullptr ? *lossOut : ignored;
        loss = {};
        if (! file.existsAsFile())
        {
            error = tr ("The file \"{0}\" doesn't exist.", file.getFullPathName());
            return {};
        }

        // What a save killed before its swap left beside its target goes once a file of the
        // folder opens; one that a running save holds stays.
        SavingSibling::removeLeftovers (file.getParentDirectory());

        if (isAppleDouble (file))
        {
            // The first two characters are cut off: "._Song.wav" belongs to "Song.wav".
            const auto companion = file.getSiblingFile (file.getFileName().substring (2));
            error = companion.exists()
                      ? tr ("\"{0}\" isn't audio: it's where a Mac kept the Finder information for \"{1}\", which is beside it. Open that instead.",
                            file.getFileName(), companion.getFileName())
                      : tr ("\"{0}\" isn't audio: it's where a Mac kept the Finder information for \"{1}\".",
                            file.getFileName(), companion.getFileName());
            return {};
        }

        if (const auto snapshot = getFormats();
            Movie::isAvailable (snapshot->ffmpeg) && Movie::isMovie (snapshot->ffmpeg, file))
        {
            // Kept apart from error, so that a message left beside a movie's document isn't passed
            // on.
            juce::String movieError;
            auto document = openMovie (file, scratch, progress, movieError);

            if (document == nullptr)
                error = movieError;

            return document;
        }

        FileSettings settings;

        // Has to come before the other readers, which would take the encoded stream for plain
        // samples and play noise. Without FFmpeg the file goes on to them all the same.
        if (getFormats()->ffmpeg.exists() && (file.hasFileExtension ("wav") || file.hasFileExtension ("wave"))
             && holdsEncodedBitstream (file))
            return openThroughFFmpeg (file, scratch, progress, error, loss);

        // A recording that was never finished declares no audio; libsndfile reads it to the end.
        const bool unwrittenSizes = SndfileReader::hasUnwrittenSizes (file);

        // A file opened this way isn't copied into scratch space, so control leaves before the
        // space check and the copying. A header with unwritten sizes is held back, as it declares
        // no audio.
        if (! unwrittenSizes)
            if (auto workspace = FileWorkspace::open (file, *this, &settings.metadata, &settings.format, &settings.bitDepth))
            {
                track (workspace);
                return documentFrom (std::move (workspace), file, std::move (settings), {});
            }

        // The registered formats go first, then Sound Designer II. With unwritten sizes the reader
        // stays null, which leads to libsndfile below.
        std::unique_ptr<juce::AudioFormatReader> reader (unwrittenSizes ? nullptr : createReaderFor (file));

        if (reader == nullptr && ! unwrittenSizes)
            reader = SoundDesigner2::createReader (file);

        // What the native readers cannot decode libsndfile reads: a WAV or AIFF file's samples
        // of every kind (64-bit float, μ-law, A-law, ADPCM), and W64 and CAF files where FFmpeg
        // is missing; FFmpeg the rest.
        if (reader != nullptr && (reader->numChannels == 0 || reader->bitsPerSample > 32))
            reader.reset();

        const auto container = [&file]
        {
            juce::FileInputStream in (file);
            return in.openedOk() ? containerOf (in) : juce::String();
        }();

        bool throughSndfile = false;

        // libsndfile goes ahead of FFmpeg for an unfinished header, for a container that
        // containerOf names, and where FFmpeg is missing. Other files skip it.
        if (reader == nullptr && (unwrittenSizes || container.isNotEmpty() || ! getFormats()->ffmpeg.exists()))
        {
            reader = SndfileReader::open (file);
            throughSndfile = reader != nullptr;
        }

        // Files that no reader took end here too: without FFmpeg, openThroughFFmpeg answers with
        // the message that the file can't be read.
        if (reader == nullptr || reader->numChannels == 0)
            return openThroughFFmpeg (file, scratch, progress, error, loss);

        if (! hasUsableFormat (*reader))
        {
            error = tr ("Varn can't read \"{0}\". It seems to be damaged.", file.getFileName());
            return {};
        }

        const int channels = (int) reader->numChannels;

        const auto formatName = reader->getFormatName();
        const auto declared = reader->lengthInSamples;
        // A damaged header may declare far more than the file can hold, and the space check would
        // then ask for all of it. At 2048 frames a byte, a file of 1000 bytes is held to 2,048,000
        // frames whatever it declares.
        auto frames = juce::jmin (file.getSize() * 2048, declared);

        // For these two the frames in the file can be counted, and a count replaces the rough
        // limit above. It is still held to the declared length.
        if (formatName == "WAV file" || formatName == "AIFF file")
            if (auto* format = findFormatForFileExtension (file.getFileExtension()))
                if (const auto held = FileWorkspace::framesInFile (*format, file))
                    frames = juce::jmin (*held, declared);

        // Four bytes for each sample: ten minutes of stereo at 44100 Hz are 26,460,000 frames, or
        // 211,680,000 bytes.
        const auto needed = frames * channels * 4;

        if (needed > scratch.getFolder().getBytesFreeOnVolume() - scratchReserveBytes)
        {
            error = tr ("There isn't enough space on the scratch disk to open \"{0}\" ({1} needed).",
                        file.getFileName(), juce::File::descriptionOfSizeInBytes (needed));
            return {};
        }

        // libsndfile reads no chunks: the class library reads them as it does those of the
        // files it decodes.
        settings.metadata = container.isNotEmpty() && throughSndfile && ! unwrittenSizes ? readChunkMetadata (file)
                                                                     : reader->metadataValues;  // copied whole: adding key by key is quadratic
        settings.format = formatName;
        // Float samples count as 32 bits here; open puts in the header's own depth afterwards
        // where SampleEncoding finds one.
        settings.bitDepth = reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample;

        juce::StringArray readerNames;

        // A WAV file gets no names here, which sends documentFrom on to its channel mask.
        if (formatName.containsIgnoreCase ("flac"))
            readerNames = flacSpeakers (channels);
        else if (formatName != "WAV file")
            readerNames = Speakers::namesFor (reader->getChannelLayout());

        auto writer = scratch.createWriter (channels, reader->sampleRate);

        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return {};
        }

        juce::AudioBuffer<float> buffer (channels, copyChunkFrames);
        // Null for a reader that doesn't report damage. It points at reader itself and mustn't be
        // used once that is reset.
        const auto* damage = dynamic_cast<const ReadDamage*> (reader.get());
        auto readEnd = frames;

        for (juce::int64 start = 0; start < frames; start += copyChunkFrames)
        {
            const int n = (int) juce::jmin ((juce::int64) copyChunkFrames, frames - start);
            const bool read = reader->read (&buffer, 0, n, start, true, true);

            // What a reader could not decode is not copied as silence: the document ends there.
            auto good = (juce::int64) (read ? n : 0);

            // The reader's own end goes before the result of read. With a readable end of 100000,
            // the second block starts at 65536, so 34464 of its frames are written and the copying
            // stops at 100000.
            if (damage != nullptr && damage->getReadableEnd() >= 0)
                good = juce::jlimit ((juce::int64) 0, (juce::int64) n, damage->getReadableEnd() - start);

            if (good > 0 && ! writer->write (buffer, 0, (int) good))
            {
                error = tr ("Varn couldn't write to the scratch disk. It may be full.");
                return {};
            }

            if (good < n)
            {
                readEnd = start + good;
                break;
            }

            // Cancelling returns no document and leaves error empty, which tells it from a
            // failure.
            if (! reportProgress (progress, (double) start / (double) frames))
                return {};
        }

        // Opened, but the document says what the file lacked.
        loss.readSeconds = (double) readEnd / reader->sampleRate;
        loss.unfinishedHeader = unwrittenSizes;
        if (! unwrittenSizes)
        {
            // Zero when everything declared was read, which keeps describeLoss from telling of a
            // shortfall.
            loss.declaredSeconds = readEnd < declared ? (double) declared / reader->sampleRate : 0.0;
            loss.cutShort = (formatName == "Ogg-Vorbis file" || formatName == "Opus file") && oggEndsUnfinished (file);
        }
        if (damage != nullptr)
            loss.silencedSeconds = (double) damage->getLostFrames() / reader->sampleRate;
        // From here error may hold text although a document follows, so a caller has to judge
        // success by the document and not by error.
        error = describeLoss (loss);

        auto workspace = writer->finish();

        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish importing \"{0}\".", file.getFileName());
            return {};
        }

        // An empty file skips documentFrom: it has no audio to place markers in or guess speakers
        // from, and gets an empty edit list with the reader's channels and rate.
        if (workspace->getLength() == 0)
        {
            auto document = std::make_unique<Document> (EditList (channels, reader->sampleRate), MarkerList());
            document->fileSettings = std::move (settings);
            document->setFile (file);
            document->markAsSaved();
            return document;
        }

        // Closes the reader's hold on the file before documentFrom reads the same file again for
        // its tags and chunks.
        reader.reset();
        return documentFrom (std::move (workspace), file, std::move (settings), readerNames);
    }

    // Gathers what belongs to the audio from several sources, a later one replacing or adding to
    // an earlier one, and takes settings by value because it changes them before moving them into
    // the document.
    std::unique_ptr<Document> AudioFileIO::documentFrom (std::shared_ptr<const Workspace> workspace, const juce::File& file,
                                                         FileSettings settings, const juce::StringArray& readerNames)
    {
        auto markers = markersFromMetadata (settings.metadata);

        // Tags and chapters of MP3, Ogg, Opus and FLAC files, and the tags of M4A and WMA files,
        // are TagLib's reading, in place of what the format readers passed on.
        if (FileTags::handles (file))
        {
            MarkerList chapters;

            // The tags go straight into settings.metadata. The markers found before are replaced
            // only if there are chapters or a loop, so a file without them keeps what its format
            // reader gave.
            if (FileTags::read (file, workspace->getSampleRate(), settings.metadata, chapters)
                 && (! chapters.markers.empty() || ! chapters.regions.empty() || chapters.loop))
                markers = std::move (chapters);
        }
        settings.otherChunks = readOtherChunks (file, settings.otherChunksFormat);

        if (! FileTags::handles (file) && file.hasFileExtension ("wav;wave;bwf"))
        {
            // Has to come before readInfoList: a key dropped here may be one that the INFO list
            // holds as well, and its value is then read afresh.
            forgetKeysOfKeptChunks (settings);
            readInfoList (file, settings.metadata);
        }

        // Runs after the markers have got their final source, so that those from any of them end
        // with the audio.
        markers.clipTo (workspace->getLength());

        // An AIFF file's name, author, copyright and annotations are tags, as other files' are.
        if (settings.otherChunksFormat == "AIFF")
            FileTags::fromAiffTexts (settings.otherChunks, settings.metadata);

        auto audio = EditList::fromWorkspace (workspace);
        const int channels = audio.getNumChannels();
        auto names = channelNamesFromIXML (readIXML (file), channels);

        // Names in the iXML chunk win at any channel count. From three channels up the reader's
        // names, the channel mask and a guess from the audio follow, each asked when the one
        // before gave nothing.
        if (names.isEmpty() && channels >= 3)
        {
            names = readerNames;

            if (names.isEmpty())
                names = speakersFromChannelMask (settings.metadata.getValue ("ChannelMask", "0").getIntValue(), channels);

            if (names.isEmpty())
                names = Speakers::guess (audio);
        }

        auto document = std::make_unique<Document> (std::move (audio), std::move (markers), names);

        const auto tempo = settings.metadata.getValue ("acid tempo", "0").getDoubleValue();

        if (tempo > 0.0)
        {
            // A missing numerator reads as 0 and becomes 1, as does a negative one; 3 stays 3.
            const int numerator = settings.metadata.getValue ("acid numerator", "0").getIntValue();
            document->setInitialTempo (tempo, numerator <= 1 ? 1 : numerator);
        }

        document->fileSettings = std::move (settings);
        document->setFile (file);
        // Reads the format from the document's own settings, so these have to be in place.
        // markAsSaved comes after it, which makes the chosen format and the tempo part of the
        // saved state.
        chooseSaveFormatFor (*document, file);
        document->markAsSaved();
        return document;
    }

    // Has FFmpeg decode the file to a WAV file in the scratch folder and opens that, while tags,
    // chapters and the declared length still come from the original file. The document is given
    // the original as its file.
    std::unique_ptr<Document> AudioFileIO::openThroughFFmpeg (const juce::File& file, ScratchSpace& scratch,
                                                              const ProgressCallback& progress, juce::String& error, ReadLoss& loss)
    {
        const auto snapshot = getFormats();
        const auto& ffmpeg = snapshot->ffmpeg;

        if (! ffmpeg.exists())
        {
            error = tr ("Varn can't read \"{0}\". It may be damaged, or in a format Varn doesn't support on its own. "
                        "Installing FFmpeg (in Settings, under AI & Formats) adds support for many more formats.",
                        file.getFileName());
            return {};
        }

        // The random part of the name keeps two files decoded at the same time apart.
        const auto temporary = scratch.getFolder().getChildFile ("decoded " + juce::Uuid().toString() + ".wav");

        FFmpeg::DecodeReport report;

        // What was decoded before a failure or a cancel is deleted; the message in error is the
        // one decode left.
        if (! ffmpeg.decode (file, temporary, progress, error, &report))
        {
            temporary.deleteFile();
            return {};
        }

        juce::StringPairArray pairs;
        auto workspace = FileWorkspace::open (temporary, *this, &pairs);

        if (workspace == nullptr)
        {
            temporary.deleteFile();
            error = tr ("Varn couldn't read the audio FFmpeg decoded from \"{0}\".", file.getFileName());
            return {};
        }

        // From here the workspace sees to deleting the decoded file; the ways out above have to do
        // it themselves.
        workspace->setDeleteWhenDone();
        auto audio = EditList::fromWorkspace (workspace);
        juce::StringArray names;

        if (audio.getNumChannels() >= 3)
        {
            names = speakersFromChannelMask (pairs.getValue ("ChannelMask", "0").getIntValue(), audio.getNumChannels());

            if (names.isEmpty())
                names = Speakers::guess (audio);
        }

        // The decoded copy carries no tags; TagLib reads those of the kinds it knows (M4A, WMA).
        juce::StringPairArray tags;
        MarkerList chapters;

        if (FileTags::handles (file))
            FileTags::read (file, audio.getSampleRate(), tags, chapters);

        // TagLib reads no M4A chapters; ffprobe lists them as the decoder's timeline has them.
        if (file.hasFileExtension ("m4a"))
            chapters = markersFromChapters (ffmpeg.probeChapters (file), audio.getSampleRate());

        // Cut short: what the header declares is missing (beyond a decoder's priming and
        // padding, which differ from the declared length of a whole file by a frame or two), or
        // the demuxer or decoder met the end inside a packet.
        const auto readSeconds = (double) audio.getLength() / audio.getSampleRate();
        // Either source may lack a length or give a shorter one, so the longer of the two counts.
        const auto declaredSeconds = juce::jmax (report.declaredSeconds, FileTags::declaredSeconds (file));
        // A quarter of a second or 2 percent, whichever is more. For 200 declared seconds that is
        // 4: with 197 read the file counts as whole, with 190 it is reported. For 5 seconds the
        // quarter applies.
        const auto slack = juce::jmax (0.25, declaredSeconds * 0.02);
        loss.readSeconds = readSeconds;
        loss.declaredSeconds = readSeconds + slack < declaredSeconds ? declaredSeconds : 0.0;
        loss.cutShort = FFmpegOutput::showsCutShort (report.complaints);
        error = describeLoss (loss);

        chapters.clipTo (audio.getLength());
        auto document = std::make_unique<Document> (std::move (audio), std::move (chapters), names);
        // No format is named yet, so chooseSaveFormatFor goes by the original's extension and
        // codec and not by the decoded WAV file.
        document->fileSettings.format = {};
        // The original's tags, not pairs, which describe the decoded copy and serve here for its
        // channel mask.
        document->fileSettings.metadata = tags;
        document->setFile (file);
        chooseSaveFormatFor (*document, file);
        document->markAsSaved();
        return document;
    }
}
