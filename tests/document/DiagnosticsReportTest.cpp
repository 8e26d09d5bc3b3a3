/*
 * Checks how a diagnostics report is put together, cut to size, cleaned of paths, written as JSON
 * and posted, and which addresses may be used. The tests plant a log and a crash file in a
 * temporary folder, open a run over it and read back what makeReport collected. Sending goes to a
 * local HTTP server whose recorded requests show what left the process. The run is state shared
 * behind static calls, so files that stand for an earlier run must be in the folder before start
 * is called.
 */
#include "document/Diagnostics.h"
#include "document/ServiceUrl.h"

#include "HttpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Ties stop() to the scope, so a failed ASSERT, which returns from the test early, still
        // ends the run before the next test starts one.
        struct OpenRun
        {
            explicit OpenRun (const juce::File& folder) { Diagnostics::start (folder, "Varn 8.0.0 (553)", "8.0.0 (553)"); }
            ~OpenRun() { Diagnostics::stop(); }
        };

        // Repeats a cycle of 23 letters, 'a' to 'w' or 'A' to 'W', so a cut that is a few
        // characters off gives different text, which one repeated letter would hide. One byte is
        // one character here, so lengths can be counted either way.
        juce::String lettersOf (size_t bytes, char first)
        {
            std::string text (bytes, ' ');
            for (size_t i = 0; i < bytes; ++i)
                text[i] = (char) (first + (char) (i % 23));
            return juce::String (text);
        }

        // The account and the note stay empty, and the one file has 8 characters of name and 10 of
        // text, which the size check below relies on.
        Diagnostics::Report smallReport()
        {
            Diagnostics::Report report;
            report.kind = "crash";
            report.version = "8.0.0";
            report.install = "1a2b3c4d-5e6f";
            report.files["info.txt"] = "Varn 8.0.0";
            return report;
        }
    }

    TEST (DiagnosticsReport, AttachesTheLogsTailsAndHoldsTheWholeToSixMebibytes)
    {
        test::TempFolder temp;
        const auto folder = temp.file ("logs");
        folder.createDirectory();
        // The last run's log of 5 MiB (moved aside by start) and a crash file.
        const auto previous = lettersOf (5 * 1048576, 'a');
        folder.getChildFile (Diagnostics::logFileName).replaceWithText (previous, false, false, "\n");
        // The explicit "\n" keeps JUCE from writing its default "\r\n" line ends, so the expected
        // crash.txt can be compared exactly.
        folder.getChildFile (Diagnostics::crashFileName).replaceWithText ("Varn crashed: SIGSEGV (bad memory access)\nStack:\n"
                                                                          "/home/ana.smith/apps/bin/Varn(+0x1a2b)[0x55d0]\n"
                                                                          "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f00]\n",
                                                                          false, false, "\n");
        OpenRun run (folder);
        Diagnostics::log ("a line of this run");

        const auto report = Diagnostics::makeReport ("crash", "  it stopped  ", "8.0.0 (553)", "1a2b3c4d-5e6f", "Options: none");
        // The note is trimmed and then held twice, as a field of the report and as a file of its
        // own.
        EXPECT_EQ (report.note, "it stopped");
        EXPECT_EQ (report.files.at ("note.txt"), "it stopped");
        // Only the last 1048576 of the 5242880 characters stay, and the mark in front shows that
        // the beginning is gone.
        EXPECT_EQ (report.files.at ("previous_run.txt"), Diagnostics::leftOutMark + previous.getLastCharacters (1048576));
        EXPECT_TRUE (report.files.at ("log.txt").contains ("a line of this run"));
        // The stack names programs, never the folders they are in (a home folder names its user).
        EXPECT_EQ (report.files.at ("crash.txt"), "Varn crashed: SIGSEGV (bad memory access)\nStack:\nVarn(+0x1a2b)[0x55d0]\n"
                                                  "libc.so.6(+0x3c050)[0x7f00]\n");
        const auto& info = report.files.at ("info.txt");
        EXPECT_TRUE (info.startsWith ("Varn 8.0.0 (553)\n" + juce::SystemStats::getOperatingSystemName() + ", ")) << info;
        EXPECT_TRUE (info.contains (" cores), ")) << info;
        EXPECT_TRUE (info.contains ("\nSent ")) << info;
        EXPECT_TRUE (info.endsWith ("\n\nOptions: none")) << info;

        // 5 MiB of note and two full tails: the note, the longest, is halved once.
        const auto note = lettersOf (5 * 1048576, 'A');
        folder.getChildFile (Diagnostics::crashFileName).replaceWithText (lettersOf (2 * 1048576, 'b'));
        // The large parts are 5 MiB of note, 1 MiB of crash file and 1 MiB of previous log, about
        // 7 MiB. Halving the note gives 2.5 + 1 + 1 = 4.5 MiB, which is under the limit, so the
        // crash file keeps its full tail.
        const auto big = Diagnostics::makeReport ("problem", note, "8.0.0 (553)", "1a2b3c4d-5e6f", {});
        EXPECT_LE (big.getSize(), Diagnostics::maxReportBytes);
        EXPECT_GT (big.getSize(), Diagnostics::maxReportBytes / 2);
        EXPECT_EQ (big.files.at ("note.txt"), Diagnostics::leftOutMark + note.substring (note.length() / 2));
        EXPECT_EQ (big.files.at ("crash.txt").length(), juce::String (Diagnostics::leftOutMark).length() + 1048576);
    }

    TEST (DiagnosticsReport, TheCrashCauseNamesNoFile)
    {
        // An exception's text can quote the file it was about.
        test::TempFolder temp;
        const auto folder = temp.file ("logs");
        folder.createDirectory();
        folder.getChildFile (Diagnostics::crashFileName)
            .replaceWithText ("Varn crashed: an uncaught exception: cannot open [/home/ana/secret_interview_john.wav] or \"take 2.wav\"\n"
                              "Version: 8.0.0\n\nStack:\n/home/ana/bin/Varn(+0x1a2b)[0x55d0]\n", false, false, "\n");
        OpenRun run (folder);
        const auto crash = Diagnostics::makeReport ("crash", {}, "8.0.0", "1a2b", {}).files.at ("crash.txt");
        // The brackets round the path go with it, while the quotes round a name stay. The version
        // line holds neither and passes unchanged.
        EXPECT_EQ (crash, "Varn crashed: an uncaught exception: cannot open (a path) or \"...\"\nVersion: 8.0.0\n\nStack:\nVarn(+0x1a2b)[0x55d0]\n");
    }

    TEST (DiagnosticsReport, WritesJsonInItsKeyOrderLeavingOutAnEmptyAccount)
    {
        auto report = smallReport();
        // An empty note is still written as a key, unlike an empty account.
        EXPECT_EQ (report.toJson(), R"({"kind": "crash", "version": "8.0.0", "install": "1a2b3c4d-5e6f", "note": "", )"
                                    R"("files": {"info.txt": "Varn 8.0.0"}})");
        report.account = "ana@example.com";
        EXPECT_TRUE (report.toJson().contains (R"("install": "1a2b3c4d-5e6f", "account": "ana@example.com", "note": "")"));
        // 8 for the name info.txt and 10 for its text: the size counts the files, not the account
        // set just above.
        EXPECT_EQ (report.getSize(), (size_t) (8 + 10));
    }

    TEST (DiagnosticsReport, SendsWithTheServiceHeadersAndGivesTheServersAnswer)
    {
        test::TempFolder temp;
        // Sending writes to the log of the open run, which is read further down.
        OpenRun run (temp.file ("logs"));
        test::HttpTestServer server;
        const auto url = ServiceUrl::join (server.getRoot(), "v1/report");
        const juce::String key (std::string (48, 'f'));
        auto report = smallReport();

        server.reply ("/v1/report", { 200, "{}" });
        EXPECT_EQ (Diagnostics::send (report, url, key), "");
        ASSERT_EQ (server.requestsTo ("/v1/report").size(), 1u);
        const auto request = server.requestsTo ("/v1/report").front();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.header ("content-type"), "application/json");
        EXPECT_EQ (request.header ("x-varn-key"), key);
        EXPECT_EQ (request.header ("x-install"), "1a2b3c4d-5e6f");
        EXPECT_EQ (request.header ("x-kind"), "crash");
        EXPECT_EQ (request.header ("x-version"), "8.0.0");
        EXPECT_EQ (request.body, report.toJson());

        const auto refusal = lettersOf (500, 'a');
        server.reply ("/v1/report", { 403, refusal });
        // A refusal gives the status and the first 200 characters of the body, so a long error
        // page can't fill the message.
        EXPECT_EQ (Diagnostics::send (report, url, key), "The report server said no (403): " + refusal.substring (0, 200));

        const auto log = temp.file ("logs").getChildFile (Diagnostics::logFileName).loadFileAsString();
        EXPECT_TRUE (log.contains ("Sent a crash report.")) << log;
        EXPECT_FALSE (log.contains (key));
    }

    TEST (DiagnosticsReport, SendsNothingWithoutAKeyOrToAnAddressItMustNotUse)
    {
        test::HttpTestServer server;
        const auto report = smallReport();
        const juce::String noKey = "This copy of Varn can't send reports (it was built without a reporting key).";
        const juce::String unreachable = "Varn couldn't reach the report server. Check the internet connection and try again.";
        EXPECT_EQ (Diagnostics::send (report, ServiceUrl::join (server.getRoot(), "v1/report"), ""), noKey);
        EXPECT_EQ (Diagnostics::send (report, "", "key"), noKey);
        // Plain http is accepted for this computer alone, and ftp not even for that. Both are
        // answered like a server that is down.
        EXPECT_EQ (Diagnostics::send (report, "http://example.invalid/v1/report", "key"), unreachable);
        EXPECT_EQ (Diagnostics::send (report, "ftp://127.0.0.1/v1/report", "key"), unreachable);
        EXPECT_TRUE (server.getRequests().empty());

        // Nothing listens on the port of a server that has gone.
        juce::String goneRoot;
        {
            test::HttpTestServer gone;
            // The address has to be read while the server lives.
            goneRoot = gone.getRoot();
        }
        EXPECT_EQ (Diagnostics::send (report, ServiceUrl::join (goneRoot, "v1/report"), "key"), unreachable);
    }

    TEST (ServiceUrl, AllowsSecureAddressesAndThisComputerOnly)
    {
        // The host is compared as a whole, so 127.0.0.1.example.com is refused although it begins
        // like a loopback address. A user name before the host is refused too, the scheme may be
        // in capitals, and https needs a host.
        const std::pair<const char*, bool> cases[] = {
            { "https://accounts.example.com/", true }, { "HTTPS://a.example/", true }, { "https://", false },
            { "http://127.0.0.1:8080/", true }, { "http://localhost/x", true }, { "http://[::1]:9/", true },
            { "http://example.com/", false }, { "http://127.0.0.1.example.com/", false },
            { "http://user@127.0.0.1/", false }, { "ftp://127.0.0.1/", false }, { "", false },
        };
        for (const auto& [url, allowed] : cases)
            EXPECT_EQ (ServiceUrl::isAllowed (url), allowed) << url;
        // With a slash on both sides or on neither, exactly one ends up between root and path.
        EXPECT_EQ (ServiceUrl::join ("https://a.example/", "/v1/report"), "https://a.example/v1/report");
        EXPECT_EQ (ServiceUrl::join ("https://a.example", "v1/report"), "https://a.example/v1/report");
    }
}
