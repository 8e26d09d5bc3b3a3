/*
 * Asks for the details of marker commands and carries them out as script lines, so that a dialog
 * does the same as the typed command. Renaming has a window of its own, whose fields are kept in
 * the settings and put together into a line. The other commands share one method that shows a
 * script form by its key. Tempo markers are the exception: they run as an operation directly, with
 * the line passed along.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "operations/MarkerChanges.h"
#include "script/Script.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/FocusFirstTextField.h"

namespace varn
{
    namespace
    {
        /** The line of a rename: double quotes in the typed texts are single quotes already. */
        juce::String renameLine (int what, const juce::String& name, const juce::String& from, const juce::String& containing)
        {
            // The order must match the items of the "what" combo box, whose index picks the word.
            static const char* const words[] = { "markers and regions", "markers", "regions" };
            auto line = juce::String ("rename ") + words[juce::jlimit (0, 2, what)] + " \"" + name + "\"";
            // A start made up of digits goes in bare and anything else in quotes: 12 gives from
            // 12, while a gives from "a". An empty start or filter leaves its clause out. With
            // index 1, the name Take # and start 1, the line is: rename markers "Take #" from 1.
            if (from.isNotEmpty())
                line << " from " << (from.containsOnly ("0123456789") ? from : "\"" + from + "\"");
            if (containing.isNotEmpty())
                line << " containing \"" << containing << "\"";
            return line;
        }
    }

    void DocumentTools::renameMarkers()
    {
        auto& settings = context.getSettings();
        // Changes just the wording of the message; the line itself doesn't mention the selection.
        const auto whole = document->getSelection().isEmpty();
        auto window = std::make_shared<juce::AlertWindow> (
            TRANS ("Rename Markers and Regions"),
            whole ? TRANS ("Each gets the name, with # as its number (in order, through the whole document). Zeros after the # pad it: \"Take #00\" makes Take 01, Take 02 ...")
                  : TRANS ("Each gets the name, with # as its number (in order, through the selection). Zeros after the # pad it: \"Take #00\" makes Take 01, Take 02 ..."),
            juce::MessageBoxIconType::NoIcon);

        window->addComboBox ("what", { TRANS ("Markers and Regions"), TRANS ("Markers"), TRANS ("Regions") }, TRANS ("Rename"));
        // The stored index is limited to the three items, in case the settings hold something
        // else.
        window->getComboBoxComponent ("what")->setSelectedItemIndex (juce::jlimit (0, 2, settings.getIntValue ("renameWhat", 0)),
                                                                     juce::dontSendNotification);
        window->addTextEditor ("name", settings.getValue ("renameName", TRANS ("Take #")), TRANS ("Name"));
        window->addTextEditor ("from", settings.getValue ("renameFrom", "1"), TRANS ("Numbered From (a number, or a letter)"));
        window->addTextEditor ("containing", {}, TRANS ("Only Those Named With (optional)"));
        window->addButton (TRANS ("Rename"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Gives Cancel a second shortcut, command and full stop, besides Escape. The button is
        // found by its text, so this must be the same text it was added with.
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == TRANS ("Cancel"))
                button->addShortcut (juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0));

        // The callback holds the shared pointer, which keeps the window alive after this method
        // returns. The window is therefore not asked to delete itself when dismissed, as that
        // would free it twice.
        window->enterModalState (true, juce::ModalCallbackFunction::create (
            [window, weak = juce::Component::SafePointer<DocumentEditor> (&owner)] (int result)
            {
                window->setVisible (false);
                // 1 is the Rename button's result. Anything else leaves the markers and the
                // settings as they were.
                if (result != 1 || weak == nullptr)
                    return;
                const auto what = window->getComboBoxComponent ("what")->getSelectedItemIndex();
                // The line puts these texts in double quotes, so a typed one would end the text
                // early: Say "hi" becomes Say 'hi'.
                const auto name = window->getTextEditorContents ("name").replace ("\"", "'");
                // Trimmed so that a number typed with spaces around it still counts as digits in
                // renameLine. The name and the filter keep their spaces.
                const auto from = window->getTextEditorContents ("from").trim().replace ("\"", "'");
                const auto containing = window->getTextEditorContents ("containing").replace ("\"", "'");
                auto& s = weak->context.getSettings();
                // The filter isn't stored, so it starts empty each time and can't quietly narrow a
                // later rename.
                s.setValue ("renameWhat", what);
                s.setValue ("renameName", name);
                s.setValue ("renameFrom", from);
                weak->runLine (renameLine (what, name, from, containing));
            }), false);

        // Focus is set in a later message, after the window has been shown. The window may have
        // been closed by then, hence the safe pointer.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (window.get())]
        {
            if (safe != nullptr)
                focusFirstTextField (*safe);
        });
    }

    //==============================================================================
    void DocumentTools::showMarkerForm (const juce::String& key)
    {
        const auto& form = Script::getCommandForm (key);
        const auto remembered = context.processSettings.find (form.info.id);
        auto values = remembered != context.processSettings.end() ? remembered->second : form.info.getDefaultParams();

        const auto tempo = key == "markers from tempo";
        // A tempo suggested from the document replaces the remembered one. Without a suggestion,
        // the remembered or default value stays.
        if (tempo)
            if (const auto bpm = Operations::suggestedTempo (*document->getState(), document->getSelectionOrAll()))
                values.set ("bpm", *bpm);

        // The callback keeps a reference to the form, so the forms must outlive the dialog.
        showProcessDialog (form.info, values,
                           [weak = juce::WeakReference<DocumentEditor> (&owner), &form, tempo] (const juce::NamedValueSet& confirmed)
                           {
                               auto* editor = weak.get();
                               if (editor == nullptr)
                                   return;
                               editor->context.processSettings[form.info.id] = confirmed;
                               const auto line = form.toLine (confirmed);
                               if (! tempo)
                                   return editor->runLine (line);
                               // Takes the values as the line reads back, so the markers made now
                               // match those a replay of the line would make.
                               const auto values = Script::readBack (form, confirmed, editor->context.processRegistry);
                               editor->runOperation (Operations::markersFromTempo ((double) values["bpm"], (double) values["beats"],
                                                                                   editor->document->getSelection(), line, line));
                           },
                           {});
    }

    // The key must match a script command. This one also switches on the tempo handling in
    // showMarkerForm.
    void DocumentTools::markersFromTempo()  { showMarkerForm ("markers from tempo"); }
    void DocumentTools::nudgeMarkers()      { showMarkerForm ("nudge markers"); }
}
