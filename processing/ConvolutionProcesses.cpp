/*
 * Runs audio through an impulse response, taken either from a list of synthetic rooms and impulse
 * files or from the impulse the clipboard process holds. A folder scan turns the files into a
 * name-sorted list, which is appended to the rooms so that one index covers both. Both renders
 * then follow the same path: get the impulse at the source's rate, turn the parameters into
 * Convolution::Settings, call Convolution::render and keep its error text. The order of rooms
 * before files is shared by the choice list, the loader and the error message, so it has to change
 * in all three together.
 */
#include "processing/ConvolutionProcesses.h"

#include "processing/analysis/Generator.h"

#include "document/Localization.h"
#include "document/Workspace.h"
#include "processing/ProcessRegistry.h"
#include "processing/Spaces.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>

namespace varn
{
    namespace
    {
        // Caps how much of a file is decoded, so a long recording in the folder costs limited
        // memory; at 48000 Hz it allows 1440000 frames per channel.
        constexpr int maxImpulseSeconds = 30;
        // The top folder counts as depth 0, so folders down to depth 32 are read and anything
        // below them is left out.
        constexpr int maxFolderDepth = 32;
        constexpr juce::int64 minimumImpulseBytes = 1024;

        ProcessInfo convolutionInfo (const char* id, const char* title)
        {
            return ProcessInfo::builtIn (id, title, "Effects", true);
        }

        bool hasKnownExtension (const juce::File& file)
        {
            // getFileExtension keeps the dot and the result is lowered first, so the entries here
            // need a leading dot and lower case; "HALL.WAV" then matches ".wav".
            static const juce::StringArray known { ".wav", ".aif", ".aiff", ".aifc", ".flac" };
            return known.contains (file.getFileExtension().toLowerCase());
        }

        /** The first system-wide XDG data folder. */
        juce::File systemDataFolder()
        {
            // The variable is a colon-separated list in order of preference. Relative entries are
            // skipped, so "share:/opt/share" yields /opt/share.
            auto dirs = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}), ":", {});
            for (const auto& d : dirs)
                if (juce::File::isAbsolutePath (d))
                    return juce::File (d);
            return juce::File ("/usr/local/share");
        }

        juce::String canonicalPath (const juce::File& folder)
        {
            // realpath resolves links and ".." parts, so two routes to one folder give the same
            // string, which is what the visited set in collectFiles relies on. When it fails, the
            // unresolved path still serves as a key.
            char resolved[PATH_MAX];
            if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
                return juce::String::fromUTF8 (resolved);
            return folder.getFullPathName();
        }

        /** Every visible file below the folder, following links but entering each real folder
            only once, so a link back up the tree cannot make the walk go round for ever.
            Entries of one folder are visited in name order. */
        void collectFiles (const juce::File& folder, int depth, std::set<juce::String>& visited, juce::Array<juce::File>& out)
        {
            // The depth test comes first, so a folder refused for its depth is not marked as
            // visited and can still be entered later by a shorter route. The insert both records
            // the folder and tells whether it was new.
            if (depth > maxFolderDepth || ! visited.insert (canonicalPath (folder)).second)
                return;

            auto children = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*");
            // The order matters beyond looks: findImpulseFiles keeps the first file of a given
            // name, so sorting makes that choice repeatable.
            children.sort();
            for (const auto& child : children)
            {
                if (child.isDirectory())
                    collectFiles (child, depth + 1, visited, out);
                else
                    out.add (child);
            }
        }

        juce::String displayName (const juce::File& file, const juce::File& folder)
        {
            // The relative path keeps subfolders in the name, so Halls/Big.wav becomes "Halls/Big"
            // and does not clash with Rooms/Big.wav. Only known extensions are cut, because in a
            // name such as "Room 1.5" the part after the dot belongs to the name.
            auto name = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
            if (hasKnownExtension (file))
                name = name.upToLastOccurrenceOf (".", false, false);
            // The spelling is changed only in the displayed name; the file is still opened by its
            // real path. Two files that differ only in this spelling count as duplicates in
            // findImpulseFiles.
            return name.replace ("Accoustic", "Acoustic");
        }
    }

    //==============================================================================
    Convolution::Settings settingsFrom (const juce::NamedValueSet& params, bool normalise)
    {
        Convolution::Settings s;
        // Wet and dry always add up to 1: a mix of 30 gives wet 0.3 and dry 0.7.
        s.wet = (float) (getParam (params, "mix", 100.0) / 100.0);
        s.dry = 1.0f - s.wet;
        // The value is an index into getTailChoices, where 0 is "Add the tail", so reordering
        // those texts would reverse the meaning here.
        s.addTail = (int) getParam (params, "tail", 0.0) == 0;
        s.normalise = normalise;
        return s;
    }

    const juce::StringArray& getTailChoices()
    {
        static const juce::StringArray choices { "Add the tail", "Keep the length" };
        return choices;
    }

    //==============================================================================
    ImpulseVerb::ImpulseVerb() : files (findImpulseFiles()), info (convolutionInfo ("IVRB", "ImpulseVerb..."))
    {
        // The position in this list is the value of the "space" parameter. With eight rooms, 0 to
        // 7 are rooms and 8 is files[0]; loadImpulse undoes this by subtracting the room count.
        juce::StringArray spaces;
        for (const auto& room : Spaces::getAll())
            spaces.add (room.name);
        for (const auto& f : files)
            spaces.add (f.name);

        info.parameters = {
            ParameterSpec::choice ("space", "Space", spaces, 3),
            ParameterSpec::number ("mix", "Wet", "%", 0.0, 100.0, 30.0, 1.0),
            ParameterSpec::number ("length", "Length", "%", 10.0, 100.0, 100.0, 1.0),
            ParameterSpec::number ("predelay", "Pre-delay", "ms", 0.0, 250.0, 0.0, 1.0),
            ParameterSpec::choice ("tail", "Tail", getTailChoices()),
        };
    }

    juce::File ImpulseVerb::getUserFolder()
    {
        return Generator::getVarnDataDirectory().getChildFile ("Varn Impulses");
    }

    juce::File ImpulseVerb::getSharedFolder()
    {
        // An unset variable gives an empty string, which is not an absolute path, so it falls
        // through to the system folder just as a relative path does.
        const auto shared = juce::SystemStats::getEnvironmentVariable ("VARN_SHARED_IMPULSES", {});
        if (juce::File::isAbsolutePath (shared))
            return juce::File (shared);
        return systemDataFolder().getChildFile ("Varn").getChildFile ("Varn Impulses");
    }

    std::vector<ImpulseVerb::ImpulseFile> ImpulseVerb::findImpulseFiles()
    {
        // Walks the user's folder before the shared one and keeps the first file for each
        // displayed name, so a user's file hides a shared one called the same. This also holds
        // within one folder: Hall.aif and Hall.wav both become "Hall", and the one sorted first
        // stays.
        std::vector<ImpulseFile> found;
        std::set<juce::String> names;

        for (const auto& folder : { getUserFolder(), getSharedFolder() })
        {
            if (! folder.isDirectory())
                continue;

            // A new set for each top folder lets a real folder reachable from both be walked
            // twice; the name check below then drops files that come out with the same name.
            std::set<juce::String> visited;
            juce::Array<juce::File> candidates;
            collectFiles (folder, 0, visited, candidates);

            for (const auto& file : candidates)
            {
                const auto fileName = file.getFileName();
                // These tests need no decoding, so they come before the costlier ones. Names
                // starting with "._" are the companion files macOS leaves on foreign volumes, not
                // audio.
                if (fileName.startsWith ("._") || fileName.startsWith ("Icon") || file.getSize() < minimumImpulseBytes)
                    continue;

                const auto name = displayName (file, folder);
                if (names.count (name) > 0)
                    continue;
                // A file with a known extension is listed unopened, which keeps the scan quick but
                // means damage shows up only in loadImpulse. Any other file has to prove itself by
                // opening as audio.
                if (! hasKnownExtension (file) && openImpulse (file) == nullptr)
                    continue;

                // The name is reserved only once the file is accepted, so an unreadable file does
                // not block a good one of the same name.
                names.insert (name);
                found.push_back ({ file, name });
            }
        }

        // Natural order puts "Hall 2" before "Hall 10". The comparison ignores case, so "hall" and
        // "Hall" tie, and the stable sort leaves them in the order found, the user's folder first.
        std::stable_sort (found.begin(), found.end(), [] (const ImpulseFile& a, const ImpulseFile& b)
                          { return a.name.compareNatural (b.name, false) < 0; });
        return found;
    }

    std::unique_ptr<juce::AudioFormatReader> ImpulseVerb::openImpulse (const juce::File& file)
    {
        // The manager takes ownership of the formats and is needed only for this call. It tries
        // each format on the stream's content, which is how files without a known extension are
        // recognised; the reader then owns the stream.
        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);

        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
    }

    juce::AudioBuffer<float> ImpulseVerb::loadImpulse (int space, double sampleRate) const
    {
        const auto& rooms = Spaces::getAll();
        if (space >= 0 && space < (int) rooms.size())
            return Spaces::make (rooms[(size_t) space], sampleRate);

        // Continues the numbering after the rooms: with eight rooms, space 10 is files[2]. An
        // index outside both lists gives an empty buffer, which render reports as an error.
        const int index = space - (int) rooms.size();
        if (index < 0 || index >= (int) files.size())
            return {};

        auto reader = openImpulse (files[(size_t) index].file);
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1)
            return {};

        // The limit is counted at the file's own rate, before any conversion, and also keeps the
        // length within the int that the buffer takes.
        const auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * maxImpulseSeconds));
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) frames);
        if (! reader->read (&buffer, 0, (int) frames, 0, true, true))
            return {};

        // Wrapping the decoded audio as a workspace lets readImpulse handle it like any edit list
        // and bring it from the file's rate to the requested one.
        const auto workspace = std::make_shared<const MemoryWorkspace> (std::move (buffer), reader->sampleRate);
        return Convolution::readImpulse (EditList::fromWorkspace (workspace), sampleRate);
    }

    bool ImpulseVerb::render (const EditList& source, const juce::NamedValueSet& params,
                              WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const double rate = source.getSampleRate();
        const auto space = (int) getParam (params, "space", 3.0);
        auto impulse = loadImpulse (space, rate);
        if (impulse.getNumSamples() < 1)
        {
            // For a room the subtraction is negative and wraps to a huge size_t, so the range test
            // below fails and files is not read out of bounds.
            const auto index = (size_t) (space - (int) Spaces::getAll().size());
            keepRenderError (space >= 0 && index < files.size()
                               ? tr ("ImpulseVerb can't read the impulse {0}: it may have been moved or damaged. Choose another space.",
                                     files[index].name.quoted())
                               : tr ("ImpulseVerb has no such space: choose one of its list."));
            return false;
        }

        // Shortening has to come before the pre-delay, or the length percentage would count the
        // added silence too and cut more of the real impulse. A pre-delay of 20 ms at 44100 Hz
        // becomes 882 frames.
        Convolution::shorten (impulse, getParam (params, "length", 100.0) / 100.0);
        Convolution::delay (impulse, (int) std::nearbyint (rate * getParam (params, "predelay", 0.0) / 1000.0));

        juce::String error;
        const bool done = Convolution::render (source, impulse, settingsFrom (params, true), writer, progress, error);
        // The text is empty after a cancel, so a false result without a message is not a failure
        // to report.
        keepRenderError (error);
        return done;
    }

    //==============================================================================
    const ProcessInfo& ConvolveWithClipboard::getInfo() const
    {
        // Built once on the first call and shared by every instance, which works because nothing
        // in it depends on the object, unlike the space list of ImpulseVerb.
        static const ProcessInfo info = []
        {
            auto i = convolutionInfo ("CNVL", "Convolve with Clipboard...");
            i.parameters = {
                ParameterSpec::number ("mix", "Wet", "%", 0.0, 100.0, 100.0, 1.0),
                ParameterSpec::choice ("level", "Level", { "Match the original", "As it comes" }),
                ParameterSpec::choice ("tail", "Tail", getTailChoices()),
            };
            return i;
        }();
        return info;
    }

    juce::String ConvolveWithClipboard::getProblem (const EditList&) const
    {
        if (impulse.getLength() < 1)
            return "Convolve plays the selection through what's on the clipboard: copy an impulse first.";
        return {};
    }

    bool ConvolveWithClipboard::render (const EditList& source, const juce::NamedValueSet& params,
                                        WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        // Repeats the check of getProblem, so a render started without asking it first stops here,
        // before an empty impulse is read.
        if (impulse.getLength() < 1)
            return false;

        const auto buffer = Convolution::readImpulse (impulse, source.getSampleRate());
        // Index 0 is "Match the original", which scales the impulse to unit energy; "As it comes"
        // keeps the impulse's own level. ImpulseVerb offers no such choice and always normalises.
        const bool normalise = (int) getParam (params, "level", 0.0) == 0;
        juce::String error;
        const bool done = Convolution::render (source, buffer, settingsFrom (params, normalise), writer, progress, error);
        keepRenderError (error);
        return done;
    }

    //==============================================================================
    void addConvolutionProcesses (ProcessRegistry& registry)
    {
        registry.add<ImpulseVerb>();
        registry.add<ConvolveWithClipboard>();
    }
}
