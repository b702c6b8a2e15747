/*
 * Checks which window calls the handler makes for close, minimise and tray events, and how long a
 * notice stays up. The fixture wires the handler to fakes and to lambdas over its own members, so
 * a test changes a member such as `stored` to change what the handler reads next. The handler
 * tests take a started handler, fire the callbacks it left in the fakes or call it directly, and
 * compare the recorded calls in order.
 */
#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellTexts.h"
#include "shell/ui/WindowTrayHandler.h"

namespace quillvex {
namespace {

using shelltest::ManualScheduler;
using shelltest::RecordingTray;
using shelltest::RecordingWindow;
using Calls = std::vector<std::string>;

class WindowTrayHandlerTest : public ::testing::Test {
  protected:
    // The handler gets the addresses of the window and the notices, and lambdas that capture the
    // fixture, so it must not outlive the fixture. The tray is picked up at this call: a test that
    // swaps it has to do so beforehand.
    std::unique_ptr<WindowTrayHandler> makeHandler() {
        WindowTrayHandler::Services services;
        services.window = &window;
        services.tray = tray;
        services.iconFile = "/opt/quillvex/assets/app_icon.png";
        services.lockVault = [this] { ++locks; };
        services.notices = &notices;
        // Looks at the members at each call, so a test can change the preference or make it
        // unreadable after the handler exists. An empty optional stands for a preference that was
        // never stored.
        services.readMinimizeToTray = [this] {
            if (preferenceFails) throw std::runtime_error("unreadable");
            return stored;
        };
        services.log = [this](const std::string& line) { logged.push_back(line); };
        return std::make_unique<WindowTrayHandler>(std::move(services));
    }

    std::unique_ptr<WindowTrayHandler> startedHandler() {
        auto handler = makeHandler();
        handler->start();
        // Drops whatever the start recorded, so expectations list only the calls made afterwards.
        window.calls.clear();
        return handler;
    }

    RecordingWindow window;
    std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Takes `scheduler`, which has to stay declared above it: members are initialised in
    // declaration order, and the pointer would otherwise be read before it exists.
    NoticeCenter notices{scheduler};
    std::optional<bool> stored;
    bool preferenceFails = false;
    int locks = 0;
    std::vector<std::string> logged;
};

TEST_F(WindowTrayHandlerTest, CloseAndMinimiseFollowTheMinimizeToTrayCopy) {
    struct Case {
        const char* name;
        std::optional<bool> stored;
        bool trayWorks;
        Calls onClose;
        Calls onMinimized;
    };
    // Hiding takes both a preference that is not off and a working tray. With the preference on
    // but no tray, closing falls back to minimising and a minimise event leads to no call; with it
    // off, closing really closes, tray or not.
    const std::vector<Case> cases = {
        {"absent counts as on", std::nullopt, true, {"hide"}, {"hide"}},
        {"on", true, true, {"hide"}, {"hide"}},
        {"off quits without locking", false, true, {"preventClose(off)", "close"}, {}},
        // Nothing could bring a hidden window back without a tray icon.
        {"on without a tray", true, false, {"minimize"}, {}},
        {"off without a tray", false, false, {"preventClose(off)", "close"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, which resets flags, events and calls while the address stays the
        // same. The handler of the previous round was destroyed at the end of the loop body, so it
        // no longer refers to this window.
        window = RecordingWindow{};
        tray = std::make_shared<RecordingTray>();
        if (!c.trayWorks) tray->failIcon = "no tray";
        stored = c.stored;
        auto handler = startedHandler();

        window.events.closeRequested();
        EXPECT_EQ(window.calls, c.onClose);
        window.calls.clear();
        // The rows that quit have just switched this off. Restoring it lets the minimise event
        // start from the same state in each row.
        window.preventClose = true;
        window.events.minimized();
        EXPECT_EQ(window.calls, c.onMinimized);
        EXPECT_EQ(locks, 0);
    }
}

TEST_F(WindowTrayHandlerTest, CloseDoesNothingOnceCloseIsNoLongerPrevented) {
    auto handler = startedHandler();
    // Set on the member directly, so no "preventClose(off)" is recorded. The preference is absent
    // and counts as on, yet the close action must not even hide the window now.
    window.preventClose = false;
    handler->closeAction();
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(WindowTrayHandlerTest, TheCopyChangesOnlyWhenReloaded) {
    auto handler = startedHandler();
    stored = false;  // written by the settings switch meanwhile
    handler->closeAction();
    // The handler still works from the value it read earlier, absent and therefore on, so it hides
    // instead of closing.
    EXPECT_EQ(window.calls, Calls{"hide"});

    window.calls.clear();
    handler->reloadMinimizeToTray();
    EXPECT_FALSE(handler->minimizeToTray());
    handler->closeAction();
    EXPECT_EQ(window.calls, (Calls{"preventClose(off)", "close"}));

    // An unreadable preference keeps the copy.
    preferenceFails = true;
    handler->reloadMinimizeToTray();
    // The copy is false at this point, which tells keeping it apart from falling back to the
    // default: the default would read as true.
    EXPECT_FALSE(handler->minimizeToTray());
}

TEST_F(WindowTrayHandlerTest, TraySetUpInstallsTheIconAndTheMenuInOrder) {
    auto handler = startedHandler();
    EXPECT_TRUE(handler->trayReady());
    EXPECT_EQ(tray->icon, "/opt/quillvex/assets/app_icon.png");
    EXPECT_EQ(tray->menu,
              (std::vector<TrayMenuItem>{
                  {"open", "Open Dashboard"}, {"lock", "Lock All Vaults"}, {}, {"quit", "Quit"}}));
    // The default-constructed item at index 2 has to count as a separator, which the comparison
    // above does not show by itself.
    EXPECT_TRUE(tray->menu[2].isSeparator());
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowTrayHandlerTest, ATrayThatCannotBeSetUpIsLoggedAndLeftOut) {
    tray->failIcon = "no StatusNotifier host on this desktop";
    auto handler = startedHandler();
    EXPECT_FALSE(handler->trayReady());
    EXPECT_EQ(logged,
              std::vector<std::string>{
                  "Failed to initialize system tray: no StatusNotifier host on this desktop"});
    // The failure shows up in the log alone: no event handler is left on the tray, and the user
    // gets no notice.
    EXPECT_FALSE(tray->handler);
    EXPECT_FALSE(notices.visible());
}

TEST_F(WindowTrayHandlerTest, TrayEventsShowLockOrQuit) {
    auto handler = startedHandler();

    // The fake raises no events of its own, so the test calls the handler that was installed.
    // Showing comes before focusing.
    tray->handler({TrayEvent::Kind::LeftClick, ""});
    EXPECT_EQ(window.calls, (Calls{"show", "focus"}));
    window.calls.clear();

    tray->handler({TrayEvent::Kind::RightClick, ""});
    EXPECT_EQ(tray->popUps, 1);
    EXPECT_TRUE(window.calls.empty());

    tray->handler({TrayEvent::Kind::MenuItem, "open"});
    EXPECT_EQ(window.calls, (Calls{"show", "focus"}));
    window.calls.clear();

    // An id outside the menu is ignored rather than treated as an error.
    tray->handler({TrayEvent::Kind::MenuItem, "unknown"});
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(locks, 0);

    // Locking is sent whatever the vault's state, and announced in the error colour.
    tray->handler({TrayEvent::Kind::MenuItem, "lock"});
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(notices.visible());
    EXPECT_EQ(notices.text(), "All vaults locked from system tray.");
    EXPECT_TRUE(notices.isError());
    EXPECT_FALSE(notices.dismissible());
    EXPECT_TRUE(window.calls.empty());

    tray->handler({TrayEvent::Kind::MenuItem, "quit"});
    // Prevention is lifted before the close is issued, since the close would otherwise meet the
    // prevention still in force. The lock count stays at the 1 from the menu item above: quitting
    // adds none.
    EXPECT_EQ(window.calls, (Calls{"preventClose(off)", "close"}));
    EXPECT_EQ(locks, 1);
}

TEST_F(WindowTrayHandlerTest, CaptionButtonsMinimiseToggleMaximiseAndDrag) {
    auto handler = startedHandler();
    handler->minimize();
    handler->toggleMaximize();
    EXPECT_TRUE(handler->maximized());
    handler->toggleMaximize();
    EXPECT_FALSE(handler->maximized());
    handler->startDrag();
    // Dragging a full-screen window is refused, so the list below holds a single "drag" for two
    // calls.
    window.fullScreen = true;
    handler->startDrag();
    EXPECT_EQ(window.calls, (Calls{"minimize", "maximize", "unmaximize", "drag"}));
}

TEST_F(WindowTrayHandlerTest, StoppingDropsBothSubscriptions) {
    auto handler = startedHandler();
    // These two make sure there is something to drop; without them the checks after the reset
    // would also pass for a handler that never subscribed.
    ASSERT_TRUE(window.events.closeRequested);
    ASSERT_TRUE(tray->handler);
    // Both callbacks lead into the handler, so destroying it has to clear them or a later event
    // would call into a dead object.
    handler.reset();
    EXPECT_FALSE(window.events.closeRequested);
    EXPECT_FALSE(window.events.minimized);
    EXPECT_FALSE(tray->handler);
}

// On the fake clock the first notice runs from 0 to 4000 ms and the second from 3000 to 7000. At
// 4500 the first one's pause has ended, and it must not take down the notice that replaced it.
TEST(NoticeCenterTest, ANoticeLastsFourSecondsAndANewOneGetsItsOwn) {
    auto scheduler = std::make_shared<ManualScheduler>();
    NoticeCenter notices(scheduler);
    notices.show("first", NoticeCenter::Tone::Success);
    EXPECT_TRUE(notices.visible());
    EXPECT_FALSE(notices.isError());
    scheduler->elapse(std::chrono::milliseconds(3000));
    notices.show("second", NoticeCenter::Tone::Error, true);
    scheduler->elapse(std::chrono::milliseconds(1500));  // the first one's time is up
    EXPECT_TRUE(notices.visible());
    EXPECT_EQ(notices.text(), "second");
    EXPECT_TRUE(notices.dismissible());
    // Brings the clock to exactly 7000 ms. The fake runs a pause whose due time equals the clock,
    // so the second notice ends here and not a tick later.
    scheduler->elapse(std::chrono::milliseconds(2500));
    EXPECT_FALSE(notices.visible());

    notices.show("third", NoticeCenter::Tone::Error, true);
    // Dismissing hides the notice at once, with no time passing on the clock.
    notices.dismiss();
    EXPECT_FALSE(notices.visible());
    EXPECT_EQ(notices.dismissLabel(), "Dismiss");
}

}  // namespace
}  // namespace quillvex
