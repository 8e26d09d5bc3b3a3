// The AI tools' installs in an AI folder of the test's own: downloads from a model server the
// test starts on 127.0.0.1, and environments built by a fake uv (a shell script) that records
// what it was asked and with which settings.

#include "analysis/AISetup.h"

#include "AnalysisTestSupport.h"
#include "FakeUv.h"
#include "HttpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <openssl/evp.h>

namespace varn
{
    namespace
    {
       #if defined (__aarch64__)
        const juce::String arch ("aarch64");
       #else
        const juce::String arch ("x86_64");
       #endif

        // The SHA-256 of the text's UTF-8 bytes, without the closing zero, as lower-case hex. The
        // group size of 0 keeps juce from putting spaces between the bytes.
        juce::String digestOf (const juce::String& text)
        {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest (text.toRawUTF8(), text.getNumBytesAsUTF8(), digest, &length, EVP_sha256(), nullptr);
            return juce::String::toHexString (digest, (int) length, 0);
        }

        // One test's surroundings: a temporary folder, a model server and the two settings that
        // point the program at them. Members are built in the order written, and each setting
        // takes its value from the member just above it, so folder has to stay before environment
        // and server before modelServer. A test makes one of these before it asks AISetup for a
        // path.
        struct AIFolder
        {
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
            test::HttpTestServer server;
            test::ScopedEnvironment modelServer { "VARN_MODEL_SERVER", server.getRoot().toRawUTF8() };

            /** Serves the files under the model's path and a manifest of them (the digest of
                the file's text unless one is given; "none" leaves it empty). */
            juce::String serveModel (const std::vector<std::tuple<juce::String, juce::String, juce::String>>& files)
            {
                juce::Array<juce::var> entries;
                for (auto& [path, text, digest] : files)
                {
                    // juce::var counts the references to the object, so it is freed with the list
                    // and needs no delete.
                    auto* entry = new juce::DynamicObject();
                    entry->setProperty ("path", path);
                    entry->setProperty ("size", (juce::int64) text.getNumBytesAsUTF8());
                    // A computed digest goes out in upper case, while the download test below also
                    // passes lower-case ones, so both have to be accepted. A digest given by the
                    // test is sent as it is, which is how a file is made not to match its entry.
                    entry->setProperty ("sha256", digest == "none" ? juce::String() : digest.isNotEmpty() ? digest : digestOf (text).toUpperCase());
                    entries.add (juce::var (entry));
                    server.reply ("/stable-audio-open-1.0/" + path, { 200, text });
                }
                auto* root = new juce::DynamicObject();
                root->setProperty ("files", entries);
                const auto manifest = juce::JSON::toString (juce::var (root));
                server.reply ("/stable-audio-open-1.0/manifest.json", { 200, manifest });
                return manifest;
            }

            juce::File model (const juce::String& path) const { return AISetup::getStableAudioDirectory().getChildFile (path); }

            // The script's records (calls.txt, env.txt, interpreter.txt) and the files that switch
            // its behaviour (fail-pip, slow-pip) lie in the temporary folder itself, beside the AI
            // folder and not in it.
            void fakeUv() { test::writeFakeUv (folder.get()); }
        };
    }

    //==============================================================================
    TEST (AISetupInstall, TheModelComesInFileByFileWithItsMarkerLastAndARerunAsksOnlyTheManifest)
    {
        AIFolder ai;
        // Two of the paths have a folder in them, so the install has to make vae and transformer
        // inside the model's folder.
        const auto manifest = ai.serveModel ({ { "model_index.json", "{ \"name\": \"sao\" }", {} },
                                               { "vae/weights.bin", "abcdefgh", {} },
                                               { "transformer/config.json", "{}", {} } });
        std::vector<double> fractions;
        juce::StringArray statuses;
        juce::String error;
        // The progress callback also decides whether to go on: true continues, and false asks for
        // a stop, as the next test does.
        ASSERT_TRUE (AISetup::installStableAudio ([&] (double f) { fractions.push_back (f); return true; },
                                                  [&] (const juce::String& s) { statuses.add (s); }, error)) << error;
        EXPECT_TRUE (AISetup::isStableAudioInstalled());
        EXPECT_EQ (ai.model ("vae/weights.bin").loadFileAsString(), "abcdefgh");
        // The marker holds the manifest's own text. juce::File writes text with CR LF line ends by
        // default, so the expected text is first brought to plain LF and then to CR LF; replacing
        // LF straight away would double a CR that is already there.
        EXPECT_EQ (ai.model ("varn-complete").loadFileAsString(), manifest.replace ("\r\n", "\n").replace ("\n", "\r\n"));
        EXPECT_TRUE (ai.model ("NOTICE").loadFileAsString().contains ("Stability AI Community License"));
        EXPECT_TRUE (statuses.contains ("Downloading Stable Audio Open: vae/weights.bin (8 bytes)...")) << statuses.joinIntoString ("|");
        ASSERT_FALSE (fractions.empty());
        // The last fraction reported has to be the whole, so that a progress bar doesn't stop
        // short of its end.
        EXPECT_NEAR (fractions.back(), 1.0, 1e-9);
        EXPECT_FALSE (ai.model ("vae/weights.bin.partial").exists());

        // Both callbacks may be empty. The files are in place from the first run, so this one has
        // just the manifest to fetch.
        ASSERT_TRUE (AISetup::installStableAudio ({}, {}, error)) << error;
        EXPECT_EQ (ai.server.requestsTo ("/stable-audio-open-1.0/manifest.json").size(), 2u);
        EXPECT_EQ (ai.server.requestsTo ("/stable-audio-open-1.0/vae/weights.bin").size(), 1u) << "a file in place is kept";
        // Four requests come from the first run (the manifest and three files) and one from the
        // second (the manifest again).
        EXPECT_EQ (ai.server.getRequests().size(), 5u);
    }

    TEST (AISetupInstall, ACorruptedFileOrAStopLeavesNoPartialAndNoMarker)
    {
        AIFolder ai;
        // The entry for b.bin carries the digest of another text, so the download itself succeeds
        // and the comparison afterwards has to refuse it. It comes second to show what happens to
        // a file that was installed before the failure.
        ai.serveModel ({ { "a.bin", "first", {} }, { "b.bin", "second", digestOf ("other") } });
        juce::String error;
        EXPECT_FALSE (AISetup::installStableAudio ({}, {}, error));
        EXPECT_EQ (error, "b.bin isn't what it should be (its checksum doesn't match). Try again.");
        EXPECT_FALSE (ai.model ("b.bin.partial").exists());
        EXPECT_FALSE (ai.model ("b.bin").exists());
        EXPECT_TRUE (ai.model ("a.bin").exists()) << "what came before stays";
        EXPECT_FALSE (AISetup::isStableAudioInstalled());

        ai.serveModel ({ { "c.bin", "third", {} } });
        // The old text shows that a stop clears the error. False with an empty error means the
        // user stopped, and false with a text means something failed, so a caller can tell the two
        // apart.
        error = "old";
        EXPECT_FALSE (AISetup::installStableAudio ([] (double) { return false; }, {}, error));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_FALSE (ai.model ("c.bin.partial").exists());
        EXPECT_FALSE (ai.model ("c.bin").exists());
    }

    TEST (AISetupInstall, APathOutOfTheFolderStopsAndAMissingFileNamesItsStatus)
    {
        AIFolder ai;
        // The good file comes first: entries are judged as the install reaches them, so a.bin is
        // in place by the time the bad path ends the run.
        ai.serveModel ({ { "a.bin", "first", {} }, { "../x", "escape", {} } });
        juce::String error;
        EXPECT_FALSE (AISetup::installStableAudio ({}, {}, error));
        EXPECT_EQ (error, "The model server's list of files isn't right.");
        EXPECT_TRUE (ai.model ("a.bin").exists());
        // The path ../x would land next to the model's folder, which is what a sibling file of
        // that folder is. The check after this one shows that the file wasn't even asked for.
        EXPECT_FALSE (AISetup::getStableAudioDirectory().getSiblingFile ("x").exists());
        EXPECT_TRUE (ai.server.requestsTo ("/stable-audio-open-1.0/../x").empty());

        // No reply is set for this path, so the server answers 404. The server's root already ends
        // in a slash, which is why paths are added to it without one.
        EXPECT_FALSE (AISetup::download (ai.server.getRoot() + "files/b.bin", ai.folder.file ("b.bin"), digestOf ("b"), {}, error));
        EXPECT_EQ (error, "Varn couldn't download b.bin (404).");
        EXPECT_FALSE (ai.folder.file ("b.bin.partial").exists());

        // Nothing answers (a port no server listens on): the computer may be offline.
        juce::StreamingSocket probe;
        // Port 0 lets the system choose a free port. Closing the socket again leaves a number that
        // was just free, where a fixed one might belong to some running program.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        const auto closedPort = probe.getBoundPort();
        probe.close();
        EXPECT_FALSE (AISetup::download ("http://127.0.0.1:" + juce::String (closedPort) + "/c.bin", ai.folder.file ("c.bin"), digestOf ("c"), {}, error));
        EXPECT_EQ (error, "Varn couldn't download c.bin: this computer seems to be offline, or the server 127.0.0.1 can't be reached. "
                          "Check the connection and try again.");
        EXPECT_FALSE (ai.folder.file ("c.bin.partial").exists());
    }

    TEST (AISetupInstall, ADownloadIsInstalledOnlyWithItsSizeAndDigestAndOnlyFromAllowedAddresses)
    {
        AIFolder ai;
        // A second server on another loopback address. It would answer with the right bytes, so a
        // redirect to it can fail for no reason but its address, and its empty request list at the
        // end shows that the redirect wasn't followed.
        test::HttpTestServer other ("127.0.0.2");
        other.reply ("/abc", { 200, "abc" });
        ai.server.reply ("/abc", { 200, "abc" });
        ai.server.reply ("/short", { 200, "12345678", 0, false });  // no length, hangs up after 8 of 11 bytes
        ai.server.reply ("/away", { 302, "", 0, true, { "Location: " + other.getRoot() + "abc" } });
        ai.server.reply ("/moved", { 302, "", 0, true, { "Location: /abc" } });
        ai.server.reply ("/loop", { 302, "", 0, true, { "Location: /loop" } });
        // Digests of the served text abc, one in upper case and one in lower. Nothing but the
        // digest itself tells download which kind it is: 64 hex digits for SHA-256, 40 for SHA-1.
        const juce::String sha256 ("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
                           sha1 ("a9993e364706816aba3e25717850c26c9cd0d89d");
        // NAME: the name at the end of the address asked for.
        const auto checksum = "NAME isn't what it should be (its checksum doesn't match). Try again.";
        const auto size = "NAME isn't the size it should be. Try again.";
        // A size of -1 means that the size isn't known and isn't checked. An empty error means
        // that the download is expected to succeed.
        struct Case { const char* path; juce::String digest; juce::int64 size; juce::String error; };
        // The wrong digest differs from the right one in its last digit alone, so a comparison of
        // just the beginning would miss it. With a size of 4 the digest is right and the three
        // bytes are still refused. A missing digest is refused whether or not a size is given.
        const Case cases[] = {
            { "abc?x=1", sha256, -1, {} },
            { "abc", sha1, 3, {} },
            { "moved", sha1, 3, {} },
            { "abc", "a9993e364706816aba3e25717850c26c9cd0d89e", 3, checksum },
            { "abc", {}, -1, "This build of Varn doesn't know the checksum of NAME, so it won't download it." },
            { "abc", {}, 3, "This build of Varn doesn't know the checksum of NAME, so it won't download it." },
            { "abc", sha1, 4, size },
            { "short", sha1, 11, size },
            { "away", sha1, 3, "Varn couldn't download NAME: the server sent it on to an address Varn doesn't use." },
            { "loop", sha1, 3, "Varn couldn't download NAME: the server 127.0.0.1 redirected it too many times." },
        };
        for (const auto& c : cases)
        {
            // Nothing here creates AI/deep, so download has to make the folders above its target.
            const auto target = ai.folder.file ("AI/deep/abc.txt");
            // A case that succeeded leaves its file behind, and the next one would then seem to
            // have installed it.
            target.deleteFile();
            juce::String error;
            const bool ok = AISetup::download (ai.server.getRoot() + c.path, target, c.digest, {}, error, c.size);
            EXPECT_EQ (ok, c.error.isEmpty()) << c.path << " " << c.digest << " " << error;
            // The message names the end of the address that was asked for, not the target abc.txt
            // and not the address a redirect leads to: the loop case says loop.
            EXPECT_EQ (error, c.error.replace ("NAME", juce::String (c.path).upToFirstOccurrenceOf ("?", false, false)))
                << c.path << " " << c.digest;
            EXPECT_EQ (target.existsAsFile(), ok) << c.path;
            EXPECT_FALSE (target.getSiblingFile ("abc.txt.partial").exists()) << c.path;
            if (ok)
            {
                EXPECT_EQ (target.loadFileAsString(), "abc");
            }
        }
        EXPECT_TRUE (other.getRequests().empty());
        // A file that can't be read has an empty digest, not the digest of no bytes.
        EXPECT_EQ (AISetup::sha256Of (ai.folder.file ("missing")), "");
    }

    TEST (AISetupInstall, TheModelServerIsHttpsOrThisComputer)
    {
        AIFolder ai;
        // This takes over from the server address that AIFolder set. Trailing slashes are cut, so
        // that a path can be added with one slash of its own.
        test::ScopedEnvironment server { "VARN_MODEL_SERVER", "https://models.example.org//" };
        EXPECT_EQ (AISetup::getModelServer(), "https://models.example.org");
        juce::String error;
        // In the second address everything before the @ is a user name and password, and the host
        // is example.com. A check that looked just at how the address begins would take it for
        // this computer.
        for (const auto* address : { "http://models.example.org", "http://127.0.0.1:80@example.com" })
        {
            test::ScopedEnvironment plain { "VARN_MODEL_SERVER", address };
            EXPECT_FALSE (AISetup::installStableAudio ({}, {}, error));
            EXPECT_TRUE (error.startsWith ("Varn couldn't reach its model server")) << error;
        }
        // The download itself checks the address, whoever calls it.
        EXPECT_FALSE (AISetup::download ("http://127.0.0.2:9/m.bin", ai.folder.file ("m.bin"), digestOf ("m"), {}, error, 1));
        // The message has neither a status nor the hint about being offline that a failed
        // connection gives: the address is refused before anything is tried.
        EXPECT_EQ (error, "Varn couldn't download m.bin.");
    }

    //==============================================================================
    TEST (AISetupInstall, AnEnvironmentIsBuiltWithTheNewestPythonAndUvSettingsOnlyForUv)
    {
        AIFolder ai;
        ai.fakeUv();
        const auto& separation = AISetup::getSeparation();
        juce::StringArray statuses;
        juce::String error;
        ASSERT_TRUE (AISetup::install (separation, {}, [&] (const juce::String& s) { statuses.add (s); }, error)) << error;
        EXPECT_TRUE (AISetup::isInstalled (separation));

        const auto ai_ = AISetup::getDirectory();
        // As text, 3.12.10 sorts before 3.12.9, so finding the newest version takes a comparison
        // of numbers.
        EXPECT_EQ (ai.folder.file ("interpreter.txt").loadFileAsString().trim(),
                   ai_.getChildFile ("python/cpython-3.12.10-linux-" + arch + "-gnu/bin/python3").getFullPathName());
        const auto calls = juce::StringArray::fromLines (ai.folder.file ("calls.txt").loadFileAsString().trim());
        // The first and last of the three runs are compared in words. The last is checked up to
        // its -r, as the path of the requirements file follows there.
        ASSERT_EQ (calls.size(), 3);
        EXPECT_EQ (calls[0], "python install --quiet cpython-3.12-linux-" + arch + "-gnu");
        EXPECT_TRUE (calls[2].startsWith ("pip install --python " + AISetup::getPython (separation).getFullPathName() + " -r "));

        const auto env = ai.folder.file ("env.txt").loadFileAsString();
        // The newline closes the value, so a longer path that merely begins the same way doesn't
        // pass.
        EXPECT_TRUE (env.contains ("UV_CACHE_DIR=" + ai_.getChildFile ("uv-cache").getFullPathName() + "\n")) << env;
        EXPECT_TRUE (env.contains ("UV_PYTHON_INSTALL_DIR=" + ai_.getChildFile ("python").getFullPathName() + "\n"));
        EXPECT_TRUE (env.contains ("UV_PYTHON_PREFERENCE=only-managed\n"));
        EXPECT_TRUE (env.contains ("UV_NO_CONFIG=1\n"));
        // This looks at the test's own process, where the settings must not show up. It also needs
        // UV_CACHE_DIR to be unset in the shell that starts the tests.
        EXPECT_EQ (std::getenv ("UV_CACHE_DIR"), nullptr) << "the settings reach uv only";

        EXPECT_TRUE (statuses.contains ("Installed Python 3.12.10 in 1.2s")) << statuses.joinIntoString ("|");
        EXPECT_TRUE (statuses.contains ("Installing Stems and Denoise (this downloads about a gigabyte the first time)..."));
        // The requirements are stored with the environment they were installed from. The expected
        // line ends are CR LF because that is how juce::File writes text by default.
        const auto pinned = AISetup::getEnvironmentDirectory (separation).getChildFile ("varn-requirements.in").loadFileAsString();
        EXPECT_EQ (pinned, separation.requirements.replace ("\n", "\r\n"));
    }

    TEST (AISetupInstall, UvsErrorIsToldInItsOwnWordsAndAStopKillsIt)
    {
        AIFolder ai;
        ai.fakeUv();
        ai.folder.file ("fail-pip").create();
        juce::String error;
        // An environment whose packages failed to install must not count as installed, although
        // the runs of uv before that one went through.
        EXPECT_FALSE (AISetup::install (AISetup::getSeparation(), {}, {}, error));
        EXPECT_EQ (error, "x Because: y");
        EXPECT_FALSE (AISetup::isInstalled (AISetup::getSeparation()));

        ai.folder.file ("fail-pip").deleteFile();
        // From here the pip run takes long, so that the stop arrives while it is still going.
        ai.folder.file ("slow-pip").create();
        const auto started = juce::Time::getMillisecondCounter();
        bool negativeOnly = true;
        error = "old";
        EXPECT_FALSE (AISetup::install (AISetup::getSeparation(), [&] (double f)
                                        {
                                            // A negative fraction means that progress can't be
                                            // measured. The one other value allowed is 0.15,
                                            // compared exactly, so a change to that number in the
                                            // install has to be made here too.
                                            negativeOnly = negativeOnly && (f < 0.0 || f == 0.15);
                                            // Asks for the stop after half a second. The counter
                                            // is unsigned, so the difference stays right even if
                                            // it wraps round in between.
                                            return juce::Time::getMillisecondCounter() - started < 500;
                                        }, {}, error));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u) << "uv was killed, not waited for";
        EXPECT_TRUE (negativeOnly) << "uv's runs have no fraction";
        EXPECT_FALSE (AISetup::isInstalled (AISetup::getSeparation()));
    }

    TEST (AISetupInstall, WithoutItsChecksumTheInstallerIsNotDownloaded)
    {
        AIFolder ai;
        // The hook is shared by the whole program and holds a reference to this test's folder
        // object, so it is reset right after the call, before any check and before that object
        // goes away. The fields used here are the archive's address and its digest, which is left
        // empty.
        AISetup::sourcesForTesting = [&ai]
        {
            return AISetup::Sources { ai.server.getRoot() + "uv.tar.gz", {}, {}, {} };
        };
        juce::String error;
        EXPECT_FALSE (AISetup::installUv ({}, {}, error));
        AISetup::sourcesForTesting = nullptr;
        EXPECT_TRUE (error.contains ("checksum")) << error;
        // The missing checksum is noticed before the download, so the server hears nothing.
        EXPECT_TRUE (ai.server.getRequests().empty());
    }

    TEST (AISetupInstall, AnInstallerArchiveWithAMemberOutsideOrALinkLeavesNothingBehind)
    {
        struct Case { const char* name; juce::StringArray tarArguments; bool installs; bool digestMatches = true; };
        // The transform arguments make tar rename a member on its way into the archive, so a name
        // that points outside never has to exist on disk. The last case has the same harmless
        // content as the first and differs just in its digest, so nothing else can be the reason
        // for its refusal.
        const Case cases[] = {
            { "plain", { "uv-x/uv" }, true },
            { "dots", { "--transform", "s,^uv-x/uv$,uv-x/../../evil,", "uv-x/uv", "uv-x/uv" }, false },
            { "absolute", { "-P", "--transform", "s,^uv-x/extra$,/tmp/varn-absolute-evil,", "uv-x/uv", "uv-x/extra" }, false },
            { "link", { "uv-x/uv", "uv-x/link" }, false },
            { "another archive", { "uv-x/uv" }, false, false },
        };
        for (const auto& c : cases)
        {
            // Made afresh for each case, so that a uv installed by the first can't be mistaken for
            // one left by a later case.
            AIFolder ai;
            const auto source = ai.folder.file ("source/uv-x");
            ASSERT_TRUE (source.createDirectory().wasOk());
            ASSERT_TRUE (source.getChildFile ("uv").replaceWithText ("#!/bin/sh\n"));
            ASSERT_TRUE (source.getChildFile ("extra").replaceWithText ("x"));
            // The file on the left is what the link points to, and the argument is the link to
            // create. By default tar stores a link as a link and doesn't follow it.
            ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (source.getChildFile ("link"), true));
            const auto archive = ai.folder.file ("uv.tar.gz");
            // With -C tar works from the source folder, so member names begin with uv-x/ and not
            // with the path of the temporary folder.
            juce::StringArray command { "tar", "-czf", archive.getFullPathName(), "-C", source.getParentDirectory().getFullPathName() };
            command.addArray (c.tarArguments);
            ASSERT_TRUE (test::runTool (command)) << c.name;
            juce::MemoryBlock bytes;
            ASSERT_TRUE (archive.loadFileAsData (bytes));
            // A compressed archive holds zero bytes, which would end a plain C string, so the body
            // is built with its length and goes in the reply's field for raw bytes.
            ai.server.reply ("/uv.tar.gz", { 200, {}, 0, true, {}, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) });
            const auto digest = c.digestMatches ? AISetup::sha256Of (archive) : juce::String::repeatedString ("0", 64);
            // The digest is copied into the hook and the folder object is referred to; both are
            // still there when installUv calls it.
            AISetup::sourcesForTesting = [&ai, digest] { return AISetup::Sources { ai.server.getRoot() + "uv.tar.gz", digest, {}, {} }; };
            juce::String error;
            const bool ok = AISetup::installUv ({}, {}, error);
            AISetup::sourcesForTesting = nullptr;

            EXPECT_EQ (ok, c.installs) << c.name << " " << error;
            EXPECT_EQ (AISetup::getUv().existsAsFile(), c.installs) << c.name;
            const auto uvFolder = AISetup::getDirectory().getChildFile ("uv");
            if (! c.installs)
            {
                EXPECT_EQ (error, c.digestMatches ? "Varn couldn't unpack the installer."
                                                  : "uv.tar.gz isn't what it should be (its checksum doesn't match). Try again.") << c.name;
                // The folder that would hold uv has to go as well, because a half-unpacked one
                // could be taken for an installed version.
                EXPECT_FALSE (AISetup::getUv().getParentDirectory().exists()) << c.name;
            }
            // Nothing but the version folder, where it installed; not even the folder where it didn't.
            EXPECT_EQ (uvFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.installs ? 1 : 0) << c.name;
            EXPECT_EQ (uvFolder.exists(), c.installs) << c.name;
            EXPECT_FALSE (AISetup::getDirectory().getChildFile ("evil").exists()) << c.name;
            EXPECT_FALSE (ai.folder.file ("evil").exists()) << c.name;
            EXPECT_FALSE (juce::File ("/tmp/varn-absolute-evil").exists()) << c.name;
        }
    }

    TEST (AISetupInstall, AManifestEntryWithoutADigestOrNamingTheFolderOrTheMarkerIsRefused)
    {
        // The first two name the model's folder itself, and the third names the marker that says
        // the install is complete. The path a/../b would stay inside and is refused all the same,
        // as is the empty part in a//b. For an absolute path such as /etc/x, juce's getChildFile
        // ignores the parent folder and returns that very path.
        for (const auto* path : { ".", "./", "varn-complete", "a/../b", "a//b", "/etc/x" })
        {
            AIFolder ai;
            // A file that is there beforehand: if an entry for the folder itself were carried out,
            // it could replace the folder and take this file with it.
            const auto keep = ai.model ("keep.bin");
            ASSERT_TRUE (keep.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (keep.replaceWithText ("kept"));
            ai.serveModel ({ { path, "x", {} } });
            juce::String error;
            EXPECT_FALSE (AISetup::installStableAudio ({}, {}, error)) << path;
            EXPECT_EQ (error, "The model server's list of files isn't right.") << path;
            EXPECT_TRUE (keep.existsAsFile()) << path;
            EXPECT_FALSE (AISetup::isStableAudioInstalled()) << path;
        }
        AIFolder ai;
        juce::String error;
        // Here the path is fine and the digest is empty. The whole entry is refused, so the file
        // isn't installed unchecked.
        ai.serveModel ({ { "b.bin", "second", "none" } });
        EXPECT_FALSE (AISetup::installStableAudio ({}, {}, error));
        EXPECT_EQ (error, "The model server's list of files isn't right.");
        EXPECT_FALSE (ai.model ("b.bin").exists());
    }
}
