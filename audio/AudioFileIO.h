#pragma once

#include "platform/FFmpeg.h"
#include "audio/SaveFormat.h"
#include "document/Document.h"
#include "document/FileWorkspace.h"
#include "document/Progress.h"
#include "document/ScratchSpace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varn
{
    class SavingSibling;

    /** The system's one reader and writer of audio files. The application context makes one
        at start-up and keeps it for the life of the process; its registered formats are the
        native readers and writers ("WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file",
        "Opus file", "MP3 file").

        Opening maps WAV and AIFF files in place and copies every other file into scratch;
        saving writes a hidden sibling and swaps it over the target, also over a file that
        open documents read in place. Open and save run on job threads, each on the snapshot of
        programs and save formats it started with, so setFFmpeg may run meanwhile.
    */
    class AudioFileIO : public juce::AudioFormatManager
    {
    public:
        AudioFileIO();
        ~AudioFileIO();

        //==============================================================================
        // Formats

        /** Takes another FFmpeg program (the empty file for none) and rebuilds the save formats.
            Jobs already running keep the program and formats they started with. */
        void setFFmpeg (const juce::File& program);
        /** The current FFmpeg; message thread (jobs use getFormats). */
        const FFmpeg& getFFmpeg() const noexcept                        { return formats->ffmpeg; }

        /** Takes another afconvert program (it need not exist) and rebuilds the save formats. */
        void setAfconvert (const juce::File& program);
        const juce::File& getAfconvert() const noexcept                 { return formats->afconvert; }

        /** The file-chooser wildcard of every readable file. */
        juce::String getReadableWildcard() const;

        /** Rebuilds the offered save formats: WAV, AIFF, FLAC, Ogg Vorbis, then FFmpeg's and
            afconvert's formats when those exist. */
        void refreshSaveFormats();
        /** The offered formats; message thread, valid until the next refreshSaveFormats. */
        const std::vector<SaveFormat>& getSaveFormats() const noexcept  { return formats->saveFormats; }

        /** The programs and the save formats made for them, replaced whole when either program
            changes. A job on another thread takes one snapshot when it starts and reads only
            that, so a change of program cannot pull a save format away under it. */
        struct Formats
        {
            FFmpeg ffmpeg;
            juce::File afconvert;
            std::vector<SaveFormat> saveFormats;
        };

        /** The current snapshot; any thread. */
        std::shared_ptr<const Formats> getFormats() const;

        /** The offered format of exactly that name; also the native Opus writer, which
            documents opened from Opus files keep. Valid until the next refreshSaveFormats. */
        const SaveFormat* findSaveFormat (const juce::String& name) const;

        /** Makes the document's save settings name a format that can be saved. */
        void chooseSaveFormatFor (Document& document, const juce::File& file) const;

        //==============================================================================
        // Opening

        /** What an opened file lacked, in figures; open's message says the same in words. */
        struct ReadLoss
        {
            double readSeconds = 0.0;       // the audio that could be read
            double declaredSeconds = 0.0;   // what the file declares when more than could be read, else 0
            double silencedSeconds = 0.0;   // damaged parts within, which play as silence
            bool cutShort = false;          // the stream stops before its end, so how much is missing is unknown
            bool unfinishedHeader = false;  // sizes never written: the audio was read to the file's end

            /** Whether audio the file holds or declares is missing from what was read. */
            bool losesAudio() const noexcept    { return declaredSeconds > readSeconds || silencedSeconds > 0.0 || cutShort; }
            bool isWhole() const noexcept       { return ! losesAudio() && ! unfinishedHeader; }
        };

        /** The opened document, or null with error set (empty when cancelled). A document
            with error set is what could be read of a damaged file, and error says how much;
            `loss`, when given, gets the same in figures (whole for a whole file). */
        std::unique_ptr<Document> open (const juce::File& file, ScratchSpace& scratch,
                                        const ProgressCallback& progress, juce::String& error,
                                        ReadLoss* loss = nullptr);

        /** The file's main audio ready to become a track of a document at sampleRate with
            documentChannels: opened (progress 0 to 0.5), then conformed (0.5 to 1) to the
            file's own channels when it has one or two, else to the document's. Nothing with
            error set on failure, empty when cancelled; audio with error set from a damaged
            file, as open gives it. Any thread. */
        std::optional<EditList> openAsTrack (const juce::File& file, double sampleRate, int documentChannels,
                                             ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);

        /** A "._" file with the AppleDouble magic: a Mac's Finder information, not audio. */
        static bool isAppleDouble (const juce::File& file);

        /** A WAV file whose samples are really a compressed surround bitstream (DTS, IEC 61937). */
        static bool holdsEncodedBitstream (const juce::File& file);

        /** Remembers a workspace that reads a user's file in place, for saves over that file. */
        void track (const std::shared_ptr<FileWorkspace>& workspace);

        /** Short speaker names of a WAV channel mask, or empty when they do not fit the count. */
        static juce::StringArray speakersFromChannelMask (int mask, int numChannels);

        /** The FLAC format's channel order for 3 to 8 channels; empty otherwise. */
        static juce::StringArray flacSpeakers (int numChannels);

        //==============================================================================
        // Saving

        /** Writes the state's main audio in the settings' format. False with error set, or
            with error empty when cancelled; the target is untouched then. True with error set:
            saved, and error says what the file could not keep (streams of a movie). */
        bool save (const DocumentState& state, const FileSettings& settings, const juce::File& target,
                   const ProgressCallback& progress, juce::String& error);

        /** The names of the document's tags and INFO items that a file in the format cannot
            hold, and then samplesLostIn when it says something, for the question before a save. */
        static juce::StringArray tagsLostIn (const FileSettings& settings, const SaveFormat& format);

        /** What a save in the format makes of samples its writer can't make (ADPCM in a WAV):
            "IMA ADPCM samples (saved as 16-bit)"; empty when it keeps them. */
        static juce::String samplesLostIn (const FileSettings& settings, const SaveFormat& format);

        /** Saves through FFmpeg: a temporary 32-bit float WAV, then FFmpeg's encoder for the
            format's export row, into a hidden sibling that is swapped over the target. */
        bool saveWithFFmpeg (const DocumentState& state, const FileSettings& settings, const SaveFormat& format,
                             const juce::File& target, const ProgressCallback& progress, juce::String& error);

        /** Saves AAC or Apple Lossless through the afconvert program, the same way. */
        bool saveWithAfconvert (const DocumentState& state, const FileSettings& settings, const SaveFormat& format,
                                const juce::File& target, const ProgressCallback& progress, juce::String& error);

        /** The hidden sibling an outside encoder writes: "." + name without extension +
            ".varn-saving" + the format's extension. */
        static juce::File getEncodingFile (const juce::File& target, const juce::String& extension);

        //==============================================================================
        // Movies

        /** The movie's sound tracks as a document: the first as the main audio, every further
            one as a track. Null with error set (empty when cancelled). */
        std::unique_ptr<Document> openMovie (const juce::File& movie, ScratchSpace& scratch,
                                             const ProgressCallback& progress, juce::String& error);

        /** A new movie at the target: every stream of the settings' movie file but its sound
            copied unchanged, the sound replaced by the main audio and (unless fullMix) every
            track. Streams the target's kind of file cannot hold are named in error, and the
            save still succeeds. */
        bool saveMovie (const DocumentState& state, const FileSettings& settings, const juce::File& target,
                        const ProgressCallback& progress, juce::String& error);

        /** Moves a complete, written file over the target. Documents reading the target in
            place go on reading the old audio from a hidden sibling that goes with them. */
        bool swapIntoPlace (const juce::File& written, const juce::File& target, juce::String& error);

        /** Appends kept chunks to a finished WAV or AIFF file of the same container. */
        static bool appendChunks (const juce::File& file, const std::vector<FileSettings::Chunk>& chunks,
                                  const juce::String& container);

        /** Puts the broadcast chunk's version, UMID and loudness that readInfoList found
            into a finished WAV file's broadcast chunk. */
        static bool writeBroadcastFields (const juce::File& file, const juce::StringPairArray& metadata);

        /** The hidden sibling a save writes before the swap: "." + name + ".varn-saving". */
        static juce::File getSavingFile (const juce::File& target);
        /** Why a save couldn't hold its sibling: another save writes it, or it couldn't be made. */
        static juce::String siblingError (const SavingSibling& held, const juce::File& target);

        //==============================================================================
        // Markers, loops, kept chunks and channel names in file metadata

        /** The markers, regions and loop of a WAV or AIFF file's metadata; cueIds, when given,
            gets the cue point's id of each marker and region by its id. */
        static MarkerList markersFromMetadata (const juce::StringPairArray& pairs, std::map<int, int>* cueIds = nullptr);
        /** A note of a cue point (a WAV file's adtl "note", an AIFF file's comment). */
        struct CueNote
        {
            int item = 0;               // the marker or region it belongs to; 0: none, it keeps its cue id
            int cue = 0;
            juce::String text, timeStamp;
        };

        /** The pairs of the markers, regions and loop, and the notes: each on the cue point of
            its marker or region. */
        static void markersToMetadata (const MarkerList& markers, juce::StringPairArray& pairs,
                                       bool regionsAsRegions, bool aiffStyle, const std::vector<CueNote>& notes = {});
        /** The notes the metadata holds that still belong to a marker or region of markers (one
            that came from their cue point and still has its name), and those that belong to no
            cue point of the file. */
        static std::vector<CueNote> cueNotesOf (const juce::StringPairArray& pairs, const MarkerList& markers);
        static void removeMarkerMetadata (juce::StringPairArray& pairs);

        /** Markers and regions as the chapters of Vorbis comments ("CHAPTER001" with a time,
            "CHAPTER001NAME", and our "CHAPTER001END" for a region), the loop as "LOOPSTART"
            and "LOOPLENGTH" in frames: what a FLAC file keeps. */
        static juce::StringPairArray markersToVorbisComments (const MarkerList& markers, double sampleRate);
        static MarkerList markersFromVorbisComments (const juce::StringPairArray& comments, double sampleRate);

        /** An M4A file's chapters as markers: one at each chapter's start, named by its title.
            An untitled chapter at the start before others stands for the time before the first. */
        static MarkerList markersFromChapters (const std::vector<FFmpegOutput::Chapter>& chapters, double sampleRate);
        /** Markers, and regions as two markers ("name" and "name [end]"), as the chapters of an
            M4A file of that length: each runs to the next, and an untitled one fills the time
            before the first (readers take a file's first chapter to start at its start). */
        static std::vector<FFmpegOutput::Chapter> markersToChapters (const MarkerList& markers, double sampleRate,
                                                                     juce::int64 length);

        /** The items of a WAV file's LIST INFO chunk ("IART", "INAM", ...) into metadata
            under their ids; every item, whatever its size or id. Also the broadcast chunk's
            version, UMID and loudness, which writeBroadcastFields puts back. */
        static void readInfoList (const juce::File& file, juce::StringPairArray& metadata);
        static void readInfoList (juce::InputStream& in, juce::StringPairArray& metadata);

        /** The chunks of a WAV or AIFF file that saves write back; container becomes "WAVE",
            "AIFF" or empty. */
        static std::vector<FileSettings::Chunk> readOtherChunks (const juce::File& file, juce::String& container);
        static std::vector<FileSettings::Chunk> readOtherChunks (juce::InputStream& in, juce::String& container);

        /** The metadata the class library reads from a WAV or AIFF file's chunks (cue points,
            labels, loops, the broadcast chunk), also where it can't decode the samples. */
        static juce::StringPairArray readChunkMetadata (const juce::File& file);

        /** The iXML chunk of a WAV, RF64 or BW64 file, or empty. */
        static juce::String readIXML (const juce::File& file);
        static juce::String readIXML (juce::InputStream& in);

        static juce::StringArray channelNamesFromIXML (const juce::String& xml, int numChannels);

        /** A LIST chunk of every INFO item in metadata (FileTags::isInfoItem) that has a text,
            in their order; a chunk with no id when there is none. */
        static FileSettings::Chunk infoListChunk (const juce::StringPairArray& metadata);

        /** "WAVE" (also for RF64 and BW64), "AIFF" or empty, from the first 12 bytes. */
        static juce::String containerOf (juce::InputStream& in);

        //==============================================================================
        // Sets of mono files

        /** The files of the mono set the file belongs to, in channel order; empty for none. */
        static std::vector<juce::File> findSurroundSet (const juce::File& file);
        /** The file a combined document is named after (Mix.L.wav gives Mix.wav). */
        static juce::File getSurroundSetFile (const std::vector<juce::File>& files);
        std::unique_ptr<Document> openSurroundSet (const std::vector<juce::File>& files, ScratchSpace& scratch,
                                                   const ProgressCallback& progress, juce::String& error);

        /** One file per channel, named by speaker (Song.L.wav) or by number (Song.1.wav). */
        static std::vector<juce::File> getSplitFiles (const juce::File& file, int numChannels,
                                                      const juce::StringArray& channelNames);
        bool saveSplit (const DocumentState& state, const FileSettings& settings, const std::vector<juce::File>& files,
                        ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);

    private:
        //==============================================================================
        std::unique_ptr<Document> openFile (const juce::File& file, ScratchSpace& scratch,
                                            const ProgressCallback& progress, juce::String& error, ReadLoss* loss);
        std::unique_ptr<Document> openThroughFFmpeg (const juce::File& file, ScratchSpace& scratch,
                                                     const ProgressCallback& progress, juce::String& error, ReadLoss& loss);
        std::unique_ptr<Document> documentFrom (std::shared_ptr<const Workspace> workspace, const juce::File& file,
                                                FileSettings settings, const juce::StringArray& readerNames);

        const SaveFormat* findSaveFormat (const Formats& snapshot, const juce::String& name) const;
        void installFormats (FFmpeg program, juce::File afconvertProgram);

        SaveFormat nativeOpus;
        std::shared_ptr<const Formats> formats;
        juce::SpinLock formatsLock;
        juce::CriticalSection lock;
        std::vector<std::weak_ptr<FileWorkspace>> trackedWorkspaces;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileIO)
    };
}
