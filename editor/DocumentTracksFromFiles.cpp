/*
 * Adds audio files as tracks in two stages: a work callback reads the file against a snapshot
 * under a progress runner, then the finishing callback commits the result to the document. The
 * file being read stays at the front of pendingTrackFiles, which keeps a second read from
 * starting. The finishing callback removes it and moves on after success and failure alike.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "document/Diagnostics.h"
#include "operations/DocumentOperations.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    void DocumentEditor::addTrackFromFile (const juce::File& file)
    {
        Diagnostics::keepOutOfLog (file);
        // One file at a time, so tracks come in the order they were asked for.
        pendingTrackFiles.push_back (file);
        // Only the first file into an empty queue starts the work; later ones are picked up when
        // the one before them finishes.
        if (pendingTrackFiles.size() == 1)
            addNextTrackFromFile();
    }

    void DocumentEditor::addNextTrackFromFile()
    {
        if (pendingTrackFiles.empty())
            return;
        const auto file = pendingTrackFiles.front();
        const auto snapshot = document->getState();
        // The work callback has no weak check, so it gets the context by pointer instead of
        // reaching it through the editor.
        auto* appContext = &context;
        auto result = std::make_shared<std::optional<EditList>>();
        auto error = std::make_shared<juce::String>();

        runWithProgress (
            TRANS ("Adding \"{0}\"...").replace ("{0}", file.getFileName()),
            [file, snapshot, appContext, result, error] (const std::function<bool (double)>& progress)
            {
                *result = Operations::readTrackFile (appContext->audioFileIO, file, *snapshot, appContext->scratch, progress, *error);
                return result->has_value();
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), file, result, error] (bool ok)
            {
                // The queue belongs to the editor, so once that is gone there is nothing left to
                // continue.
                if (weak == nullptr)
                    return;
                auto& doc = *weak->document;
                // error has two meanings: beside a result it describes damage in a file that was
                // still added, and without one it says why adding failed. No result and no text
                // ends quietly.
                if (ok && result->has_value())
                {
                    doc.setSelectedTracks ({ Operations::commitTrackFromFile (doc, file, **result, Operations::trackFromFileLine (file)) });

                    if (error->isNotEmpty())
                        showError (TRANS ("\"{0}\" Is Damaged").replace ("{0}", file.getFileName()), *error);
                }
                else if (error->isNotEmpty())
                {
                    showError (TRANS ("Unable to Add \"{0}\"").replace ("{0}", file.getFileName()), *error);
                }
                // Removed only now, after the commit, so that files added in the meantime keep
                // waiting their turn.
                weak->pendingTrackFiles.pop_front();
                weak->addNextTrackFromFile();
            });
    }
}
