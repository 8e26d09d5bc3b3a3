/*
 * Shows whether an FFmpeg program is in use and offers the ways to get or change one. What the
 * user sees is built by update() from the context's current FFmpeg, so the methods that change
 * that path call update() afterwards. Running the program is split in two: checkVersion() starts a
 * thread, and versionChecked() takes the answer back on the message thread. The two are tied by a
 * generation number, so that only the latest check may change the panel.
 */
#include "controls/dialogs/FFmpegSettingsComponent.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "platform/FFmpeg.h"
#include "platform/FileManager.h"
#include "controls/dialogs/Alerts.h"

namespace varn
{
    FFmpegSettingsComponent::FFmpegSettingsComponent (AppContext& c, bool withDone)
        : context (c),
          chooseButton (tr ("Choose FFmpeg...")),
          findButton (tr ("Find Automatically")),
          downloadButton (tr ("Download...")),
          copyButton (tr ("Copy Install Command")),
          doneButton (tr ("Done"))
    {
        status.setMultiLine (true);
        status.setReadOnly (true);
        status.setCaretVisible (false);
        status.setFont (juce::Font (13.0f));
        addAndMakeVisible (status);

        // Added hidden: two get their visibility just below, the other three in update(), which
        // shows them only while FFmpeg is absent.
        for (auto* button : { &chooseButton, &findButton, &downloadButton, &copyButton, &doneButton })
            addChildComponent (button);
        chooseButton.setVisible (true);
        doneButton.setVisible (withDone);

        chooseButton.onClick = [this] { choose(); };
        findButton.onClick = [this] { findAutomatically(); };
        downloadButton.onClick = [] { openInBrowser (downloadPage); };
        copyButton.onClick = [] { juce::SystemClipboard::copyTextToClipboard (installCommand); };
        doneButton.onClick = [this]
        {
            // The dialog is looked up at click time, because the panel has no parent yet while it
            // is being constructed.
            if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);
        };

        // The size comes last because it triggers resized(), which places hidden buttons too, so
        // update() can show or hide them later without a new layout.
        update();
        setSize (520, 270);
    }

    FFmpegSettingsComponent::~FFmpegSettingsComponent() = default;

    // Also starts the version check when one is due. On first opening versionOf is empty, so it
    // differs from the executable and a check begins; its answer sets versionOf and calls update()
    // again, which then finds them equal and stops. The checking flag keeps repeated calls from
    // starting further threads meanwhile.
    void FFmpegSettingsComponent::update()
    {
        const auto& ffmpeg = context.audioFileIO.getFFmpeg();
        const bool installed = ffmpeg.exists();
        const auto& executable = ffmpeg.getExecutable();

        // The version comes from running the program, which only a worker does.
        if (installed && executable != versionOf && ! checking)
            checkVersion (executable, false);

        chooseButton.setButtonText (installed ? tr ("Use a Different Copy...") : tr ("Choose FFmpeg..."));
        for (auto* button : { &findButton, &downloadButton, &copyButton })
            button->setVisible (! installed);

        juce::String text;
        if (installed)
        {
            juce::StringArray names;
            // Only formats that carry an FFmpeg format name are listed; the others don't depend on
            // it.
            for (const auto& format : context.audioFileIO.getSaveFormats())
                if (format.ffmpegFormat != nullptr)
                    names.add (format.name);

            // Until the version is known its line stays blank, so the lines below keep their place
            // when it arrives.
            text << tr ("FFmpeg is installed.") << "\n\n"
                 << (executable == versionOf ? version : juce::String()) << "\n"
                 << executable.getFullPathName() << "\n\n"
                 << tr ("Extra formats Varn can save with it:") << "\n"
                 << "  " << names.joinIntoString (", ") << "\n\n"
                 << tr ("Varn can also open almost any other audio file, and the soundtracks of video files.");
        }
        else
        {
            text << tr ("FFmpeg isn't installed.") << "\n\n"
                 << tr ("Varn opens and saves WAV, AIFF, FLAC and Ogg Vorbis by itself, and opens MP3 and AAC. "
                        "With FFmpeg, it can also save MP3, AAC, Apple Lossless, Opus, WMA and AC-3, "
                        "and open almost any other audio or video file.")
                 << "\n\n"
                 << tr ("FFmpeg is free and installed separately, so it isn't part of Varn. The easiest way to get it "
                        "is your system's package manager (sudo apt install ffmpeg). Or download a build, then choose "
                        "its ffmpeg program here.");
        }
        status.setText (text, juce::dontSendNotification);
    }

    void FFmpegSettingsComponent::choose()
    {
        // Held in a member because launchAsync returns at once and the chooser must outlive this
        // call.
        chooser = std::make_unique<juce::FileChooser> (tr ("Choose the ffmpeg program"), FFmpeg::getToolsDirectory(),
                                                       juce::String(), true, false);
        juce::WeakReference<FFmpegSettingsComponent> weak (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [weak] (const juce::FileChooser& fc)
                              {
                                  // A cancelled chooser gives an empty file, which leaves
                                  // everything as it was.
                                  if (auto* panel = weak.get())
                                      if (const auto file = fc.getResult(); file != juce::File())
                                          panel->useChosen (file);
                              });
    }

    // The context's path isn't touched here; it changes in versionChecked() once the file has
    // given a version.
    void FFmpegSettingsComponent::useChosen (const juce::File& file)
    {
        checkVersion (file, true);
    }

    void FFmpegSettingsComponent::findAutomatically()
    {
        context.setFFmpegPath ({});
        update();
    }

    void FFmpegSettingsComponent::checkVersion (const juce::File& file, bool chosen)
    {
        // Each check takes the next number. If file A gets 1 and file B then gets 2, A's answer is
        // dropped even when it comes in after B's.
        const int number = ++generation;
        checking = true;
        juce::WeakReference<FFmpegSettingsComponent> weak (this);
        // The thread works on copies alone and touches no member; the weak reference is only
        // resolved back on the message thread, where the panel lives and dies.
        juce::Thread::launch ([weak, file, chosen, number]
        {
            const auto answer = FFmpeg (file).getVersion();
            juce::MessageManager::callAsync ([weak, file, answer, chosen, number]
            {
                if (auto* panel = weak.get())
                    panel->versionChecked (file, answer, chosen, number);
            });
        });
    }

    void FFmpegSettingsComponent::versionChecked (const juce::File& file, const juce::String& answer, bool chosen,
                                                  int number)
    {
        // Returning before the flag is cleared matters: checking still belongs to the later check.
        if (number != generation)
            return;   // a later check is on its way
        // Cleared before update() runs below, or update() could not start a check that is still
        // needed.
        checking = false;

        // An empty answer rejects only a file the user chose. For the program already in use it is
        // stored like any other, so the same file isn't asked again and again.
        if (chosen && answer.isEmpty())
        {
            showError (tr ("Not FFmpeg"), tr ("\"{0}\" doesn't seem to be a working copy of FFmpeg.", file.getFileName()));
            // The chosen file's check may have displaced one for the program in use, whose version
            // is then still unknown; this starts it again.
            update();
            return;
        }

        if (chosen)
            context.setFFmpegPath (file);
        // File and text are set together before update(), which shows the version only when
        // versionOf matches the executable.
        versionOf = file;
        version = answer;
        update();
    }

    // Works from the bottom up and leaves the rest to the text. At 520 by 270 the inner area is
    // 488 by 238: the Done row takes 26, a gap 12, the button row 26 and another gap 12, so the
    // text gets 162. The limits keep sizes from going negative in a tiny window.
    void FFmpegSettingsComponent::resized()
    {
        const int w = juce::jmax (0, getWidth() - 32);
        const int h = juce::jmax (0, getHeight() - 32);
        auto area = juce::Rectangle<int> (16, 16, w, h);

        // The Done button's place stays reserved while it is hidden.
        const int doneHeight = juce::jmin (h, 26);
        auto doneRow = area.removeFromBottom (doneHeight);
        doneButton.setBounds (doneRow.removeFromRight (juce::jmin (w, 80)));

        area.removeFromBottom (juce::jmin (12, area.getHeight()));
        auto row = area.removeFromBottom (juce::jmin (26, area.getHeight()));

        // Cuts the next piece off the row's left; a discarded result is a gap. The fixed pieces
        // use 404 of 488, which leaves 84 for the copy button.
        auto take = [&row] (int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };
        chooseButton.setBounds (take (160));
        take (8);
        findButton.setBounds (take (120));
        take (8);
        downloadButton.setBounds (take (100));
        take (8);
        copyButton.setBounds (row);

        area.removeFromBottom (juce::jmin (12, area.getHeight()));
        status.setBounds (area);
    }
}
