/*
 * Brings the assistant's model and the speech models under one description, so that callers can
 * list, find, check and download either kind alike; the kind decides which class does the work.
 * Claims are kept apart from this: `downloadModelFile` takes none itself, so its caller holds a
 * `ModelDownloadClaim` on the same file for as long as the download runs.
 */
#include "app/ModelDownloads.h"

#include "analysis/SpeechRecognizer.h"
#include "assistant/LanguageModel.h"
#include "document/Localization.h"

#include <mutex>
#include <set>

namespace varn
{
    namespace
    {
        // Guards `claimed`, the full paths of the files held by living claims in this process.
        std::mutex claimsLock;
        std::set<juce::String> claimed;
    }

    ModelDownloadClaim::ModelDownloadClaim (const juce::File& target) : file (target)
    {
        const std::lock_guard<std::mutex> guard (claimsLock);
        // `insert` reports false for a path already in the set, so testing and claiming are one
        // step under the lock.
        held = claimed.insert (file.getFullPathName()).second;
    }

    ModelDownloadClaim::~ModelDownloadClaim()
    {
        // A claim that lost must not erase the path, or it would release the file while the winner
        // still downloads.
        if (! held)
            return;
        const std::lock_guard<std::mutex> guard (claimsLock);
        claimed.erase (file.getFullPathName());
    }

    std::vector<ModelDownload> getModelDownloads (const juce::PropertySet* settings)
    {
        // Without settings, or with a value of only spaces, the result is empty and the published
        // address stays in use.
        const auto setting = [settings] (const char* key) { return settings != nullptr ? settings->getValue (key).trim() : juce::String(); };
        std::vector<ModelDownload> downloads;
        const auto model = LanguageModel::getModel();
        const auto assistantUrl = setting ("assistantModelUrl");
        downloads.push_back ({ ModelDownload::Kind::assistant, model.title, model.description,
                               assistantUrl.isNotEmpty() ? assistantUrl : model.downloadAddress,
                               LanguageModel::getModelFile (model), model.size, model.sha256 });
        for (const auto& speech : SpeechRecognizer::getModels (setting ("speechModelsUrl")))
            downloads.push_back ({ ModelDownload::Kind::speech, speech.title, speech.description, speech.url,
                                   SpeechRecognizer::getModelFile (speech), speech.size, speech.sha1 });
        // Runs last, so a test can change any entry of the finished list.
        if (modelDownloadsForTesting)
            modelDownloadsForTesting (downloads);
        return downloads;
    }

    juce::File findInstalledModelFile (ModelDownload::Kind kind)
    {
        if (kind == ModelDownload::Kind::assistant)
            return LanguageModel::isInstalled() ? LanguageModel::getModelFile (LanguageModel::getModel()) : juce::File();
        const auto model = SpeechRecognizer::findInstalledModel();
        return model ? SpeechRecognizer::getModelFile (*model) : juce::File();
    }

    bool checkModelFile (ModelDownload::Kind kind, const juce::File& file)
    {
        if (kind == ModelDownload::Kind::assistant)
            return LanguageModel::checkModelFile (file);
        juce::String problem;
        return SpeechRecognizer::checkModelFile (file, problem);
    }

    bool downloadModelFile (const ModelDownload& model, const ProgressCallback& progress, juce::String& error,
                            const AISetup::BytesCallback& bytes)
    {
        const auto damaged = model.kind == ModelDownload::Kind::assistant
                                 ? tr ("The downloaded {0} isn't a model Varn can use. Try again.", model.title)
                                 : tr ("The downloaded speech model ({0}) is damaged. Try again.", model.file.getFileName());
        // The specific reason a check gives is dropped; the user sees the translated `damaged`
        // text instead.
        const AISetup::ContentCheck check = [&model, damaged] (const juce::File& downloaded, juce::String& problem)
        {
            const bool good = checkModelFile (model.kind, downloaded);
            if (! good)
                problem = damaged;
            return good;
        };
        return AISetup::download (model.url, model.file, model.digest, progress, error, model.size, bytes, check);
    }
}
