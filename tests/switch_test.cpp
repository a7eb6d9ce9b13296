// Switching to another program's window through the window manager, in a private Xvfb with openbox.
#include "platform/os/switch.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr const char* kProbe = "VESMENU_SWITCH_PROBE";
constexpr const char* kTarget = "VESMENU_SWITCH_TARGET";
constexpr int kDeadlineMs = 20000;

// Started by the tests, this binary is either a program with one window ("window") or a running Qt
// application on X11 that switches to the process kTarget names ("switch", exit code = return code).
int RunProbe(const std::string& mode) {
    int argc = 1;
    char name[] = "switch-probe";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    if (mode == "window") {
        QRasterWindow window;
        window.resize(240, 120);
        window.show();
        return app.exec();
    }
    if (app.nativeInterface<QNativeInterface::QX11Application>() == nullptr) return 100;
    const char* target = std::getenv(kTarget);
    return static_cast<int>(WinSwitchToProgram(WinQuerySwitchHandle(0, target ? std::atoi(target) : 0)));
}

[[maybe_unused]] const bool kRunAsProbe = [] {
    if (const char* mode = std::getenv(kProbe)) _exit(RunProbe(mode));
    return false;
}();

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// The first 32-bit value of a window's property, if it has one.
std::optional<std::uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window, const char* name,
                                        xcb_atom_t type) {
    std::optional<std::uint32_t> value;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(connection, name), type, 0, 1), nullptr);
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

xcb_window_t Root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_window_t ActiveWindow() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t active = 0;
    if (xcb_connection_has_error(connection) == 0) {
        active = Property32(connection, Root(connection), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0);
    }
    xcb_disconnect(connection);
    return active;
}

// Ready means answering a request, not merely having claimed the screen: openbox names its check window
// before its event loop runs, and events that reach it in between wait unhandled until another one
// arrives, so a window mapped in that gap stays unmanaged until something else wakes openbox. The request
// (frame extents for a window of our own, which it never manages) is repeated until answered, each copy
// waking openbox should an earlier one have been caught in that gap.
bool WindowManagerAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool answered = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t root = Root(connection);
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, 0, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = probe;
        request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
        const auto hasExtents = [&] {
            return Property32(connection, probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).has_value();
        };
        QDeadlineTimer deadline(kDeadlineMs);
        while (!answered && !deadline.hasExpired()) {
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&request));
            xcb_flush(connection);
            answered = QTest::qWaitFor(hasExtents, 500);
        }
    }
    xcb_disconnect(connection);
    return answered;
}

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

class ScopedDisplay {
public:
    explicit ScopedDisplay(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~ScopedDisplay() {
        if (old_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", old_.c_str(), 1);
    }

private:
    std::string old_;
};

// One X server with openbox for the suite; the tests stop exactly the processes they started.
class SwitchX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            skipReason_ = "needs Xvfb and openbox";
            return;
        }
        xvfb_ = new QProcess;
        // -noreset: otherwise the server resets whenever its last client leaves, and a client that connects
        // during the reset (openbox right after our own readiness check, say) is turned away.
        xvfb_->start(xvfb, {"-displayfd", "1", "-noreset", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        QByteArray number;
        QDeadlineTimer deadline(kDeadlineMs);
        // -displayfd 1: Xvfb picks a free display and writes its number to our pipe once it accepts clients.
        while (!number.contains('\n') && !deadline.hasExpired() && xvfb_->state() != QProcess::NotRunning) {
            if (xvfb_->waitForReadyRead(500)) number += xvfb_->readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            skipReason_ = "Xvfb did not start";
            return;
        }
        display_ = std::make_unique<ScopedDisplay>((":" + number.trimmed()).constData());
        openbox_ = new QProcess;
        openbox_->start(openbox, {});
        if (!WindowManagerAnswers()) {
            skipReason_ = "openbox did not start: " + openbox_->readAllStandardError().toStdString();
        }
    }
    static void TearDownTestSuite() {
        for (QProcess* process : {openbox_, xvfb_}) {
            if (process != nullptr) Stop(*process);
            delete process;
        }
        openbox_ = xvfb_ = nullptr;
        display_.reset();
    }
    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    }
    void TearDown() override {
        for (auto& window : windows_) Stop(*window);
    }

    // A program with one window; returns its process ID once the window manager lists the window.
    std::int32_t StartWindowProgram() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kProbe, "window");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationFilePath(), {});
        const auto pid = static_cast<std::int32_t>(process->processId());
        windows_.push_back(std::move(process));
        EXPECT_TRUE(QTest::qWaitFor([&] { return WinQuerySwitchHandle(0, pid) != 0; }, kDeadlineMs));
        return pid;
    }

    static inline QProcess* xvfb_ = nullptr;
    static inline QProcess* openbox_ = nullptr;
    static inline std::unique_ptr<ScopedDisplay> display_;
    static inline std::string skipReason_;
    std::vector<std::unique_ptr<QProcess>> windows_;
};

TEST_F(SwitchX11, BringsAnotherProcessesWindowToTheFront) {
    const std::uint32_t first = WinQuerySwitchHandle(0, StartWindowProgram());
    const std::uint32_t second = WinQuerySwitchHandle(0, StartWindowProgram());
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);

    EXPECT_EQ(WinSwitchToProgram(first), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == first; }, kDeadlineMs));
    EXPECT_EQ(WinSwitchToProgram(second), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == second; }, kDeadlineMs));
}

// The menu switches from inside its running Qt application, over that application's connection.
TEST_F(SwitchX11, WorksFromARunningApplication) {
    const std::int32_t target = StartWindowProgram();
    const std::uint32_t handle = WinQuerySwitchHandle(0, target);
    const std::uint32_t other = WinQuerySwitchHandle(0, StartWindowProgram());
    ASSERT_EQ(WinSwitchToProgram(other), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == other; }, kDeadlineMs));

    QProcess menu;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kProbe, "switch");
    environment.insert(kTarget, QString::number(target));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    menu.setProcessEnvironment(environment);
    menu.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(menu.waitForFinished(kDeadlineMs));
    EXPECT_EQ(menu.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == handle; }, kDeadlineMs));
}

TEST_F(SwitchX11, WindowsTheManagerDoesNotListAreNoSwitchTarget) {
    const std::uint32_t handle = WinQuerySwitchHandle(0, StartWindowProgram());
    ASSERT_NE(handle, 0u);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = Root(connection);
    xcb_disconnect(connection);

    EXPECT_EQ(WinQuerySwitchHandle(0, getpid()), 0u) << "this process has no window";
    EXPECT_EQ(WinQuerySwitchHandle(0, 0), 0u);
    EXPECT_EQ(WinQuerySwitchHandle(handle, 0), handle);
    EXPECT_EQ(WinQuerySwitchHandle(root, 0), 0u);
    EXPECT_EQ(WinSwitchToProgram(0), kSwitchNoSuchWindow);
    EXPECT_EQ(WinSwitchToProgram(root), kSwitchNoSuchWindow);
}

TEST(SwitchWithoutX11, NoDisplayGivesTheNoConnectionCode) {
    ScopedDisplay none(nullptr);
    EXPECT_EQ(WinQuerySwitchHandle(0, getpid()), 0u);
    EXPECT_EQ(WinSwitchToProgram(0x00400001), kSwitchNoDisplay);
}

} // namespace
