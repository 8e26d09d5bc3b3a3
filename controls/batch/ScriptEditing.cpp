#include "controls/batch/BatchWindow.h"

#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"

namespace varn
{
    namespace
    {
        const juce::Colour dimColour (0xff9aa4af), textColour (0xffdfe6f2), goodColour (0xff63c174), badColour (0xffff6b6b);
        const juce::Colour selectedColour (0xff2f4a6e), outlineColour (0xff3a3e46);

        juce::String quoted (const juce::String& text)      { return "\"" + text + "\""; }

        juce::String problemText (const std::vector<Script::Error>& problems)
        {
            const auto& first = problems.front();
            return problems.size() == 1 ? tr ("Line {0}: {1}", first.line, first.message)
                                        : tr ("Line {0}: {1} (and {2} more)", first.line, first.message, (int) problems.size() - 1);
        }
    }

    //==============================================================================
    ScriptEditor::ScriptEditor() : juce::CodeEditorComponent (scriptDocument, nullptr)
    {
        scriptDocument.setNewLineCharacters ("\n");
        setLineNumbersShown (false);
        setScrollbarThickness (12);
        scriptDocument.addListener (this);
        lookAndFeelChanged();
    }

    ScriptEditor::~ScriptEditor()
    {
        scriptDocument.removeListener (this);
    }

    void ScriptEditor::setText (const juce::String& text, bool sendTextChangeMessage)
    {
        {
            const juce::ScopedValueSetter<bool> silent (quiet, ! sendTextChangeMessage);
            scriptDocument.replaceAllContent (text);
        }
        scriptDocument.clearUndoHistory();
        scriptDocument.setSavePoint();
        setCaretPosition (0);
    }

    void ScriptEditor::setCaretPosition (int index)
    {
        moveCaretTo (juce::CodeDocument::Position (scriptDocument, juce::jlimit (0, scriptDocument.getNumCharacters(), index)), false);
    }

    void ScriptEditor::moveCaretToEnd()
    {
        juce::CodeEditorComponent::moveCaretToEnd (false);
    }

    void ScriptEditor::codeDocumentTextInserted (const juce::String&, int)
    {
        if (! quiet)
            triggerAsyncUpdate();
    }

    void ScriptEditor::codeDocumentTextDeleted (int, int)
    {
        if (! quiet)
            triggerAsyncUpdate();
    }

    void ScriptEditor::handleAsyncUpdate()
    {
        if (onTextChange)
            onTextChange();
    }

    void ScriptEditor::focusLost (FocusChangeType cause)
    {
        juce::CodeEditorComponent::focusLost (cause);
        if (onFocusLost)
            onFocusLost();
    }

    bool ScriptEditor::keyPressed (const juce::KeyPress& key)
    {
        // Tab moves the focus on, as in the window's other fields.
        if (key.getKeyCode() == juce::KeyPress::tabKey)
            return false;
        return juce::CodeEditorComponent::keyPressed (key);
    }

    void ScriptEditor::lookAndFeelChanged()
    {
        // The colours of the window's other text fields.
        auto& look = getLookAndFeel();
        setColour (backgroundColourId, look.findColour (juce::TextEditor::backgroundColourId));
        setColour (defaultTextColourId, look.findColour (juce::TextEditor::textColourId));
        setColour (highlightColourId, look.findColour (juce::TextEditor::highlightColourId));
        setColour (juce::CaretComponent::caretColourId, look.findColour (juce::CaretComponent::caretColourId));
        juce::CodeEditorComponent::lookAndFeelChanged();
    }

    void ScriptEditor::mouseDown (const juce::MouseEvent& event)
    {
        // The menu's "This Line" is the line clicked: a right-click outside the selection
        // takes the caret there first, as a left click would.
        if (event.mods.isPopupMenu())
            if (const auto index = getTextIndexAt (event.getPosition()); ! getHighlightedRegion().contains (index))
                setCaretPosition (index);
        juce::CodeEditorComponent::mouseDown (event);
    }

    void ScriptEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* event)
    {
        menu.addItem (settingsItemId, tr ("Settings for This Line..."), true);
        menu.addSeparator();
        juce::CodeEditorComponent::addPopupMenuItems (menu, event);
    }

    void ScriptEditor::performPopupMenuAction (int menuItemId)
    {
        if (menuItemId == settingsItemId)
        {
            if (onSettings)
                onSettings();
            return;
        }
        juce::CodeEditorComponent::performPopupMenuAction (menuItemId);
    }

    //==============================================================================
    StepList::StepList (const ProcessRegistry& registry)
        : catalogue (Script::getCatalogue (registry))
    {
        search.setTextToShowWhenEmpty (tr ("Search"), dimColour);
        search.setFont (juce::Font (13.0f));
        search.setIndents (6, 4);
        search.onTextChange = [this] { filter(); };
        search.onReturnKey = [this]
        {
            if (rows.size() < 2)
                return;
            list.selectRow (1);
            addSelected();
        };
        addAndMakeVisible (search);

        list.setModel (this);
        list.setRowHeight (21);
        list.setOutlineThickness (1);
        list.setColour (juce::ListBox::outlineColourId, outlineColour);
        addAndMakeVisible (list);

        addButton.setButtonText (tr ("Add"));
        addButton.setTooltip (tr ("Adds the selected step after the line the cursor is on, asking for its settings if it has any. Double-clicking a step adds it too."));
        addButton.onClick = [this] { addSelected(); };
        addAndMakeVisible (addButton);

        filter();
    }

    void StepList::resized()
    {
        auto area = getLocalBounds();
        search.setBounds (area.removeFromTop (26));
        area.removeFromTop (6);
        addButton.setBounds (area.removeFromBottom (28));
        area.removeFromBottom (6);
        list.setBounds (area);
    }

    void StepList::filter()
    {
        juce::StringArray words;
        words.addTokens (search.getText().toLowerCase(), " \t\r\n", "\"");
        words.removeEmptyStrings();
        for (auto& word : words)
            word = word.unquoted();
        rows.clear();
        juce::String lastSection;
        bool anyHeader = false;
        for (size_t i = 0; i < catalogue.size(); ++i)
        {
            const auto& entry = catalogue[i];
            const auto text = (entry.title + " " + entry.example + " " + entry.section + " "
                               + tr (entry.title.toRawUTF8()) + " " + tr (entry.section.toRawUTF8())).toLowerCase();
            bool kept = true;
            for (auto& word : words)
                kept = kept && text.contains (word);
            if (! kept)
                continue;
            if (! anyHeader || entry.section != lastSection)
            {
                rows.push_back ({ entry.section, -1 });
                lastSection = entry.section;
                anyHeader = true;
            }
            rows.push_back ({ {}, (int) i });
        }
        list.updateContent();
        list.deselectAllRows();
        list.repaint();
    }

    void StepList::addSelected()
    {
        const int row = list.getSelectedRow();
        if (juce::isPositiveAndBelow (row, (int) rows.size()) && rows[(size_t) row].index >= 0 && onAdd)
            onAdd (catalogue[(size_t) rows[(size_t) row].index]);
    }

    int StepList::getNumRows()      { return (int) rows.size(); }

    void StepList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        if (! juce::isPositiveAndBelow (row, (int) rows.size()))
            return;
        const auto& r = rows[(size_t) row];
        if (r.index < 0)
        {
            g.setColour (dimColour);
            g.setFont (juce::Font (11.5f, juce::Font::bold));
            g.drawText (tr (r.section.toRawUTF8()).toUpperCase(), 8, 0, width - 12, height, juce::Justification::bottomLeft, true);
            return;
        }
        if (selected)
            g.fillAll (selectedColour);
        g.setColour (textColour);
        g.setFont (juce::Font (13.0f));
        g.drawText (tr (catalogue[(size_t) r.index].title.toRawUTF8()), 16, 0, width - 20, height,
                    juce::Justification::centredLeft, true);
    }

    void StepList::selectedRowsChanged (int lastRowSelected)
    {
        if (juce::isPositiveAndBelow (lastRowSelected, (int) rows.size()) && rows[(size_t) lastRowSelected].index < 0
            && lastRowSelected + 1 < (int) rows.size())
            list.selectRow (lastRowSelected + 1);
    }

    void StepList::listBoxItemDoubleClicked (int, const juce::MouseEvent&)  { addSelected(); }
    void StepList::returnKeyPressed (int)                                    { addSelected(); }

    juce::String StepList::getTooltipForRow (int row)
    {
        if (juce::isPositiveAndBelow (row, (int) rows.size()) && rows[(size_t) row].index >= 0)
            return catalogue[(size_t) rows[(size_t) row].index].example;
        return {};
    }

    //==============================================================================
    BatchWindow::Panel::Check BatchWindow::Panel::checkText (const juce::String& text, const ProcessRegistry& registry,
                                                             Script::LineCache& cache)
    {
        const auto parsed = Script::parse (text, registry, cache);
        return { Batch::check (parsed), parsed.steps.size(), Script::needsTranscript (parsed.steps) };
    }

    void BatchWindow::Panel::checkScript()
    {
        const auto text = scriptEditor.getText();
        const int generation = ++checkGeneration;
        if (text.length() <= checkHereChars)
        {
            const std::scoped_lock sl (lineCache->lock);
            showCheck (checkText (text, context.processRegistry, lineCache->lines));
            return;
        }

        // A long script is checked on the pool's thread; a newer text makes an older check moot.
        checkGenerationShared->store (generation);
        checkPool.addJob ([safe = juce::WeakReference<Panel> (this), text, generation, cache = lineCache,
                           &registry = context.processRegistry, latest = checkGenerationShared]
        {
            if (latest->load() != generation)
                return;
            Check check;
            {
                const std::scoped_lock sl (cache->lock);
                check = checkText (text, registry, cache->lines);
            }
            juce::MessageManager::callAsync ([safe, generation, check = std::move (check)]
            {
                if (safe != nullptr && safe->checkGeneration == generation)
                    safe->showCheck (check);
            });
        });
    }

    void BatchWindow::Panel::showCheck (const Check& check)
    {
        const auto& problems = check.problems;
        const bool offerRewrite = canRewrite (problems);
        if (offerRewrite != rewriteButton.isVisible())
        {
            rewriteButton.setVisible (offerRewrite);
            resized();
        }

        if (problems.empty())
        {
            const auto count = (juce::int64) check.steps;
            const auto text = check.needsTranscript
                                ? trCount (count, "Ready: {0} step for each file. Each file is transcribed first, to find the words.",
                                           "Ready: {0} steps for each file. Each file is transcribed first, to find the words.")
                                : trCount (count, "Ready: {0} step for each file.", "Ready: {0} steps for each file.");
            checkLabel.setText (text, juce::dontSendNotification);
            checkLabel.setColour (juce::Label::textColourId, goodColour);
            return;
        }
        checkLabel.setText (problemText (problems), juce::dontSendNotification);
        checkLabel.setColour (juce::Label::textColourId, badColour);
    }

    std::optional<std::vector<ScriptStep>> BatchWindow::Panel::getSteps()
    {
        auto parsed = [this]
        {
            const std::scoped_lock sl (lineCache->lock);
            return Script::parse (scriptEditor.getText(), context.processRegistry, lineCache->lines);
        }();
        const auto problems = Batch::check (parsed);
        if (! problems.empty())
        {
            showError (tr ("The Script Needs Fixing"), tr ("Line {0}: {1}", problems.front().line, problems.front().message));
            return std::nullopt;
        }
        return std::move (parsed.steps);
    }

    juce::Range<int> BatchWindow::Panel::getCaretLine (juce::String& lineText) const
    {
        const auto text = scriptEditor.getText();
        const int caret = juce::jlimit (0, text.length(), scriptEditor.getCaretPosition());
        const int start = text.substring (0, caret).lastIndexOfChar ('\n') + 1;
        int end = text.indexOfChar (caret, '\n');
        if (end < 0)
            end = text.length();
        lineText = text.substring (start, end);
        return { start, end };
    }

    int BatchWindow::Panel::getCaretLineNumber() const
    {
        return scriptEditor.getCaretLineNumber();
    }

    void BatchWindow::Panel::insertLine (const juce::String& text)
    {
        juce::String line;
        const auto range = getCaretLine (line);
        if (line.trim().isNotEmpty())
        {
            scriptEditor.setCaretPosition (range.getEnd());
            scriptEditor.insertTextAtCaret ("\n" + text);
        }
        else
        {
            scriptEditor.setHighlightedRegion (range);
            scriptEditor.insertTextAtCaret (text);
        }
        scriptEditor.grabKeyboardFocus();
        const int placeholder = text.indexOf ("\"Name\"");
        if (placeholder >= 0)
        {
            const int end = scriptEditor.getCaretPosition();
            const int start = end - text.length() + placeholder + 1;
            scriptEditor.setHighlightedRegion ({ start, start + 4 });
        }
    }

    void BatchWindow::Panel::addStep (const Script::CatalogueEntry& entry)
    {
        juce::String error;
        const auto step = Script::parseLine (entry.example, context.processRegistry, error);
        const auto form = step.has_value() ? Script::getForm (*step, context.processRegistry) : std::optional<Script::Form>();
        if (! form.has_value())
        {
            insertLine (entry.example);
            return;
        }
        const auto id = form->info.id;
        const auto stored = context.processSettings.find (id);
        const auto initial = stored != context.processSettings.end() && ! stored->second.isEmpty() ? stored->second
                                                                                                    : form->fromStep (*step);
        showProcessDialog (form->info, initial,
                           [safe = juce::WeakReference<Panel> (this), id, toLine = form->toLine] (const juce::NamedValueSet& values)
                           {
                               if (safe == nullptr)
                                   return;
                               safe->context.processSettings[id] = values;
                               safe->insertLine (toLine (values));
                           },
                           {});
    }

    void BatchWindow::Panel::editLine()
    {
        juce::String line;
        const auto range = getCaretLine (line);
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWith ("#"))
        {
            showError (tr ("No Settings"), tr ("Put the cursor on a step's line to see its settings."));
            return;
        }
        juce::String error;
        const auto step = Script::parseLine (line, context.processRegistry, error);
        if (! step.has_value())
        {
            showError (tr ("No Settings"), tr ("Varn can't read this line, so it can't show its settings: {0}", error));
            return;
        }
        const auto form = Script::getForm (*step, context.processRegistry);
        if (! form.has_value())
        {
            showError (tr ("No Settings"), tr ("{0} has no settings to set here. Any names or times in it can be typed.", quoted (trimmed)));
            return;
        }
        showProcessDialog (form->info, form->fromStep (*step),
                           [safe = juce::WeakReference<Panel> (this), id = form->info.id, toLine = form->toLine,
                            script = scriptEditor.getText(), range] (const juce::NamedValueSet& values)
                           {
                               if (safe == nullptr || safe->scriptEditor.getText() != script)
                                   return;
                               safe->context.processSettings[id] = values;
                               safe->scriptEditor.setHighlightedRegion (range);
                               safe->scriptEditor.insertTextAtCaret (toLine (values));
                           },
                           {});
    }

    void BatchWindow::Panel::useHistory()
    {
        const auto script = callbacks.getHistoryScript ? callbacks.getHistoryScript() : juce::String();
        if (script.trim().isEmpty())
        {
            showError (tr ("No History"), tr ("The front document has no edits yet. Make the edits on one file, then bring them here."));
            return;
        }
        scriptEditor.setHighlightedRegion ({ 0, scriptEditor.getTotalNumChars() });
        scriptEditor.insertTextAtCaret (script + "\n");
        scriptEditor.grabKeyboardFocus();
    }

    juce::File BatchWindow::Panel::scriptFolder() const
    {
        const auto stored = context.getSettings().getValue ("batchScriptFolder");
        if (juce::File::isAbsolutePath (stored))
            return juce::File (stored);
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    void BatchWindow::Panel::openScript()
    {
        chooser = std::make_unique<juce::FileChooser> (tr ("Open a batch script"), scriptFolder(), "*.varnscript;*.txt");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            const auto file = fc.getResult();
            if (safe == nullptr || file == juce::File())
                return;
            safe->scriptEditor.setHighlightedRegion ({ 0, safe->scriptEditor.getTotalNumChars() });
            safe->scriptEditor.insertTextAtCaret (Script::wellFormed (file.loadFileAsString()));
            safe->context.getSettings().setValue ("batchScriptFolder", file.getParentDirectory().getFullPathName());
        });
    }

    void BatchWindow::Panel::saveScript()
    {
        chooser = std::make_unique<juce::FileChooser> (tr ("Save the batch script"), scriptFolder().getChildFile ("Batch.varnscript"),
                                                       "*.varnscript");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::WeakReference<Panel> (this)] (const juce::FileChooser& fc)
        {
            auto file = fc.getResult();
            if (safe == nullptr || file == juce::File())
                return;
            file = file.withFileExtension (".varnscript");
            auto write = [safe, file]
            {
                if (safe == nullptr)
                    return;
                if (! file.replaceWithText (safe->scriptEditor.getText(), false, false, "\r\n"))
                    showError (tr ("Unable to Save"), tr ("Varn couldn't write {0}.", quoted (file.getFullPathName())));
                safe->context.getSettings().setValue ("batchScriptFolder", file.getParentDirectory().getFullPathName());
            };
            if (file != fc.getResult() && file.existsAsFile())
            {
                // The chooser warned for the name typed, not for the script file it becomes.
                auto options = juce::MessageBoxOptions()
                                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                                   .withTitle (tr ("Replace {0}?", quoted (file.getFileName())))
                                   .withMessage (tr ("A file with that name is already in {0}.", quoted (file.getParentDirectory().getFullPathName())))
                                   .withButton (tr ("Replace")).withButton (tr ("Cancel"))
                                   .withAssociatedComponent (safe.get());
                showAlert (options, [write] (int button) { if (button == 0) write(); });
                return;
            }
            write();
        });
    }

    void BatchWindow::Panel::tryIt()
    {
        if (entries.empty())
            return;
        auto steps = getSteps();
        if (! steps.has_value())
            return;
        const int row = fileList.getSelectedRow (0);
        const auto& file = juce::isPositiveAndBelow (row, (int) entries.size()) ? entries[(size_t) row].file : entries.front().file;
        if (callbacks.openAndRun)
            callbacks.openAndRun (file, *steps);
    }
}
