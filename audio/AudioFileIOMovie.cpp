/*
 * Turns a movie's sound into an editable document and puts the edited sound back into a movie. On
 * opening, the movie's sound is decoded to scratch files; the first becomes the main audio and the
 * others become tracks fitted to its rate and length. On saving, each source goes through a
 * temporary WAV file, and the list of these is handed over to build a sibling of the target, which
 * is swapped into place last. The two directions meet in the movieTracks map, keyed by track id
 * with 0 for the main audio.
 */
#include "audio/AudioFileIO.h"

#include "audio/Mix.h"
#include "audio/SavingSibling.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/Speakers.h"
#include "platform/Movie.h"
#include "processing/ConformAudio.h"

namespace varn
{
    namespace
    {
        // Bounds the memory a source takes however long it is, and sets how often a cancel is
        // noticed: once per block.
        constexpr int movieBlockFrames = 65536;

        /** Temporary files that go when the save ends, whatever the outcome. */
        struct TemporaryFiles
        {
            std::vector<juce::File> files;

            ~TemporaryFiles()
            {
                for (const auto& f : files)
                    f.deleteFile();
            }
        };

        /** Writes one source as it is heard on its own (its volume automation applied) into a
            32-bit float WAV file. False after a failed write or a cancel (error then empty). */
        bool writeSource (const DocumentState& state, int key, const juce::File& file, int sourceIndex, int numSources,
                          const ProgressCallback& progress, juce::String& error)
        {
            // Key 0 stands for the main audio. A key that matches no track also takes its channel
            // count and rate from the main audio.
            const auto* track = key == 0 ? nullptr : state.findTrack (key);
            const auto& audio = track != nullptr ? track->audio : state.audio;
            // Tracks are written to the main audio's length too, not their own, so all the sounds
            // of one save have equal length.
            const auto mainLength = state.audio.getLength();
            const auto channels = audio.getNumChannels();

            const auto writeFailed = [&]
            {
                error = tr ("Varn couldn't write the video's sound to a temporary file.");
                return false;
            };

            auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

            if (! stream->openedOk() || channels <= 0)
                return writeFailed();

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), audio.getSampleRate(), (unsigned int) channels, 32, {}, 0));

            if (writer == nullptr)
                return writeFailed();

            // Released only after the null check: a failed createWriterFor doesn't take the
            // stream, so until here the unique_ptr must still free it.
            stream.release();   // the writer owns it now

            juce::AudioBuffer<float> block (channels, movieBlockFrames);
            std::vector<float> temp;

            for (juce::int64 start = 0; start < mainLength; start += movieBlockFrames)
            {
                // The last block is usually short: 100000 frames are written as 65536 and then
                // 34464.
                const auto frames = (int) juce::jmin ((juce::int64) movieBlockFrames, mainLength - start);
                Mix::readAsEdited (state, key, block, start, frames, temp);

                if (! writer->writeFromAudioSampleBuffer (block, 0, frames))
                    return writeFailed();

                // Writing the sources fills the first fifth of the progress. With two sources of
                // 131072 frames, the second block of the second source gives done = 131072 + 65536
                // = 196608, and 0.2 * 196608 / 262144 = 0.15.
                const auto done = (double) sourceIndex * (double) mainLength + (double) start;
                const auto fraction = 0.2 * done / ((double) juce::jmax ((juce::int64) 1, mainLength) * numSources);

                if (! reportProgress (progress, fraction))
                {
                    error = {};
                    return false;
                }
            }

            // Flushing here lets a failure to finish the file reach the caller; the writer's
            // destructor has no way to report one.
            if (! writer->flush())
                return writeFailed();

            return true;
        }
    }

    //==============================================================================
    std::unique_ptr<Document> AudioFileIO::openMovie (const juce::File& movie, ScratchSpace& scratch,
                                                      const ProgressCallback& progress, juce::String& error)
    {
        const auto snapshot = getFormats();
        auto opened = Movie::open (snapshot->ffmpeg, movie, scratch.getFolder(), progress, error);

        if (! opened)
            return {};

        DocumentState state;
        std::map<int, Movie::TrackInfo> movieTracks;

        // The files, names and tracks of the opened movie are parallel lists, so one index serves
        // all three.
        for (size_t i = 0; i < opened->files.size(); ++i)
        {
            auto workspace = FileWorkspace::open (opened->files[i], *this);

            if (workspace == nullptr)
            {
                // No workspace owns this file or the ones after it yet, so they would stay in the
                // scratch folder if they weren't deleted here.
                for (const auto& f : opened->files)
                    f.deleteFile();

                error = tr ("Varn couldn't read the sound it decoded from \"{0}\".", movie.getFileName());
                return {};
            }

            // From here on the workspace is responsible for deleting the decoded file.
            workspace->setDeleteWhenDone();
            auto audio = EditList::fromWorkspace (workspace);

            if (i == 0)
            {
                state.audio = std::move (audio);
                movieTracks[0] = opened->tracks[i];

                if (state.audio.getNumChannels() >= 3)
                    state.channelNames = Speakers::guess (state.audio);

                continue;
            }

            const auto mainRate = state.audio.getSampleRate();
            const auto mainLength = state.audio.getLength();

            // The rate has to be matched before the length, because frame counts compare only at
            // one rate. Ten seconds at 44100 Hz are 441000 frames; against a 48000 Hz main audio
            // of 480000 they would wrongly gain 39000 frames of silence.
            if (audio.getSampleRate() != mainRate)
            {
                // A conversion that yields nothing leaves the track at its own rate.
                juce::String conversionError;

                if (auto converted = conformAudio (audio, mainRate, audio.getNumChannels(), scratch, {}, conversionError))
                    audio = std::move (*converted);
            }

            // Every track ends exactly where the main audio does: a shorter one is padded with
            // silence, a longer one loses its tail.
            if (audio.getLength() < mainLength)
                audio = audio.insertSilence (audio.getLength(), mainLength - audio.getLength());
            else if (audio.getLength() > mainLength)
                audio = audio.erase ({ mainLength, audio.getLength() });

            Track track;
            track.id = state.nextTrackId++;
            track.name = opened->names[(int) i];
            track.audio = std::move (audio);
            // Stored under the new track id rather than the index, since saveMovie looks the entry
            // up by id.
            movieTracks[track.id] = opened->tracks[i];
            state.tracks.push_back (std::move (track));
        }

        // Read before the state is moved into the document, after which it can't be relied on.
        const auto mainLength = state.audio.getLength();
        auto document = std::make_unique<Document> (std::move (state));
        document->fileSettings.format = "Video";
        document->fileSettings.bitDepth = 32;
        document->fileSettings.movieFile = movie;
        document->fileSettings.movieLength = mainLength;
        document->fileSettings.movieTracks = std::move (movieTracks);
        document->setFile (movie);
        document->markAsSaved();
        return document;
    }

    bool AudioFileIO::saveMovie (const DocumentState& state, const FileSettings& settings, const juce::File& target,
                                 const ProgressCallback& progress, juce::String& error)
    {
        const auto snapshot = getFormats();

        std::vector<int> sources { 0 };

        // With fullMix set, key 0 stays the only source and the tracks get no sound of their own
        // in the movie.
        if (! settings.fullMix)
            for (const auto& track : state.tracks)
                sources.push_back (track.id);

        TemporaryFiles temporaries;
        std::vector<Movie::Sound> sounds;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            Movie::Sound sound;
            sound.file = ScratchSpace::temporaryFile (".wav");
            // Listed before anything is written, so that a failed or cancelled writeSource leaves
            // no partial file behind.
            temporaries.files.push_back (sound.file);

            // A track added after the movie was opened has no entry here and keeps the defaults of
            // Movie::Sound.
            if (const auto found = settings.movieTracks.find (sources[i]); found != settings.movieTracks.end())
            {
                sound.language = found->second.language;
                sound.enabled = found->second.enabled;
                sound.alternateGroup = found->second.alternateGroup;
            }

            // A sound that was disabled among several would otherwise stay disabled as the movie's
            // only one.
            if (sources.size() == 1)
                sound.enabled = true;

            if (! writeSource (state, sources[i], sound.file, (int) i, (int) sources.size(), progress, error))
                return false;

            sounds.push_back (sound);
        }

        const auto sibling = getEncodingFile (target, target.getFileExtension());
        // Held until the function returns, so it covers both the encoding and the swap.
        const SavingSibling held (sibling);
        if (! held.isHeld())
        {
            error = siblingError (held, target);
            return false;
        }
        juce::StringArray leftOut;

        // The sibling was made empty beforehand: a program that wrote nothing left it so.
        if (! Movie::replaceAudio (snapshot->ffmpeg, settings.movieFile, sounds, sibling,
                                   progressSlice (progress, 0.2, 0.8), error, leftOut)
            || sibling.getSize() == 0)
        {
            sibling.deleteFile();
            return false;
        }

        if (swapIntoPlace (sibling, target, error))
        {
            // A successful save can still set error: it then carries a notice of what was left
            // out, so callers should read it even when the result is true.
            if (! leftOut.isEmpty())
                error = tr ("\"{0}\" was saved without what a file of its kind can't hold: {1}.",
                            target.getFileName(), leftOut.joinIntoString (", "));
            return true;
        }

        // After a failed swap the finished sibling is of no use and would be left next to the
        // target.
        sibling.deleteFile();
        return false;
    }
}
