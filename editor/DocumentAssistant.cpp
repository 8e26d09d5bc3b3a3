#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "script/Script.h"
#include "ui/dialogs/Alerts.h"

namespace varn
{
    // Generation, the assistant's answers and the before/after comparison come with their
    // subsystems; until then the editor runs typed script lines, finds the tempo with its own
    // beat finder, and refuses generation with a reason.

    void DocumentEditor::generateAudio (const Inspector::GenerateRequest&, bool)
    {
        showError (TRANS ("Unable to Generate Audio"), TRANS ("Generating audio isn't part of this build of Varn."));
    }

    void DocumentEditor::auditionGenerated (int version)
    {
        if (version < 0 || version >= (int) generated.versions.size())
            return;
        auto* transport = context.transport.get();
        if (transport != nullptr && ! readyToPlay())
            return;
        if (transport != nullptr && previewDocument != nullptr)
            transport->documentClosing (*previewDocument);
        previewDocument = std::make_unique<Document> (generated.versions[(size_t) version], MarkerList());
        if (transport != nullptr)
            transport->play (*previewDocument, { 0, previewDocument->getState()->audio.getLength() }, false, 0, {});
    }

    void DocumentEditor::useGenerated (int version)
    {
        if (version < 0 || version >= (int) generated.versions.size())
            return;
        juce::String error;
        if (! document->paste (Clip { generated.versions[(size_t) version], {}, {} }, document->getSelection(),
                               TRANS ("Generate Audio"), false, error) && error.isNotEmpty())
            showError (TRANS ("Unable to Use the Audio"), error);
    }

    void DocumentEditor::applyRequest (const juce::String& request)
    {
        std::vector<ScriptStep> steps;
        for (auto& line : juce::StringArray::fromLines (request))
        {
            if (line.trim().isEmpty())
                continue;
            juce::String error;
            auto step = Script::parseLine (line, context.processRegistry, error);
            if (! step)
            {
                inspector.setAskResult (TRANS ("Varn's assistant takes script lines in this build: {0}").replace ("{0}", error));
                return;
            }
            steps.push_back (std::move (*step));
        }
        if (! steps.empty())
            runScript (std::move (steps), true);
    }

    void DocumentEditor::generateFromAssistant (const juce::String& prompt, const juce::String& avoid)
    {
        inspector.setAskResult (avoid.isNotEmpty()
                                    ? TRANS ("Generating new audio: {0} (avoiding {1}). Change it in Generate, below, and generate again "
                                             "if you like.").replace ("{0}", prompt.quoted()).replace ("{1}", avoid)
                                    : TRANS ("Generating new audio: {0}. Change it in Generate, below, and generate again if you like.")
                                          .replace ("{0}", prompt.quoted()));
        generateAudio (inspector.prepareGenerate (prompt, avoid), true);
    }

    void DocumentEditor::compareChanges (bool showBefore)
    {
        if (comparison == nullptr || comparison->switching || comparison->showingBefore == showBefore)
            return;
        comparison->switching = true;
        const auto target = comparison->positions[showBefore ? 0 : 1];
        while (document->getHistoryPosition() > target && document->undo()) {}
        while (document->getHistoryPosition() < target && document->redo()) {}
        comparison->showingBefore = showBefore;
        comparison->switching = false;
        inspector.setAskComparison (showBefore);
    }

    void DocumentEditor::endComparison (bool keep)
    {
        if (comparison == nullptr)
            return;
        compareChanges (! keep);
        comparison.reset();
        inspector.setAskComparison (std::nullopt);
    }
}
