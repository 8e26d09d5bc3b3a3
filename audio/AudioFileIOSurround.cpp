/*
 * Treats a group of mono files, one per speaker, as one multichannel document. A file name is
 * taken apart into base, separator and speaker, findSurroundSet gathers the siblings that share
 * the first two, and openSurroundSet combines their audio through a scratch file into a new
 * document. The order of the file list is the channel order throughout. Going the other way,
 * getSplitFiles works out the names and saveSplit writes one mono file for each channel.
 */
#include "audio/AudioFileIO.h"

#include "document/ApproximateEquality.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "document/Speakers.h"

#include <map>

namespace varn
{
    namespace
    {
        constexpr int combineChunkFrames = 65536;

        struct SplitName
        {
            juce::String base;
            juce::juce_wchar separator = 0;
            int speaker = 0;
        };

        // Cuts the name at its last separator of whichever kind: "Song_A.L" gives base "Song_A",
        // separator "." and the number Speakers::fromName finds for "L". A name without a
        // separator, or with its last one at the very start, gives the default result, whose
        // speaker is 0; callers read 0 as not part of a set.
        SplitName splitSetName (const juce::File& file)
        {
            const auto name = file.getFileNameWithoutExtension();
            int at = -1;

            for (auto separator : { ".", "_", "-", " " })
                at = juce::jmax (at, name.lastIndexOf (separator));

            if (at <= 0)
                return {};

            return { name.substring (0, at), name[at], (int) Speakers::fromName (name.substring (at + 1)) };
        }
    }

    std::vector<juce::File> AudioFileIO::findSurroundSet (const juce::File& file)
    {
        const auto chosen = splitSetName (file);

        if (chosen.speaker == 0)
            return {};

        // Keyed by speaker number, so the files come out in ascending speaker order whatever order
        // the directory lists them in.
        std::map<int, juce::File> found;

        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false,
                                                                 "*" + file.getFileExtension(), juce::File::findFiles))
        {
            const auto member = entry.getFile();
            const auto split = splitSetName (member);

            if (split.speaker == 0 || split.separator != chosen.separator || split.base != chosen.base)
                continue;

            // Two files for one speaker make the set ambiguous, so no set is returned rather than
            // a guess.
            if (found.count (split.speaker) != 0)
                return {};

            found[split.speaker] = member;
        }

        // Left and right must both be there; a set of just centre and LFE files, say, is not
        // accepted.
        if (found.size() < 2 || found.count (juce::AudioChannelSet::left) == 0 || found.count (juce::AudioChannelSet::right) == 0)
            return {};

        std::vector<juce::File> files;

        for (const auto& [speaker, member] : found)
            files.push_back (member);

        return files;
    }

    // "Song.L.wav" gives "Song.wav" in the same folder. The name is only worked out here; no file
    // is created.
    juce::File AudioFileIO::getSurroundSetFile (const std::vector<juce::File>& files)
    {
        if (files.empty())
            return {};

        return files.front().getSiblingFile (splitSetName (files.front()).base + files.front().getFileExtension());
    }

    std::unique_ptr<Document> AudioFileIO::openSurroundSet (const std::vector<juce::File>& files, ScratchSpace& scratch,
                                                            const ProgressCallback& progress, juce::String& error)
    {
        std::vector<std::unique_ptr<Document>> documents;
        juce::StringArray names;

        for (const auto& file : files)
        {
            // An empty progress callback goes to open, so the progress passed in covers the
            // combining alone.
            auto document = open (file, scratch, {}, error);

            if (document == nullptr)
                return {};

            const auto state = document->getState();

            if (state->audio.getNumChannels() != 1
                 || (! documents.empty() && ! approximatelyEqual (state->audio.getSampleRate(),
                                                                   documents.front()->getState()->audio.getSampleRate())))
            {
                error = tr ("\"{0}\" doesn't go with the rest of its set: they need to be mono files at the same sample rate. "
                            "(To open the files one by one, turn off Open Split Mono Files as One Document in Settings, under General.)",
                            file.getFileName());
                return {};
            }

            names.add (Speakers::nameOf ((Speakers::ChannelType) splitSetName (file).speaker));
            documents.push_back (std::move (document));
        }

        if (documents.empty())
            return {};

        std::vector<Document::StatePtr> states;
        juce::int64 length = 0;

        // The longest file sets the length of the result.
        for (auto& document : documents)
        {
            states.push_back (document->getState());
            length = juce::jmax (length, states.back()->audio.getLength());
        }

        const int channels = (int) states.size();
        const double rate = states.front()->audio.getSampleRate();
        auto writer = scratch.createWriter (channels, rate);

        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return {};
        }

        juce::AudioBuffer<float> mono (1, combineChunkFrames), combined (channels, combineChunkFrames);

        // Works in chunks to keep memory bounded: 150000 frames are read as 65536, 65536 and
        // 18928. A length of 0 skips the loop, and with it the division by length.
        for (juce::int64 start = 0; start < length; start += combineChunkFrames)
        {
            const int n = (int) juce::jmin ((juce::int64) combineChunkFrames, length - start);

            for (int c = 0; c < channels; ++c)
            {
                states[(size_t) c]->audio.read (mono, 0, start, n);
                combined.copyFrom (c, 0, mono, 0, 0, n);
            }

            writer->write (combined, 0, n);

            // A false return stops the work; unlike the failures above, this sets no error text.
            if (! reportProgress (progress, (double) start / (double) length))
                return {};
        }

        auto workspace = writer->finish();

        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish combining the files.");
            return {};
        }

        // Markers and file settings come from the first file; those of the others are not carried
        // over.
        auto document = std::make_unique<Document> (EditList::fromWorkspace (workspace), states.front()->markers, names);
        document->fileSettings = documents.front()->fileSettings;
        document->setFile (getSurroundSetFile (files));
        document->splitFiles = files;
        document->markAsSaved();
        return document;
    }

    std::vector<juce::File> AudioFileIO::getSplitFiles (const juce::File& file, int numChannels,
                                                        const juce::StringArray& channelNames)
    {
        auto types = Speakers::fromNames (channelNames, numChannels);

        // Names that don't give one speaker per channel, or don't form a layout, are replaced as a
        // whole by the standard speakers for the count.
        if ((int) types.size() != numChannels || ! Speakers::isLayout (types))
            types = Speakers::standardFor (numChannels);

        std::vector<juce::File> files;

        for (int i = 0; i < numChannels; ++i)
        {
            auto suffix = i < (int) types.size() ? Speakers::nameOf (types[(size_t) i]) : juce::String();

            // A channel with no speaker name is numbered from 1, so the third becomes
            // "Song.3.wav".
            if (suffix.isEmpty())
                suffix = juce::String (i + 1);

            files.push_back (file.getSiblingFile (file.getFileNameWithoutExtension() + "." + suffix + file.getFileExtension()));
        }

        return files;
    }

    bool AudioFileIO::saveSplit (const DocumentState& state, const FileSettings& settings, const std::vector<juce::File>& files,
                                 ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        const int channels = state.audio.getNumChannels();

        if ((int) files.size() != channels)
        {
            error = tr ("Varn can't save {0} channels to {1} files.", channels, (int) files.size());
            return false;
        }

        for (int i = 0; i < channels; ++i)
        {
            // With 4 channels, the third has the stretch from 0.5 to 0.75 of the progress, its
            // first half for extracting and the second for saving.
            const auto share = progressSlice (progress, (double) i / channels, 1.0 / channels);
            auto mono = extractChannels (state.audio, { 0, state.audio.getLength() }, { i }, scratch,
                                         progressSlice (share, 0.0, 0.5));

            if (! mono)
            {
                if (error.isEmpty())
                    error = tr ("Varn couldn't make the mono files to save. The scratch disk may be full.");

                return false;
            }

            // The copy keeps the rest of the state, such as the markers, but channel names for the
            // whole document wouldn't fit one channel.
            DocumentState single = state;
            single.audio = std::move (*mono);
            single.channelNames.clear();

            if (! save (single, settings, files[(size_t) i], progressSlice (share, 0.5, 0.5), error))
                return false;
        }

        return true;
    }
}
