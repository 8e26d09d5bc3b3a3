#include "editor/DocumentEditor.h"

namespace varn
{
    // Transcription and analysis on open, and the assistant's choices, arrive with their
    // commands; until then the editor shows no transcription status, starts nothing on
    // opening and offers no assistant model.

    void DocumentEditor::updateTranscriptStatus()
    {
    }

    void DocumentEditor::maybeTranscribeAutomatically()
    {
    }

    void DocumentEditor::maybeAnalyseOnOpen()
    {
    }

    std::vector<std::pair<juce::String, juce::String>> DocumentEditor::getAssistantModels() const
    {
        return {};
    }
}
