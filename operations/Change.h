#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"

#include <functional>
#include <memory>
#include <optional>

namespace varn
{
    class Document;

    /** What a made change puts into the document. Null `apply` means there is nothing to do,
        and `nothingToDo` says why (shown by the editor, noted by a script). */
    struct MadeChange
    {
        /** Puts the result in as one undo step named `name`; false with the reason (possibly
            empty) when nothing changed. Runs on the thread that owns the document. */
        std::function<bool (Document& document, const juce::String& name, juce::String& error)> apply;
        juce::String nothingToDo;
        juce::String nothingTitle;      // the title the editor shows nothingToDo under, or empty
    };

    /** One change to a document, whoever asks for it (a menu, a script, the batch, the
        assistant). `make` reads only the snapshot it is given, so it runs on any thread, with
        progress and cancel; the result goes in only through Operations::commit, over that same
        snapshot.
    */
    struct Change
    {
        juce::String name;              // the undo step, and the titles of its windows
        juce::String scriptLine;        // the line the step records, or empty
        juce::String progressTitle;     // the progress window's title; empty: the name and "..."
        juce::String status;            // a line the progress window shows while the change is made, or empty

        /** The change made from the snapshot; none on failure with the reason in error (empty
            on a cancel). */
        std::function<std::optional<MadeChange> (const DocumentState& snapshot, const ProgressCallback& progress,
                                                 juce::String& error)> make;

        /** A change whose commit is computed on the owning thread alone: nothing to render. */
        static Change immediate (const juce::String& name, const juce::String& scriptLine,
                                 std::function<bool (Document&, const juce::String&, juce::String&)> apply);
    };

    namespace Operations
    {
        /** "The document changed while it was being processed, so the result was not applied." */
        juce::String documentChangedMessage();

        /** Whether the document's state is still the snapshot a change was made from; when it
            is not, error holds documentChangedMessage(). Every commit over a snapshot asks this. */
        bool isStillSnapshot (const Document& document, const std::shared_ptr<const DocumentState>& snapshot,
                              juce::String& error);

        /** Puts a made change into the document as one undo step carrying the change's script
            line, but only while the document's state is still the snapshot it was made from:
            otherwise nothing changes and error holds documentChangedMessage(). False with the
            reason when nothing changed (nothingToDo when there was nothing to do). On the
            thread that owns the document. */
        bool commit (Document& document, const std::shared_ptr<const DocumentState>& snapshot, const Change& change,
                     const MadeChange& made, juce::String& error);

        /** Makes and commits at once, on the thread that owns the document (scripts, the
            batch, private copies). Nothing to do counts as success, its reason in note. */
        bool run (Document& document, const Change& change, const ProgressCallback& progress, juce::String& error,
                  juce::String* note = nullptr);
    }
}
