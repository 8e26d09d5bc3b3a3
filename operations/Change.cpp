/*
 * Carries a Change from a snapshot to an undo step. `make` works from a DocumentState and returns
 * a MadeChange, whose `apply` then edits the document. commit calls `apply` only while the
 * document still holds that snapshot; run takes the snapshot, makes and commits in one call.
 */
#include "operations/Change.h"

#include "document/Document.h"
#include "document/Localization.h"

namespace varn
{
    Change Change::immediate (const juce::String& name, const juce::String& scriptLine,
                              std::function<bool (Document&, const juce::String&, juce::String&)> apply)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [apply = std::move (apply)] (const DocumentState&, const ProgressCallback&, juce::String&)
        {
            // The snapshot goes unused and `apply` is copied out, so `make` can run again.
            return std::optional<MadeChange> (MadeChange { apply, {}, {} });
        };
        return change;
    }

    juce::String Operations::documentChangedMessage()
    {
        return tr ("The document changed while it was being processed, so the result was not applied.");
    }

    bool Operations::isStillSnapshot (const Document& document, const std::shared_ptr<const DocumentState>& snapshot,
                                      juce::String& error)
    {
        // Compares pointers, not contents. The caller's shared pointer keeps the old state alive,
        // so a newer one can't reuse its address.
        if (document.getState() == snapshot)
            return true;
        error = documentChangedMessage();
        return false;
    }

    bool Operations::commit (Document& document, const std::shared_ptr<const DocumentState>& snapshot, const Change& change,
                             const MadeChange& made, juce::String& error)
    {
        jassert (document.isOwnedByThisThread());
        if (! isStillSnapshot (document, snapshot, error))
            return false;
        if (made.apply == nullptr)
        {
            error = made.nothingToDo;
            return false;
        }
        const auto stepsBefore = document.getHistoryPosition();
        // Must be in scope before `apply` runs, so that the step it adds records this line.
        const Document::ScopedScriptLine line (document, change.scriptLine);
        const bool ok = made.apply (document, change.name, error);
        // One change, one undo step: what it does more than that belongs to another change.
        jassert (document.getHistoryPosition() <= stepsBefore + 1);
        juce::ignoreUnused (stepsBefore);
        return ok;
    }

    bool Operations::run (Document& document, const Change& change, const ProgressCallback& progress, juce::String& error,
                          juce::String* note)
    {
        const auto snapshot = document.getState();
        auto made = change.make (*snapshot, progress, error);
        if (! made)
            return false;
        // Handled before commit, which would return false for a null `apply`; here it counts as
        // success.
        if (made->apply == nullptr)
        {
            if (note != nullptr)
                *note = made->nothingToDo;
            return true;
        }
        return commit (document, snapshot, change, *made, error);
    }
}
