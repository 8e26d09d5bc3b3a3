/*
 * Sends diagnostic reports, either by itself after a crash or from a dialog, and asks for consent
 * to usage summaries. Both ways of reporting end in one function that collects its data from the
 * AppContext on the calling thread, sends on a background thread and brings the outcome back to
 * the message thread as an error text, empty on success. Callbacks that arrive later check the
 * context's liveness token before they touch the context. The crash record is cleared only after a
 * successful send or an explicit refusal.
 */
#include "ui/dialogs/ReportDialogs.h"

#include "app/AppContext.h"
#include "app/ProgramIdentity.h"
#include "app/look/AlertLayout.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "document/ServiceUrl.h"
#include "ui/dialogs/Alerts.h"

namespace varn
{
    namespace
    {
        // Written when the user sends a crash report from the dialog and read by
        // checkForCrashReport() at its next call.
        constexpr const char* automaticKey = "sendCrashReportsAutomatically";

        /** The alert's own components, alive as long as its callback (the alert does not own
            them). Nameless, so the alert puts no label above them. */
        struct Extras
        {
            // Builds both components whichever dialog uses them; a dialog adds just the ones it
            // needs.
            explicit Extras (const juce::String& toggleText) : button (toggleText)
            {
                button.setName ({});
                button.setSize (440, 24);
                note.setSize (440, 110);
            }
            juce::ToggleButton button;
            juce::TextEditor note;
        };

        // Expects the convention of sendReportInBackground(): an empty text means the report was
        // sent, anything else is shown as the reason.
        void showResult (const juce::String& error)
        {
            if (error.isEmpty())
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Report Sent")).withMessage (tr ("Thanks: Mirewold has your report.")).withButton (tr ("OK")),
                           nullptr);
            else
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (tr ("Couldn't Send the Report")).withMessage (error).withButton (tr ("OK")),
                           nullptr);
        }
    }

    // Reads the context here, before the thread starts, so the thread never uses it. The
    // completion runs on the message thread and is dropped without a call when the context has
    // gone by then.
    void sendReportInBackground (AppContext& context, const juce::String& kind, const juce::String& note,
                                 std::function<void (juce::String)> done)
    {
        auto version = ProgramIdentity::getVersionText();
        auto info = context.getDiagnosticInfo();
        if (kind == "crash")
        {
            const auto crashed = Diagnostics::getCrashedVersion();
            // A crash may be reported by a newer Varn than the one that crashed. The report then
            // carries the crashed version as its own, and the first line of the info names the
            // version that sent it.
            if (crashed.isNotEmpty() && crashed != version)
            {
                info = "Sent by Varn " + version + "\n" + info;
                version = crashed;
            }
        }
        // Shared so that the copyable thread function can hold it after this function has
        // returned.
        auto report = std::make_shared<Diagnostics::Report> (Diagnostics::makeReport (kind, note, version, context.getInstallId(), info));
        report->account = context.getAccountEmail();
        auto& settings = context.getSettings();
        const auto root = settings.getValue ("reportServiceUrl");
        // Without a configured root the address stays empty rather than becoming a bare path, and
        // Diagnostics::send gets it that way.
        const auto url = root.isEmpty() ? juce::String() : ServiceUrl::join (root, "v1/report");
        const auto key = settings.getValue ("reportServiceKey");
        auto alive = context.liveness.token;
        // Captures copies and shared pointers, and deliberately no reference to the context,
        // because nothing waits for this thread.
        juce::Thread::launch ([report, url, key, alive, done = std::move (done)]
        {
            const auto error = Diagnostics::send (*report, url, key);
            juce::MessageManager::callAsync ([alive, done, error]
            {
                // Tested on the message thread at the moment of delivery; a test before callAsync
                // could be out of date by the time done runs.
                if (alive->load() && done)
                    done (error);
            });
        });
    }

    void checkForCrashReport (AppContext& context)
    {
        // Both must hold: a run that ended unexpectedly without a recorded crash asks nothing.
        if (! Diagnostics::lastRunEndedUnexpectedly() || ! Diagnostics::lastRunCrashed())
            return;
        // The default is false, so nothing is sent unasked until the user has sent a report with
        // the box ticked.
        if (! context.getSettings().getBoolValue (automaticKey, false))
        {
            showDiagnosticReport (context, true);
            return;
        }
        // Sends with an empty note and no window. On failure the reason goes to the log and the
        // crash record stays.
        sendReportInBackground (context, "crash", {}, [] (juce::String error)
        {
            if (error.isEmpty())
                Diagnostics::clearCrash();
            else
                Diagnostics::log ("Couldn't send the crash report: " + error);
        });
    }

    // Shows one of two forms. After a crash it offers the automatic setting and refusing clears
    // the crash; otherwise it is a plain report with Cancel and leaves both alone.
    void showDiagnosticReport (AppContext& context, bool crashed)
    {
        const auto intro = crashed ? tr ("Varn quit unexpectedly the last time it ran. Sending a report to Mirewold helps get it fixed.")
                                   : tr ("Send Mirewold a report about a problem, with a note about what happened.");
        auto privacy = crashed ? tr ("The report holds Varn's log, details of this computer and audio interface, and the crash. Never your audio or file names.")
                               : tr ("The report holds Varn's log, details of this computer and audio interface, and any recent crash. Never your audio or file names.");
        if (const auto email = context.getAccountEmail(); email.isNotEmpty())
            privacy << " " << tr ("It's sent from your account ({0}), so we can follow it up with you.", email);

        // Created with new because the true at the end of enterModalState makes JUCE delete the
        // window once it is dismissed.
        auto* window = new juce::AlertWindow (crashed ? tr ("Varn Quit Unexpectedly") : tr ("Send Diagnostic Report"),
                                              intro + "\n\n" + privacy, juce::MessageBoxIconType::NoIcon);
        // Holds the note as well as the toggle, so it is needed in both forms. The modal callback
        // captures it, which keeps the components alive while the window shows them and lets the
        // answer be read afterwards.
        auto toggle = std::make_shared<Extras> (tr ("Send crash reports automatically from now on"));
        auto& note = toggle->note;
        note.setMultiLine (true);
        note.setReturnKeyStartsNewLine (true);
        note.setTextToShowWhenEmpty (crashed ? tr ("What were you doing when it quit? (optional)")
                                             : tr ("What happened? What were you doing?"),
                                     juce::Colours::grey);
        window->addCustomComponent (&note);
        if (crashed)
        {
            // Ticked to begin with, but saved only if the user presses Send Report.
            toggle->button.setToggleState (true, juce::dontSendNotification);
            window->addCustomComponent (&toggle->button);
        }
        window->addButton (tr ("Send Report"), 1);
        window->addButton (crashed ? tr ("Don't Send") : tr ("Cancel"), 2, juce::KeyPress (juce::KeyPress::escapeKey));
        // Comes after the components and buttons are added, since they are what the layout has to
        // fit.
        AlertLayout::fit (*window);

        auto alive = context.liveness.token;
        window->enterModalState (true, juce::ModalCallbackFunction::create ([&context, window, toggle, alive, crashed] (int result)
        {
            if (! alive->load())
                return;
            // 2 is the refusing button or Escape, 0 a window that went away without a button. Only
            // 2 counts as an answer, so after 0 the crash record stays.
            if (result == 2 || result == 0)
            {
                if (crashed && result == 2)
                    Diagnostics::clearCrash();
                return;
            }
            // Stored before sending, so the choice holds even if this report fails to go out.
            if (crashed)
                context.getSettings().setValue (automaticKey, toggle->button.getToggleState());
            sendReportInBackground (context, crashed ? "crash" : "manual", toggle->note.getText(), [crashed] (juce::String error)
            {
                // A failed send keeps the crash record, and the user sees the reason either way.
                if (error.isEmpty() && crashed)
                    Diagnostics::clearCrash();
                showResult (error);
            });
        }), true);
    }

    // Does nothing once an answer is stored, so it can be called at every launch.
    void askForUsageConsent (AppContext& context)
    {
        if (context.hasAnsweredUsageConsent())
            return;
        const auto body = tr ("Would you send us a short weekly summary of how you use Varn? It tells us which features, file formats and plug-ins get used, "
                              "and how long Varn's in use, so we know what to improve first. It's counts only: never your audio, file names or anything "
                              "you type. It's kept with your Mirewold account for up to two years, and you can turn it off, download it or delete it any "
                              "time in Settings, under General.")
                        + "\n\n" + tr ("During the beta this is a great help to us. Thank you!");
        auto* window = new juce::AlertWindow (tr ("Usage Summaries"), tr ("Help make Varn 8 better") + "\n\n" + body,
                                              juce::MessageBoxIconType::NoIcon);
        // The toggle starts off, so pressing OK without ticking it stores a no.
        auto toggle = std::make_shared<Extras> (tr ("Yes, send a weekly summary of how I use Varn"));
        window->addCustomComponent (&toggle->button);
        window->addButton (tr ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        // There is no Cancel button, so Escape has to be allowed here to let the user leave
        // without answering.
        window->setEscapeKeyCancels (true);
        AlertLayout::fit (*window);
        auto alive = context.liveness.token;
        window->enterModalState (true, juce::ModalCallbackFunction::create ([&context, toggle, alive] (int result)
        {
            // Escape or the close button answers nothing: the question comes again next time.
            if (result == 1 && alive->load())
                context.setUsageConsent (toggle->button.getToggleState(), "first launch");
        }), true);
    }
}
