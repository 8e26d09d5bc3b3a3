/*
 * Hands a copy of the document to the system's sharing and settles what happens to unsaved changes
 * on close. Sharing writes a file into a share folder through writeFile and opens the share menu
 * from its callback, once the file exists. Closing asks only when something is unsaved, and passes
 * the answer, or the result of the save, to the caller.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/AudioFileIO.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/Share.h"
#include "controls/CommandIconButton.h"

namespace varn
{
    void DocumentSaver::share (juce::Component::SafePointer<juce::Component> anchor)
    {
        juce::String error;
        const auto folder = Share::prepareShareFolder (Share::getShareFolder(), juce::Time::currentTimeMillis(), error);
        if (folder == juce::File())
        {
            showError (tr ("Unable to Share"), error);
            return;
        }

        const auto settings = Share::getSettings (context.audioFileIO, context.options.shareFormat);
        const auto* format = context.audioFileIO.findSaveFormat (settings.format);
        // The part after the last dot is dropped so that the extension isn't doubled: "Take.2.wav"
        // becomes "Take.2" before the share format's own is added. A name like ".wav" leaves
        // nothing, hence the fallback.
        auto name = juce::File::createLegalFileName (document->getDisplayName());
        if (name.lastIndexOfChar ('.') >= 0)
            name = name.upToLastOccurrenceOf (".", false, false);
        if (name.isEmpty())
            name = "Varn";
        const auto file = folder.getChildFile (name + (format != nullptr ? format->extension : juce::String (".wav")));

        juce::WeakReference<DocumentSaver> weak (this);
        // Written as a copy and kept out of the recent files. Active inserts are rendered whatever
        // insertsOnSave says.
        writeFile (file, settings, true, getActiveInserts() != nullptr, [weak, anchor, file] (bool ok)
        {
            if (! ok || weak == nullptr)
                return;
            auto& editor = weak->owner;
            juce::Component* target = &editor;
            juce::Rectangle<int> area (editor.getWidth() / 2 - 20, 0, 40, 30);
            // The anchor may have vanished or been hidden during the write. The menu then points
            // at a 40 by 30 area at the editor's top centre: x 380 to 420 in an editor 800 wide.
            if (auto* shown = anchor.getComponent(); shown != nullptr && shown != &editor && shown->isShowing())
            {
                target = shown;
                area = shown->getLocalBounds();
            }
            juce::String shareError;
            if (! Share::shareFile (file, *target, area, shareError))
                showError (tr ("Unable to Share"), shareError);
        }, false, tr ("Preparing to share \"{0}\"...", file.getFileName()), {});
    }

    juce::Component* DocumentSaver::findShareAnchor()
    {
        auto* button = dynamic_cast<CommandIconButton*> (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
        return button != nullptr && button->getCommandID() == CommandIds::share ? button : nullptr;
    }

    // The callback receives true when the editor may close. After Save it gets the save's own
    // result, so a save that doesn't go through keeps the document open.
    void DocumentSaver::requestClose (std::function<void (bool)> callback)
    {
        if (! document->isEdited() && ! document->hasUnsavedSettings())
        {
            callback (true);
            return;
        }

        juce::WeakReference<DocumentSaver> weak (this);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (tr (juce::CharPointer_UTF8 ("Do you want to save the changes made to the document \xe2\x80\x9c{0}\xe2\x80\x9d?"),
                                       document->getDisplayName()))
                       .withMessage (tr ("Your changes will be lost if you don't save them."))
                       .withButton (tr ("Save"))
                       .withButton (tr ("Don't Save"))
                       .withButton (tr ("Cancel"))
                       .withAssociatedComponent (&owner),
                   [weak, callback] (int button)
                   {
                       // An editor closed meanwhile has nothing left to save or keep open.
                       if (weak == nullptr)
                           callback (false);
                       else if (button == 0)
                           weak->save (callback);
                       else
                           callback (button == 1);
                   });
    }
}
