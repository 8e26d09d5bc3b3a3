/*
 * Adds audio files to the document as tracks, each as an operation of its own. pendingTrackFiles
 * is both the queue and the sign that work is under way, since a file stays at the front until its
 * operation ends. The end callback then removes it and starts the next, however the operation
 * ended.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "document/Diagnostics.h"
#include "operations/DocumentOperations.h"
#include "controls/dialogs/Alerts.h"

namespace varn
{
    namespace
    {
        using Weak = juce::Component::SafePointer<DocumentEditor>;
    }

    void DocumentTools::addTrackFromFile (const juce::File& file)
    {
        Diagnostics::keepOutOfLog (file);
        // One file at a time, so tracks come in the order they were asked for.
        pendingTrackFiles.push_back (file);
        // A size of 1 means the queue was idle. With two files in a row, the first starts here and
        // the second waits for the end callback.
        if (pendingTrackFiles.size() == 1)
            addNextTrackFromFile();
    }

    void DocumentTools::addNextTrackFromFile()
    {
        if (pendingTrackFiles.empty())
            return;
        const auto file = pendingTrackFiles.front();
        // Shared between the change, which is given it to fill in, and the callback that reads the
        // new track's id and any damage.
        auto added = std::make_shared<Operations::AddedTrack>();
        auto change = Operations::trackFromFile (context.audioFileIO, file, context.scratch, Operations::trackFromFileLine (file), added);
        const Weak weak (&owner);
        owner.runOperation (std::move (change),
                      [weak, file, added]
                      {
                          if (weak == nullptr)
                              return;
                          weak->document->setSelectedTracks ({ added->id });
                          // A damaged file can still yield a track, so this message comes in
                          // addition to selecting it.
                          if (added->damage.isNotEmpty())
                              showError (TRANS ("\"{0}\" Is Damaged").replace ("{0}", file.getFileName()), added->damage);
                      },
                      TRANS ("Unable to Add \"{0}\"").replace ("{0}", file.getFileName()),
                      [weak] (DocumentEditor::OperationEnd)
                      {
                          if (weak == nullptr)
                              return;
                          // Must come before the next call, which takes the front entry and would
                          // otherwise add the same file again.
                          weak->tools.pendingTrackFiles.pop_front();
                          weak->tools.addNextTrackFromFile();
                      });
    }
}
