/*
 * Moves audio between the document and the clipboard held by the application context, so a clip
 * can go from one document to another. A copy whose audio is backed by files is first rewritten
 * into scratch on a worker; other audio reaches the clipboard before the call returns. Cut is a
 * copy whose continuation erases the range, so the erase waits for the clipboard to be filled and
 * does not happen when the copy fails. Paste goes straight into the document when the channels
 * allow it, and otherwise through a conversion run as an operation. Both paste routes end in the
 * same helper, which turns the mode into a document call.
 */
#include "editor/DocumentEditor.h"

#include "analysis/TranscriptText.h"
#include "app/AppContext.h"
#include "document/ApproximateEquality.h"
#include "document/WorkspaceWriter.h"
#include "operations/PasteChange.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        // In frames per channel. It bounds the memory a copy needs, and sets how often progress is
        // reported and a cancel noticed: once a block.
        constexpr int copyBlock = 65536;

        // One workspace with a source file is enough to make the whole clip go through scratch;
        // null workspaces are passed over.
        bool readsAnAudioFile (const EditList& audio)
        {
            for (const auto& workspace : audio.getWorkspaces())
                if (workspace != nullptr && workspace->getSourceFile() != juce::File())
                    return true;
            return false;
        }

        /** The audio copied block by block into a new scratch workspace. */
        std::optional<EditList> copyIntoScratch (const EditList& audio, ScratchSpace& scratch,
                                                 const std::function<bool (double)>& progress)
        {
            auto writer = scratch.createWriter (audio.getNumChannels(), audio.getSampleRate());
            if (writer == nullptr)
                return {};

            // At least one channel is allocated, even for audio that reports none.
            juce::AudioBuffer<float> buffer (std::max (1, audio.getNumChannels()), copyBlock);
            const auto length = audio.getLength();
            for (juce::int64 start = 0; start < length; start += copyBlock)
            {
                // The minimum is taken in 64 bits before narrowing, so a long remainder cannot
                // overflow the int. With 150000 frames the blocks start at 0, 65536 and 131072,
                // and the last holds 18928.
                const auto frames = (int) std::min<juce::int64> (copyBlock, length - start);
                audio.read (buffer, 0, start, frames);
                if (! writer->write (buffer, 0, frames))
                    return {};
                // The fraction is that of the block's start, so it stays below 1 even after the
                // last block. The division needs no guard, since the loop is not entered at length
                // 0.
                if (progress && ! progress (juce::jlimit (0.0, 1.0, (double) start / (double) length)))
                    return {};
            }
            if (auto workspace = writer->finish())
                return EditList::fromWorkspace (workspace);
            return {};
        }

        juce::String pasteName (DocumentEditor::PasteMode mode)
        {
            switch (mode)
            {
                case DocumentEditor::PasteMode::Insert:  return TRANS ("Insert");
                case DocumentEditor::PasteMode::Replace: return TRANS ("Replace");
                case DocumentEditor::PasteMode::Paste:   break;
            }
            return TRANS ("Paste");
        }

        /** The clip into the document as the mode says, as one step named name. */
        bool pasteInto (Document& document, const Clip& clip, DocumentEditor::PasteMode mode, juce::Range<juce::int64> selection,
                        const juce::String& name, juce::String& error)
        {
            // With a selection of 1000 to 3000, Replace passes just the start, 1000; Insert passes
            // the empty range 1000 to 1000, so no selected audio is overwritten; Paste passes 1000
            // to 3000.
            return mode == DocumentEditor::PasteMode::Replace
                       ? document.replace (clip, selection.getStart(), name, error)
                       : document.paste (clip,
                                         mode == DocumentEditor::PasteMode::Insert
                                             ? juce::Range<juce::int64> (selection.getStart(), selection.getStart())
                                             : selection,
                                         name, mode == DocumentEditor::PasteMode::Insert, error);
        }

        /** The clip into the document as the mode says, carrying the mode's script line. */
        void pasteNow (Document& document, const Clip& clip, DocumentEditor::PasteMode mode, juce::Range<juce::int64> selection)
        {
            // A named local, so that it lives until the paste below has been made.
            const Document::ScopedScriptLine line (document, mode == DocumentEditor::PasteMode::Replace ? juce::String() : "paste");
            juce::String error;
            // A refusal without a text stays silent.
            if (! pasteInto (document, clip, mode, selection, pasteName (mode), error) && error.isNotEmpty())
                showError (TRANS ("Unable to {0}").replace ("{0}", pasteName (mode)), error);
        }
    }

    //==============================================================================
    void DocumentEditor::copyToClipboard (std::function<void()> continuation)
    {
        const auto selection = document->getSelection();
        auto clip = document->copy (selection);

        // Done before the audio is copied, so the text is there even if the scratch copy fails
        // later. When the selection holds no words, the system clipboard keeps what it had.
        if (const auto* transcript = document->getTranscript (document->getShownTranscriptSource()))
        {
            const auto text = transcriptText (transcript->items, document->getState()->audio.getSampleRate(), selection);
            if (text.isNotEmpty())
                juce::SystemClipboard::copyTextToClipboard (text);
        }

        if (! readsAnAudioFile (clip.audio))
        {
            context.clipboard = std::move (clip);
            commandStatusChanged();
            if (continuation)
                continuation();
            return;
        }

        auto* scratch = &context.scratch;
        auto* appContext = &context;
        // Shared by the worker, which fills it, and the completion, which takes the audio out of
        // it.
        auto result = std::make_shared<std::optional<EditList>>();
        runWithProgress (
            TRANS ("Copying..."),
            [scratch, audio = clip.audio, result] (const std::function<bool (double)>& progress)
            {
                *result = copyIntoScratch (audio, *scratch, progress);
                return result->has_value();
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), appContext, markers = clip.markers, result,
             continuation = std::move (continuation)] (bool done)
            {
                // Returning here skips the continuation, which is what keeps a cut from erasing
                // audio the clipboard never received.
                if (! done || ! result->has_value())
                {
                    showError (TRANS ("Unable to Copy"),
                               TRANS ("Varn couldn't create the clipboard's scratch file. The scratch disk may be full."));
                    return;
                }
                // The context is reached by its own pointer, so the clipboard is filled even when
                // the editor has closed meanwhile; it must outlive the copy. Markers come along,
                // but annotations are left empty, unlike in the direct path above.
                appContext->clipboard = Clip { std::move (**result), markers, Annotations() };
                appContext->commandManager.commandStatusChanged();
                if (weak != nullptr && continuation)
                    continuation();
            });
    }

    void DocumentEditor::cutToClipboard()
    {
        // The range and the state are taken now: an edit made while a background copy runs
        // would otherwise have the erase take other audio than the clip holds.
        const auto range = document->getSelection();
        const auto seen = document->getState();
        copyToClipboard ([weak = juce::Component::SafePointer<DocumentEditor> (this), range, seen]
        {
            // The continuation can run long after the call, when a background copy came first.
            if (weak == nullptr)
                return;
            const auto cut = Change::immediate (TRANS ("Cut"), "cut", [range] (Document& doc, const juce::String& name, juce::String& error)
                                                { return doc.erase (range, name, error); });
            juce::String error;
            // The change is made from the state seen at the start and committed against that same
            // state. Both calls report into one error string.
            if (auto made = cut.make (*seen, {}, error); ! Operations::commit (*weak->document, seen, cut, *made, error)
                                                          && error.isNotEmpty())
                showError (TRANS ("Unable to Cut"), error);
        });
    }

    void DocumentEditor::pasteFromClipboard (PasteMode mode)
    {
        const auto clip = context.clipboard;
        if (clip.audio.getLength() == 0)
            return;

        // Held in a local because the audio below is a reference into it.
        const auto audioState = document->getState();
        const auto& audio = audioState->audio;
        // A warning, not a refusal: the paste goes on. One second copied at 48000 Hz fills 48000
        // frames, which last about 1.09 seconds at 44100 Hz.
        if (! approximatelyEqual (clip.audio.getSampleRate(), audio.getSampleRate()))
            showError (TRANS ("Sample Rate Mismatch"),
                       TRANS ("The clipboard audio has a different sample rate than this document, so it will play back "
                              "at the wrong speed. Convert its sample rate first if that isn't what you want."));

        // With some channels selected the clip goes in unconverted, even when its channel count
        // differs from the document's.
        if (clip.audio.getNumChannels() == audio.getNumChannels() || ! document->getSelectedChannels().empty())
        {
            pasteNow (*document, clip, mode, document->getSelection());
            return;
        }

        // The clip is converted to the document's channels on a worker, and goes in over the
        // state it was converted for.
        runOperation (Operations::pasteConverted (clip, context.scratch,
                                                  [mode, selection = document->getSelection()] (Document& doc, const Clip& converted,
                                                                                                const juce::String& name, juce::String& error)
                                                  { return pasteInto (doc, converted, mode, selection, name, error); },
                                                  pasteName (mode), mode == PasteMode::Replace ? juce::String() : "paste"));
    }
}
