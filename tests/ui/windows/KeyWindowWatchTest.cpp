/*
 * Checks that the callback given to watchKeyWindow hears a value only when it differs from the
 * last one reported, and that keyboard focus inside a document window reports false.
 */
#include "UiFixture.h"

#include "ui/KeyWindowWatch.h"

namespace varn
{
    TEST (KeyWindowWatch, EachChangeIsReportedOnceAndTheKeyboardBackInAWindowTurnsShortcutsOn)
    {
        test::UiFixture ui;
        std::vector<bool> reports;
        watchKeyWindow ([&] (bool off) { reports.push_back (off); });

        KeyWindowWatch::report (true, "a test panel");
        KeyWindowWatch::report (true, "a test panel");
        EXPECT_EQ (reports, std::vector<bool> ({ true }));

        auto& window = ui.makeWindow();
        auto* editor = window.getMainComponent().addDocument (test::UiFixture::makeDocument());
        ui.settle (300);
        editor->grabKeyboardFocus();
        test::runMessagesUntil ([&] { return reports.size() == 2; }, 2000);
        EXPECT_EQ (reports, std::vector<bool> ({ true, false }));

        // Nothing reports a change that did not happen.
        KeyWindowWatch::report (false, "again");
        EXPECT_EQ (reports.size(), 2u);
        // The callback captures the local reports by reference, so it is replaced by an empty one
        // before that vector goes away.
        watchKeyWindow ({});
    }
}
