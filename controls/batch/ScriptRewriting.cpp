#include "controls/batch/BatchWindow.h"

#include "assistant/AssistantPrompt.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

// The local assistant model writes a line Varn can't read as script lines: on request, with a
// question before anything changes, or in the background once the cursor leaves the line. Its
// lines stay text in the editor until the batch runs, where the batch rules check them.

namespace varn
{
    namespace
    {
        const juce::Colour dimColour (0xff9aa4af);

        juce::String quoted (const juce::String& text)      { return "\"" + text + "\""; }

        juce::StringArray splitLines (const juce::String& text)
        {
            juce::StringArray lines;
            lines.addTokens (text, "\n", {});
            if (text.isEmpty())
                lines.add ({});
            return lines;
        }

        /** Where line i starts in text split at line breaks. */
        int startOfLine (const juce::StringArray& lines, int i)
        {
            int start = 0;
            for (int k = 0; k < i; ++k)
                start += lines[k].length() + 1;
            return start;
        }

        AssistantContext batchContext()
        {
            return { {}, "A batch script: steps done to each file in turn. Nothing selected." };
        }
    }

    BatchWindow::Panel::AskModel BatchWindow::Panel::makeAskModel (LanguageModel& model)
    {
        return [&model] (const juce::String& line, const std::function<bool()>& keepGoing, juce::String& error)
        { return askAssistantModel (model, line, batchContext(), keepGoing, error); };
    }

    bool BatchWindow::Panel::canRewrite (const std::vector<Script::Error>& problems)
    {
        return ! problems.empty() && LanguageModel::isInstalled() && problems.front().message.isNotEmpty()
            && ! problems.front().message.contains ("A batch");
    }

    void BatchWindow::Panel::rewriteLine()
    {
        const auto text = scriptEditor.getText();
        const auto problems = [&]
        {
            const std::scoped_lock sl (lineCache->lock);
            return Batch::check (Script::parse (text, context.processRegistry, lineCache->lines));
        }();
        if (problems.empty())
            return;
        const int n = problems.front().line;
        const auto lines = splitLines (text);
        const auto untrimmed = lines[n - 1];
        const auto line = untrimmed.trim();
        if (line.isEmpty())
            return;

        rewriteButton.setEnabled (false);
        auto reply = std::make_shared<std::optional<AssistantReply>>();
        auto error = std::make_shared<juce::String>();
        runWithStatus (
            tr ("Rewrite as Script"),
            [ask = askModel, &model = context.languageModel, line, reply, error] (const std::function<bool (double)>& progress,
                                                                                    const std::function<void (const juce::String&)>& status)
            {
                status (model.isLoaded() ? tr ("Understanding {0}...", quoted (line)) : tr ("Loading the language model..."));
                *reply = ask (line, [&progress] { return ! progress || progress (0.0); }, *error);
                return reply->has_value();
            },
            [safe = juce::WeakReference<Panel> (this), text, n, line, untrimmed, reply, error] (bool)
            {
                if (safe == nullptr)
                    return;
                safe->rewriteButton.setEnabled (true);
                if (! reply->has_value())
                {
                    if (error->isNotEmpty())
                        showError (tr ("Unable to Rewrite"), *error);
                    return;
                }
                juce::String message;
                const auto lines = getScriptForReply (**reply, safe->context.processRegistry, message);
                if (! lines.has_value())
                {
                    showError (tr ("Unable to Rewrite"), tr ("The assistant couldn't write {0} as script lines. {1}", quoted (line), message));
                    return;
                }
                const auto replacement = lines->joinIntoString ("\n");
                auto options = juce::MessageBoxOptions()
                                   .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                   .withTitle (tr ("Rewrite Line {0}?", n))
                                   .withMessage (tr ("{0} as Varn's script lines:\n\n{1}", quoted (line), replacement))
                                   .withButton (tr ("Use These Lines")).withButton (tr ("Cancel"))
                                   .withAssociatedComponent (safe.get());
                showAlert (options, [safe, text, n, untrimmed, replacement] (int button)
                {
                    // An answer for a script that changed meanwhile changes nothing.
                    if (button != 0 || safe == nullptr || safe->scriptEditor.getText() != text)
                        return;
                    const int start = startOfLine (splitLines (text), n - 1);
                    safe->scriptEditor.setHighlightedRegion ({ start, start + untrimmed.length() });
                    safe->scriptEditor.insertTextAtCaret (replacement);
                });
            });
    }

    void BatchWindow::Panel::rewriteLater (int lineIndex)
    {
        if (lineIndex < 0)
            return;
        const auto line = splitLines (scriptEditor.getText())[lineIndex].trim();
        juce::String parseError;
        if (line.isEmpty() || line.startsWith ("#") || askedLines.contains (line) || isRunning()
            || ! LanguageModel::isInstalled() || Script::parseLine (line, context.processRegistry, parseError).has_value())
            return;

        askedLines.add (line);
        ++pendingRewrites;
        showStatus (tr ("Asking the assistant what {0} means...", quoted (line)), dimColour);
        rewritePool.addJob ([safe = juce::WeakReference<Panel> (this), line, ask = askModel, &registry = context.processRegistry]
        {
            juce::Thread::setCurrentThreadName ("Rewrite as Script");
            // Closing the window interrupts the job, which ends the model's completion.
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            juce::String error, message;
            std::optional<juce::StringArray> lines;
            if (auto reply = ask (line, [job] { return job == nullptr || ! job->shouldExit(); }, error))
                lines = getScriptForReply (*reply, registry, message);
            else
                message = error;
            juce::MessageManager::callAsync ([safe, line, lines, message]
            {
                if (safe != nullptr)
                    safe->rewritten (line, lines, message);
            });
        });
    }

    void BatchWindow::Panel::rewritten (const juce::String& line, const std::optional<juce::StringArray>& lines,
                                        const juce::String& message)
    {
        --pendingRewrites;
        if (! lines.has_value())
        {
            showStatus (tr ("The assistant couldn't write {0} as script lines. {1}", quoted (line), message), dimColour, true);
            return;
        }

        const auto text = scriptEditor.getText();
        const auto all = splitLines (text);
        const int caretLine = getCaretLineNumber();
        int found = -1;
        for (int i = all.size(); --i >= 0;)
            if (i != caretLine && all[i].trim() == line)
            {
                found = i;
                break;
            }
        if (found < 0)
        {
            // The user changed it, or is on it: leaving it again asks again.
            askedLines.removeString (line);
            return;
        }

        const int start = startOfLine (all, found);
        const int end = start + all[found].length();
        const auto replacement = lines->joinIntoString ("\n");
        int caret = scriptEditor.getCaretPosition();
        if (caret > end)
            caret += replacement.length() - (end - start);
        scriptEditor.setHighlightedRegion ({ start, end });
        scriptEditor.insertTextAtCaret (replacement);
        scriptEditor.setCaretPosition (caret);
        lastCaretLine = getCaretLineNumber();
        showStatus (tr ("{0} is now: {1} (Ctrl+Z undoes it)", quoted (line), lines->joinIntoString ("; ")), dimColour, true);
    }
}
