/*
 * Gathers a problem report on the calling thread, sends it from a thread of its own and brings the
 * outcome back to the message thread. The check for a crash either sends at once or opens the
 * report window, and both ways end in the same sending function. The record of a crash is cleared
 * once its report has gone, or when the user declines to send it, so a failed attempt keeps it.
 * The usage question stands apart: its panel only hands the answer to the context. Both panels
 * close by ending the modal state of the dialog around them, which must be their last step.
 */
#include "controls/dialogs/ReportDialogs.h"

#include "app/AppContext.h"
#include "app/ProgramIdentity.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "document/ServiceUrl.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/OpenAddress.h"

namespace varn
{
    namespace
    {
        // Written by the report window when a crash report is sent and read by
        // checkForCrashReport() with false as the default, so nothing goes out unasked until the
        // user has agreed once.
        constexpr const char* automaticKey = "sendCrashReportsAutomatically";

        void showResult (const juce::String& error)
        {
            // An empty text is the sign of success that the sending function hands on; any other
            // text is shown as the message itself.
            if (error.isEmpty())
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Report Sent")).withMessage (tr ("Thanks: Mirewold has your report.")).withButton (tr ("OK")),
                           nullptr);
            else
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (tr ("Couldn't Send the Report")).withMessage (error).withButton (tr ("OK")),
                           nullptr);
        }

        /** Ends the modal state of the dialog window the panel sits in, which deletes it. */
        void closeDialogOf (juce::Component& panel)
        {
            // A panel outside a dialog window is left alone. As the window takes the panel with
            // it, callers touch nothing of the panel after this call.
            if (auto* window = panel.findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        }

        /** The height a label needs to show its text whole at the width. */
        int heightOfText (const juce::Label& label, int width)
        {
            // The text wraps inside the label's border, so the sides come off the width before the
            // layout and top and bottom go back onto the height. With 5 at each side, a width of
            // 448 leaves 438 for the text.
            const auto border = label.getBorderSize();
            juce::AttributedString text;
            text.append (label.getText(), label.getFont());
            text.setJustification (label.getJustificationType());
            juce::TextLayout layout;
            layout.createLayout (text, (float) (width - border.getLeftAndRight()));
            // Rounded up, as a lost fraction could cut the last line: a layout 40.2 high counts as
            // 41 before the border is added.
            return (int) std::ceil (layout.getHeight()) + border.getTopAndBottom();
        }

        //==============================================================================
        /** The report window's content: what the report holds, the user's note and Send. */
        class ReportPanel final : public juce::Component
        {
        public:
            ReportPanel (AppContext& c, bool wasCrash) : context (c), crashed (wasCrash)
            {
                intro.setText (crashed ? tr ("Varn quit unexpectedly the last time it ran. Sending a report to Mirewold helps get it fixed.")
                                       : tr ("Send Mirewold a report about a problem, with a note about what happened."),
                               juce::dontSendNotification);
                intro.setFont (juce::Font (14.0f));
                intro.setJustificationType (juce::Justification::topLeft);
                intro.setMinimumHorizontalScale (1.0f);

                auto text = crashed ? tr ("The report holds Varn's log, details of this computer and audio interface, and the crash. Never your audio or file names.")
                                    : tr ("The report holds Varn's log, details of this computer and audio interface, and any recent crash. Never your audio or file names.");
                // sendReportInBackground() puts the account's address into the report, so the
                // window has to say so. Without an address the sentence is left out.
                if (const auto email = context.getAccountEmail(); email.isNotEmpty())
                    text << " " << tr ("It's sent from your account ({0}), so we can follow it up with you.", email);
                privacy.setText (text, juce::dontSendNotification);
                privacy.setFont (juce::Font (12.0f));
                privacy.setColour (juce::Label::textColourId, juce::Colours::grey);
                privacy.setJustificationType (juce::Justification::topLeft);
                // A label may squeeze its text sideways before it wraps. A scale of 1 rules that
                // out, which heightOfText() relies on: it measures the text at its full width.
                privacy.setMinimumHorizontalScale (1.0f);

                note.setMultiLine (true);
                note.setReturnKeyStartsNewLine (true);
                note.onEscapeKey = [this] { closeDialogOf (*this); }; // the note keeps Escape from the dialog otherwise
                note.setScrollbarsShown (true);
                note.setTextToShowWhenEmpty (crashed ? tr ("What were you doing when it quit? (optional)") : tr ("What happened? What were you doing?"),
                                             juce::Colours::grey);

                automatic.setButtonText (tr ("Send crash reports automatically from now on"));
                // Ticked from the start but stored only by sendNow(), so declining or closing the
                // window leaves the setting as it was.
                automatic.setToggleState (true, juce::dontSendNotification);
                automatic.setVisible (crashed);

                send.setButtonText (tr ("Send Report"));
                send.onClick = [this] { sendNow(); };
                cancel.setButtonText (crashed ? tr ("Don't Send") : tr ("Cancel"));
                cancel.onClick = [this]
                {
                    // Declining is an answer, so the crash is forgotten. Escape in the note only
                    // closes the window and keeps the record.
                    if (crashed)
                        Diagnostics::clearCrash();
                    closeDialogOf (*this);
                };

                for (auto* child : std::initializer_list<juce::Component*> { &intro, &note, &privacy, &send, &cancel })
                    addAndMakeVisible (child);
                // Added without being made visible: addAndMakeVisible() would undo the
                // setVisible() above and show the tick box in a report without a crash.
                addChildComponent (automatic);
                // Comes last because it runs resized(), which needs the privacy text and the tick
                // box's visibility settled. With a privacy text of two lines the note ends up 116
                // high after a crash and 124 high otherwise.
                setSize (480, crashed ? 300 : 280);
            }

            void resized() override
            {
                // Rows of known height are taken from the top and the bottom first, and the note
                // gets what remains. A longer privacy text therefore shrinks the note, not the
                // buttons.
                auto area = getLocalBounds().reduced (16);
                intro.setBounds (area.removeFromTop (44));
                area.removeFromTop (6);
                auto buttons = area.removeFromBottom (28);
                send.setBounds (buttons.removeFromRight (120));
                buttons.removeFromRight (8);
                cancel.setBounds (buttons.removeFromRight (100));
                area.removeFromBottom (8);
                if (automatic.isVisible())
                {
                    automatic.setBounds (area.removeFromBottom (24));
                    area.removeFromBottom (4);
                }
                // 34 holds two lines; the account's sentence can make it three, which stay whole.
                privacy.setBounds (area.removeFromBottom (std::max (34, heightOfText (privacy, area.getWidth()))));
                area.removeFromBottom (4);
                note.setBounds (area);
            }

        private:
            void sendNow()
            {
                // Saved before the sending starts, so the choice holds even if this report fails.
                // Without a crash the tick box is hidden, and its state must not reach the
                // setting.
                if (crashed)
                    context.getSettings().setValue (automaticKey, automatic.getToggleState());
                // Keeps a second click from sending the report twice. It isn't enabled again,
                // since the window closes on success and on failure alike.
                send.setEnabled (false);
                send.setButtonText (tr ("Sending..."));
                // The user can close the window while the report is under way, so the callback
                // holds the panel weakly and carries its own copy of `crashed`.
                sendReportInBackground (context, crashed ? "crash" : "manual", note.getText(),
                                        [weak = juce::WeakReference<ReportPanel> (this), wasCrash = crashed] (juce::String error)
                {
                    // Done before the panel is looked up, so a report that went out clears the
                    // crash even when the window has been closed meanwhile. The result is shown in
                    // that case too.
                    if (error.isEmpty() && wasCrash)
                        Diagnostics::clearCrash();
                    if (auto* panel = weak.get())
                        closeDialogOf (*panel);
                    showResult (error);
                });
            }

            AppContext& context;
            const bool crashed;
            juce::Label intro, privacy;
            juce::TextEditor note;
            juce::ToggleButton automatic;
            juce::TextButton send, cancel;
            JUCE_DECLARE_WEAK_REFERENCEABLE (ReportPanel)
        };

        //==============================================================================
        /** The usage question: what a weekly summary holds, a tick for yes, and OK. */
        class UsageConsentPanel final : public juce::Component
        {
        public:
            explicit UsageConsentPanel (AppContext& c) : context (c)
            {
                title.setText (tr ("Help make Varn 8 better"), juce::dontSendNotification);
                title.setFont (juce::Font (16.0f, juce::Font::bold));
                body.setText (tr ("Would you send us a short weekly summary of how you use Varn? It tells us which features, file formats and plug-ins get used, "
                                  "and how long Varn's in use, so we know what to improve first. It's counts only: never your audio, file names or anything "
                                  "you type. It's kept with your Mirewold account for up to two years, and you can turn it off, download it or delete it any "
                                  "time in Settings, under General.")
                                  + "\n\n" + tr ("During the beta this is a great help to us. Thank you!"),
                              juce::dontSendNotification);
                body.setFont (juce::Font (13.0f));
                body.setJustificationType (juce::Justification::topLeft);
                body.setMinimumHorizontalScale (1.0f);
                consent.setButtonText (tr ("Yes, send a weekly summary of how I use Varn"));
                privacy.setButtonText (tr ("Privacy policy"));
                privacy.setFont (juce::Font (13.0f), false, juce::Justification::centredLeft);
                privacy.onClick = [this] { openAddress (context, "privacyPolicyUrl", tr ("Privacy policy")); };
                ok.setButtonText (tr ("OK"));
                ok.onClick = [this]
                {
                    // OK records a no as well as a yes: the box starts unticked, so OK on its own
                    // stores false.
                    context.setUsageConsent (consent.getToggleState(), "first launch");
                    closeDialogOf (*this);
                };
                for (auto* child : std::initializer_list<juce::Component*> { &title, &body, &consent, &privacy, &ok })
                    addAndMakeVisible (child);
                // The body text isn't measured: the fixed rows in resized() leave it 460 by 156,
                // so a longer text needs a greater height here.
                setSize (500, 300);
            }

            void resized() override
            {
                auto area = getLocalBounds().reduced (20);
                title.setBounds (area.removeFromTop (26));
                area.removeFromTop (8);
                auto buttons = area.removeFromBottom (28);
                privacy.setBounds (buttons.removeFromLeft (120));
                ok.setBounds (buttons.removeFromRight (90));
                area.removeFromBottom (10);
                consent.setBounds (area.removeFromBottom (26));
                area.removeFromBottom (6);
                body.setBounds (area);
            }

        private:
            AppContext& context;
            juce::Label title, body;
            juce::ToggleButton consent;
            juce::HyperlinkButton privacy;
            juce::TextButton ok;
        };
    }

    void sendReportInBackground (AppContext& context, const juce::String& kind, const juce::String& note,
                                 std::function<void (juce::String)> done)
    {
        // All that comes from the context is read here, before the thread starts. The thread gets
        // only values and shared pointers, because the context may be gone while the report is
        // being sent.
        auto version = ProgramIdentity::getVersionText();
        auto info = context.getDiagnosticInfo();
        if (kind == "crash")
        {
            const auto crashed = Diagnostics::getCrashedVersion();
            // When one version crashed and another one sends, the report is filed under the first
            // and its info opens with the second. An empty or equal crashed version changes
            // nothing.
            if (crashed.isNotEmpty() && crashed != version)
            {
                // Must come before the next line, which overwrites the sender's version.
                info = "Sent by Varn " + version + "\n" + info;
                version = crashed;
            }
        }
        // Shared because the thread's function is kept in a std::function, whose captures must be
        // copyable; copying the pointer spares copying the whole report.
        auto report = std::make_shared<Diagnostics::Report> (Diagnostics::makeReport (kind, note, version, context.getInstallId(), info));
        report->account = context.getAccountEmail();
        auto& settings = context.getSettings();
        const auto root = settings.getValue ("reportServiceUrl");
        // An unset address stays empty instead of becoming a bare "v1/report". Diagnostics::send()
        // is called even so, and its answer takes the usual way to `done`.
        const auto url = root.isEmpty() ? juce::String() : ServiceUrl::join (root, "v1/report");
        const auto key = settings.getValue ("reportServiceKey");
        auto alive = context.liveness.token;
        juce::Thread::launch ([report, url, key, alive, done = std::move (done)]
        {
            const auto error = Diagnostics::send (*report, url, key);
            juce::MessageManager::callAsync ([alive, done, error]
            {
                // Read on the message thread right before the call; an answer fetched on the
                // worker thread could be out of date by the time this runs. An empty `done` is
                // allowed and means nobody waits for the result.
                if (alive->load() && done)
                    done (error);
            });
        });
    }

    void checkForCrashReport (AppContext& context)
    {
        // Both must hold: a run that ended unexpectedly without a crash neither sends nor asks.
        if (! Diagnostics::lastRunEndedUnexpectedly() || ! Diagnostics::lastRunCrashed())
            return;
        if (! context.getSettings().getBoolValue (automaticKey, false))
        {
            showDiagnosticReport (context, true);
            return;
        }
        // Sent with an empty note and without a window. A failure is only logged and leaves the
        // crash on record.
        sendReportInBackground (context, "crash", {}, [] (juce::String error)
        {
            if (error.isEmpty())
                Diagnostics::clearCrash();
            else
                Diagnostics::log ("Couldn't send the crash report: " + error);
        });
    }

    void showDiagnosticReport (AppContext& context, bool crashed)
    {
        launchDialog (std::make_unique<ReportPanel> (context, crashed), crashed ? tr ("Varn Quit Unexpectedly") : tr ("Send Diagnostic Report"));
    }

    void askForUsageConsent (AppContext& context)
    {
        // Escape or the close button answers nothing: the question comes again next time.
        if (! context.hasAnsweredUsageConsent())
            launchDialog (std::make_unique<UsageConsentPanel> (context), tr ("Usage Summaries"));
    }
}
