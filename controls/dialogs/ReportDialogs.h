#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** Sends one problem report on a thread of its own to "v1/report" below the setting
        "reportServiceUrl" with the key "reportServiceKey"; `done` gets the error text (empty
        when sent) on the message thread, unless the context has gone. A "crash" report of a
        crash in another version is filed under that version. */
    void sendReportInBackground (AppContext& context, const juce::String& kind, const juce::String& note,
                                 std::function<void (juce::String error)> done);

    /** After a crash of the last run: sends the report when "sendCrashReportsAutomatically" is
        on (logging a failure), else offers it. Message thread. */
    void checkForCrashReport (AppContext& context);

    /** The report window: what the report holds, a note and Send Report. After a crash it
        also offers automatic sending from now on, and "Don't Send" forgets the crash. */
    void showDiagnosticReport (AppContext& context, bool crashed);

    /** Asks once, while unanswered, whether weekly usage summaries may be sent; OK records the
        answer, Escape leaves it unanswered. */
    void askForUsageConsent (AppContext& context);
}
