// Escape while a menu or a pop-up is open, pressed through the X server under a window manager:
// it closes what is open, a submenu first, and reaches no shortcut (Escape is Next Tool).

#include "ShellFixture.h"

#include "editor/DocumentEditor.h"
#include "ui/HelpWindow.h"
#include "ui/shell/MenuBarHelp.h"
#include "views/TrackHeaders.h"
#include "views/inspector/InspectorSection.h"

#include "WindowSearch.h"
#include "XdoTool.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;
    using test::xdotool;

    namespace
    {
        /** The menus that are up (the class library names its menu windows "menu"), a combo
            box's list inside its window included, oldest first. */
        std::vector<juce::Component*> openMenus()
        {
            std::vector<juce::Component*> found;
            auto& modal = *juce::ModalComponentManager::getInstance();
            // The class library puts the newest modal component at index 0, so counting down to 0
            // gives the oldest first. With a submenu open the indices hold 0 = submenu and 1 = its
            // parent; the loop pushes the parent first, and callers can take [0] as the parent and
            // [1] as the submenu.
            for (int i = modal.getNumModalComponents(); --i >= 0;)
                if (auto* c = modal.getModalComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                    found.push_back (c);
            return found;
        }

        // Its condition never comes true, so the wait lasts the full time while messages go on
        // being handled. A plain sleep here would hold up the very thread that opens and closes
        // the menus.
        void pause (int ms) { test::runMessagesUntil ([] { return false; }, ms); }

        bool mouseTo (juce::Point<int> p)
        {
            return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        }

        bool clickAt (juce::Point<int> p, int button)
        {
            // One xdotool run moves and then presses, so the button goes down at p wherever the
            // pointer was before.
            return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", juce::String (button) });
        }

        // Waits for exactly this many menus, so it serves both ways: menusOpen (2) after a submenu
        // should have opened, menusOpen (0) after the last one should have closed. A count that is
        // not reached within two seconds gives false.
        bool menusOpen (size_t count)
        {
            return test::runMessagesUntil ([count] { return openMenus().size() == count; }, 2000);
        }
    }

    TEST (ShellMenuEscape, WithAWindowManagerEscapeClosesTheMenuOrPopUpThatIsOpenAndNothingElse)
    {
        // An unset variable and an empty one both read as empty here, and either skips the test.
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        auto& app = shell.start (shell.writeAudio ("tone.wav", 2, 44100.0, 3 * 44100).getFullPathName().quoted());
        ASSERT_TRUE (shell.waitForLoads());
        auto* window = app.findFrontWindow();
        ASSERT_NE (window, nullptr);
        // xdotool sends its keys to whichever window has the X focus, so the program's window must
        // hold it before the first Escape is pressed.
        ASSERT_TRUE (test::runMessagesUntil ([window] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, 5000));
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
        auto* editor = app.getFrontEditor();
        ASSERT_NE (bar, nullptr);
        ASSERT_NE (editor, nullptr);
        editor->getDocument().addTrack ("Track", editor->getDocument().getState()->audio, false);
        window->getMainComponent().setInspectorShown (true);
        // The last two cases look inside these sections and give up unless the list and the box
        // are showing, so both are revealed before the layout is given time to settle.
        editor->inspector.revealSection ("History");
        editor->inspector.revealSection ("Signal");
        pause (500);
        // Serves twice: as the place of the waveform's right-click, and as neutral ground, away
        // from the menu bar, where Escape is expected to be a shortcut again.
        const auto waveformPoint = editor->waveform.getScreenBounds().getCentre();

        // Each opens something and says how many menus deep it went, or what failed.
        struct Case
        {
            const char* what;
            // Gives back an empty string on success, otherwise the reason, which ends the test
            // through the assertion in the loop below.
            std::function<juce::String()> open;
            // Also the number of Escapes the loop presses, one for each menu that is open.
            size_t depth;
        };
        const Case cases[] = {
            { "the File menu and its New submenu, the mouse in the submenu",
              [&]() -> juce::String
              {
                  if (! clickAt (getMenuBarTitleArea (*bar, "File").getCentre(), 1) || ! menusOpen (1))
                      return "no File menu";
                  pause (200);
                  const auto menu = openMenus()[0]->getScreenBounds();
                  // A small step in from the menu's top left corner, 30 to the right and 12 down,
                  // is enough to rest on its first row. Waiting for a second menu then proves that
                  // this row opened its submenu.
                  mouseTo ({ menu.getX() + 30, menu.getY() + 12 });
                  if (! menusOpen (2))
                      return "no New submenu";
                  const auto sub = openMenus()[1]->getScreenBounds();
                  // The pointer goes into the submenu so that the first Escape is pressed with the
                  // mouse over the menu that has to close first.
                  mouseTo ({ sub.getX() + 30, sub.getY() + 12 });
                  return {};
              },
              2 },
            { "the Action menu opened by its title, the mouse left on the title",
              [&]() -> juce::String
              {
                  // && binds tighter than ?:, so the empty string of success needs both the click
                  // to have been sent and one menu to be open. The cases below use the same form.
                  return clickAt (getMenuBarTitleArea (*bar, "Action").getCentre(), 1) && menusOpen (1) ? "" : "no Action menu";
              },
              1 },
            { "the waveform's right-click menu",
              [&]() -> juce::String { return clickAt (waveformPoint, 3) && menusOpen (1) ? "" : "no waveform menu"; },
              1 },
            { "the track header's right-click menu",
              [&]() -> juce::String
              {
                  const auto& headers = editor->trackHeaders.getHeaders();
                  if (headers.empty())
                      return "no track header";
                  return clickAt (headers.back()->getScreenBounds().getCentre(), 3) && menusOpen (1) ? "" : "no header menu";
              },
              1 },
            { "the History list's right-click menu in the Inspector",
              [&]() -> juce::String
              {
                  auto* section = editor->inspector.findSection ("History");
                  auto* list = section != nullptr ? test::findChild<juce::ListBox> (*section) : nullptr;
                  if (list == nullptr || ! list->isShowing())
                      return "no History list";
                  // Passing true asks for the row's place relative to the list itself, which is
                  // what localAreaToGlobal needs to turn it into screen coordinates.
                  const auto row = list->localAreaToGlobal (list->getRowPosition (0, true)).getCentre();
                  return clickAt (row, 3) && menusOpen (1) ? "" : "no History menu";
              },
              1 },
            { "a combo box's list in the Inspector",
              [&]() -> juce::String
              {
                  auto* section = editor->inspector.findSection ("Signal");
                  auto* box = section != nullptr ? test::findChild<juce::ComboBox> (*section) : nullptr;
                  if (box == nullptr || ! box->isShowing())
                      return "no combo box";
                  return clickAt (box->getScreenBounds().getCentre(), 1) && menusOpen (1) ? "" : "no list";
              },
              1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Read anew for each case, because the end of every round moves the tool on by one.
            const auto tool = shell.context().options.tool;
            const auto failed = c.open();
            ASSERT_TRUE (failed.isEmpty()) << failed;
            pause (300);
            // The count is compared first and lowered afterwards, so the body sees the number of
            // menus that should remain. A depth of 2 runs with left = 1 and then left = 0: the
            // first Escape may close the submenu only, the second its parent.
            for (auto left = c.depth; left-- > 0;)
            {
                xdotool ({ "key", "Escape" });
                EXPECT_TRUE (menusOpen (left)) << openMenus().size() << " menus open, not " << left;
                pause (300);
            }
            // Checked after the pause that follows the last Escape, so that a key handed on late
            // to the shortcuts would still show up here.
            EXPECT_EQ (shell.context().options.tool, tool) << "an Escape reached Next Tool";
            EXPECT_TRUE (window->isShowing());

            // With nothing open, Escape is Next Tool again.
            mouseTo (waveformPoint);
            // Gives the pointer's move time to arrive before the key does, as where the mouse
            // rests can decide whether Escape counts as a shortcut.
            pause (200);
            xdotool ({ "key", "Escape" });
            // There are three tools and the step wraps round: from 0 to 1, from 1 to 2, and from 2
            // back to 0.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return shell.context().options.tool == (tool + 1) % 3; }, 2000))
                << "Escape with nothing open did not reach Next Tool";
            pause (200);
        }

        // The guide's pop-up of where a command is: Escape closes it, and the guide stays.
        app.showGuide ({});
        auto* guide = app.getHelpWindow();
        ASSERT_NE (guide, nullptr);
        // The Escape below has to meet the guide as the active window; otherwise the check that
        // the guide stays open would prove nothing.
        ASSERT_TRUE (test::runMessagesUntil ([guide] { return guide->isActiveWindow(); }, 4000));
        const auto tool = shell.context().options.tool;
        app.showMenuItem (CommandIds::save);
        ASSERT_TRUE (menusOpen (1));
        pause (300);
        xdotool ({ "key", "Escape" });
        EXPECT_TRUE (menusOpen (0));
        pause (300);
        EXPECT_TRUE (guide->isVisible());
        // The tool was noted after the guide had opened, so only the Escape that closed the pop-up
        // could have changed it.
        EXPECT_EQ (shell.context().options.tool, tool);
    }
}
