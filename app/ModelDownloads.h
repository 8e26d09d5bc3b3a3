#pragma once

#include "analysis/AISetup.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

#include <vector>

namespace varn
{
    /** A model file the program downloads whole into the AI folder: the assistant's language
        model or a speech model. */
    struct ModelDownload
    {
        enum class Kind
        {
            assistant,
            speech
        };

        Kind kind = Kind::speech;
        juce::String title, description, url;
        juce::File file;
        juce::int64 size = 0;
        juce::String digest;    // SHA-1 or SHA-256; empty where none is published

        /** The file is there with exactly the expected size. */
        bool isComplete() const { return file.existsAsFile() && file.getSize() == size; }
    };

    /** The assistant's model, then the speech models in their order. The user settings
        "assistantModelUrl" (the model's address) and "speechModelsUrl" (the folder of the
        speech models), when given and set, replace the published addresses. */
    std::vector<ModelDownload> getModelDownloads (const juce::PropertySet* settings);

    /** Downloads the model into its file: exactly its size and digest, and for the assistant's
        model (whose digest is not published) a readable GGUF; anything else is refused and
        nothing is installed. Blocks the calling thread. */
    bool downloadModelFile (const ModelDownload& model, const ProgressCallback& progress, juce::String& error,
                            const AISetup::BytesCallback& bytes = {});

    /** The installed file of that kind (the assistant's model at its full size; the speech
        model transcription uses, the first installed); none when there is none. Asks the disk
        only whether it is there. */
    juce::File findInstalledModelFile (ModelDownload::Kind kind);
    /** Whether the file reads as loading it does: the check a download passes before it is
        installed, and the one the windows wait for before they call a model ready. Blocks. */
    bool checkModelFile (ModelDownload::Kind kind, const juce::File& file);

    /** Replaces the list's sizes and digests in tests, which serve small files of their own. */
    inline std::function<void (std::vector<ModelDownload>&)> modelDownloadsForTesting;

    /** Holds a model file for one download while it lives, so that two windows never fetch
        the same file at once (they share its ".partial" file). Any thread. */
    class ModelDownloadClaim
    {
    public:
        explicit ModelDownloadClaim (const juce::File& target);
        ~ModelDownloadClaim();

        /** False when another claim held the file already: don't download it. */
        bool isHeld() const noexcept                    { return held; }

    private:
        juce::File file;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (ModelDownloadClaim)
    };
}
