#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    /** Where the Python tools live in the AI folder and whether one is installed. What is
        installed is decided only by what is on disk: an environment counts when its tool
        exists and its "varn-requirements.txt" holds exactly its pinned list, the chord model
        when its file has exactly the published size. */
    class AISetup
    {
    public:
        /** One Python environment under AI/"envs". */
        struct Environment
        {
            juce::String name;          // folder name
            juce::String title;         // shown to the user through tr
            juce::String tool;          // the program in "bin" that proves it works
            juce::String requirements;  // the pinned list, byte for byte as written to disk
            bool cpuOnly = false;
        };

        /** Whether the Python tools can run here: 64-bit Linux on x86-64 or ARM64. */
        static bool isSupported();

        /** The AI folder: VARN_AI_DIR when it is an absolute path, else "AI" in the data folder. */
        static juce::File getDirectory();

        static const Environment& getSeparation();
        static const Environment& getGenerate();
        static const Environment& getChords();

        /** The compute device an environment's tools use: "cuda" where the NVIDIA driver is
            loaded, else "cpu". */
        static juce::String getDevice (const Environment& environment);

        static juce::File getEnvironmentDirectory (const Environment& environment);
        static juce::File getTool (const Environment& environment, const juce::String& toolName);
        static juce::File getPython (const Environment& environment);
        static bool isInstalled (const Environment& environment);

        /** The generation model's folder; it counts as installed once "varn-complete" is in it. */
        static juce::File getStableAudioDirectory();
        static bool isStableAudioInstalled();

        static juce::File getChordModelFile();
        static bool isChordModelInstalled();
        static constexpr juce::int64 chordModelBytes = 27523646;

        //==============================================================================
        // Installing. Each blocks a worker thread for as long as it takes; progress may be
        // empty, and receives -1 while the amount is unknown; status hears one line for the
        // user at a time. A failure sets error; a stop by the user leaves it empty.
        using StatusCallback = std::function<void (const juce::String&)>;

        /** One stage's share of an install's progress, as progressSlice, except that an
            unknown amount (-1) reaches the parent unchanged. */
        static ProgressCallback progressPart (const ProgressCallback& parent, double start, double span);

        /** VARN_MODEL_SERVER when set, else the built-in address; no trailing "/". */
        static juce::String getModelServer();
        /** The package manager, AI/"uv"/<version>/"uv". */
        static juce::File getUv();

        /** Where the installer and the chord model come from, with their digests: settings of
            the build, replaceable in tests. An empty digest refuses the download. */
        struct Sources
        {
            juce::String uvArchive, uvSha256, chordModel, chordSha256;
        };
        static Sources getSources();
        static inline std::function<Sources()> sourcesForTesting;

        /** Hears the bytes received so far and the server's length (-1 when it gave none). */
        using BytesCallback = std::function<void (juce::int64 received, juce::int64 total)>;

        /** Looks at a downloaded file before it is installed; false with an error refuses it. */
        using ContentCheck = std::function<bool (const juce::File& downloaded, juce::String& error)>;

        /** Downloads url into file by way of a ".partial" sibling, and installs it only when it
            is exactly expectedSize bytes (when 0 or more) and has the digest: a SHA-1 (40 hex
            digits) or SHA-256 (64). Without a digest only a file of known size that passes
            check is taken; anything else is refused before it is asked for. Redirects are
            followed only to addresses ServiceUrl allows. */
        static bool download (const juce::String& url, const juce::File& file, const juce::String& digest,
                              const ProgressCallback& progress, juce::String& error, juce::int64 expectedSize = -1,
                              const BytesCallback& bytes = {}, const ContentCheck& check = {});
        /** The SHA-256 (or SHA-1) of the file in lower-case hex; empty when it cannot be read. */
        static juce::String sha256Of (const juce::File& file);
        static juce::String digestOf (const juce::File& file, bool sha1);

        /** Unpacks a .tar.gz into destination (replacing it), dropping stripComponents leading
            parts of each name. Refused, with nothing left behind, when any member is absolute,
            has a ".." part or is a link: it is unpacked beside destination and moved into
            place only once all of it passed. */
        static bool unpackArchive (const juce::File& archive, const juce::File& destination, int stripComponents, juce::String& error);

        static bool installUv (const ProgressCallback& progress, const StatusCallback& status, juce::String& error);
        /** Builds the environment from nothing with uv; its marker is written last. */
        static bool install (const Environment& environment, const ProgressCallback& progress, const StatusCallback& status,
                             juce::String& error);
        static bool installChordModel (const ProgressCallback& progress, const StatusCallback& status, juce::String& error);
        /** The files the model server's manifest lists, skipping those already right; the
            "varn-complete" marker (the manifest) is written last. */
        static bool installStableAudio (const ProgressCallback& progress, const StatusCallback& status, juce::String& error);

        /** Runs command[0] with the arguments and, added to its own environment only, the
            "NAME=value" entries; its lines go to status. False with the tool's own error
            message when it exits other than 0; false with an empty error on a stop. */
        static bool runTool (const juce::StringArray& command, const juce::StringArray& environment, const StatusCallback& status,
                             const ProgressCallback& progress, juce::String& error);

        AISetup() = delete;
    };
}
