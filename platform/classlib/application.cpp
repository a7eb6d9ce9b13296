#include "platform/classlib/application.h"

#include "platform/classlib/dialogs.h"
#include "platform/os/exec.h"
#include "platform/os/instance.h"
#include "platform/os/quit.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

TApplication* Application = nullptr;

namespace {

int* g_argc = nullptr;
char** g_argv = nullptr;
InstanceLock g_instance{};
std::function<void(int)> g_haltHook;
std::map<std::string, const TFormDesign*>& Designs() {
    static std::map<std::string, const TFormDesign*> designs;
    return designs;
}

void InstallFontSubstitutes() {
    // Faces that Debian does not carry, mapped to the nearest ones it does.
    QFont::insertSubstitutions("Workplace Sans", {"DejaVu Sans", "Nimbus Sans"});
    QFont::insertSubstitutions("URW Palladio L", {"P052", "DejaVu Serif"});
    QFont::insertSubstitutions("Droid Serif", {"C059", "DejaVu Serif"});
    QFont::insertSubstitutions("Heuristica", {"P052", "DejaVu Serif"});
}

bool AskCriticalError(const ErrorReport& error) {
    QMessageBox box(QMessageBox::Critical, "Critical Error", BoxText(CriticalErrorText(error)),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Turns the system's request to end into the main window's close, the same close as its close button's.
// The close runs from the message loop itself. While a handler waits in a modal box or dialog, the close
// button cannot be used either: the request waits until the box is closed and the loop is back at its own
// level.
class QuitRequests {
public:
    QuitRequests(int fd, TForm* form) : notifier_(fd, QSocketNotifier::Read), form_(form) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this, fd] {
            if (!TakeQuitRequests(fd)) return;
            pending_ = true;
            CloseWhenIdle();
        });
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         &notifier_, [this] { LoopIdle(); });
    }

private:
    static bool InOwnLoop() { return QThread::currentThread()->loopLevel() <= 1; }
    // The loop is about to wait: a request held back by a modal box goes ahead now, as a queued call, so
    // that the close never runs inside the dispatcher's own bookkeeping.
    void LoopIdle() {
        if (pending_ && InOwnLoop()) {
            QMetaObject::invokeMethod(
                &notifier_, [this] { CloseWhenIdle(); }, Qt::QueuedConnection);
        }
    }
    void CloseWhenIdle() {
        if (!pending_ || !InOwnLoop()) return;
        pending_ = false;
        form_->Close();
    }

    QSocketNotifier notifier_;
    TForm* form_;
    bool pending_ = false;
};

} // namespace

void InitClassLibrary(int& argc, char** argv) {
    // Before anything sets a variable for the menu itself: the game gets the menu's own start environment.
    KeepStartEnvironment();
    g_argc = &argc;
    g_argv = argv;
    g_instance = AcquireInstanceLock();
}

std::string CriticalErrorText(const ErrorReport& error) {
    std::string text = error.message;
    if (error.address) text += " at " + FormatCodeAddress(*error.address);
    return text + " !\r\nTerminate program ?";
}

std::string LastChanceText(const ErrorReport& error) {
    std::string text = "Exception occured: " + error.message;
    if (error.address) text += " at " + FormatCodeAddress(*error.address);
    return text + "\r\nProgram is terminated.";
}

void SetHaltHook(std::function<void(int)> hook) {
    g_haltHook = std::move(hook);
}

void Halt(int exitCode) {
    if (g_haltHook) g_haltHook(exitCode);
    std::fflush(nullptr);
    _exit(exitCode);
}

void LastChanceReport() {
    const ErrorReport error = DescribeCurrentException();
    if (QApplication::instance() != nullptr) {
        QMessageBox box(QMessageBox::Question, "Exception occured", BoxText(LastChanceText(error)),
                        QMessageBox::Ok);
        box.exec();
    } else {
        std::fprintf(stderr, "%s\n", LastChanceText(error).c_str());
    }
    Halt(0);
}

void RegisterFormDesign(const TFormDesign* design) {
    Designs().try_emplace(design->className, design);
}

TApplication::TApplication() {
    if (QApplication::instance() == nullptr) {
        // Only X11 lets a program place its window and bring another program's window to the front.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("WAYLAND_DISPLAY") != nullptr) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        static int fallbackArgc = 1;
        static char name[] = "vesmenu";
        static char* fallbackArgv[] = {name, nullptr};
        ownApp_ = std::make_unique<QApplication>(g_argc != nullptr ? *g_argc : fallbackArgc,
                                                 g_argv != nullptr ? g_argv : fallbackArgv);
    }
    QApplication::setQuitOnLastWindowClosed(true);
    InstallFontSubstitutes();
    if (Application == nullptr) Application = this;
}

TApplication::~TApplication() {
    delete mainForm_;
    mainForm_ = nullptr;
    if (Application == this) Application = nullptr;
}

bool TApplication::GetProgramAlreadyRunning() const {
    return g_instance.alreadyRunning;
}
std::int32_t TApplication::RunningCopyPid() const {
    return g_instance.holderPid;
}

bool TApplication::ConstructForm(TForm* form, const std::string& className,
                                 const std::function<void()>& drop) {
    if (mainForm_ == nullptr) mainForm_ = form;
    try {
        const TClassInfo* info = FindClass(className);
        auto design = Designs().find(className);
        if (info == nullptr || design == Designs().end()) throw EReadError("Class not found " + className);
        form->ReadDesign(*design->second, *info);
        return true;
    } catch (...) {
        const ErrorReport error = DescribeCurrentException();
        if (mainForm_ == form) mainForm_ = nullptr;
        drop();
        delete form;
        if (AskCriticalError(error)) LastChanceReport();
        return false;
    }
}

bool TApplication::Guard(const std::function<void()>& code) {
    try {
        code();
        return true;
    } catch (...) {
        if (AskCriticalError(DescribeCurrentException())) LastChanceReport();
        return false;
    }
}

void TApplication::Run() {
    if (mainForm_ == nullptr) return;
    // From the making of the windows on, a request to end waits for the message loop. Before, there is no
    // window to close, and the request ends the program at once.
    const int quitFd = WatchQuitRequests();
    QIcon icon;
    for (const char* file :
         {":/resource/1/icon32.png", ":/resource/1/icon20.png", ":/resource/1/icon16.png"}) {
        QPixmap picture(file);
        if (!picture.isNull()) icon.addPixmap(picture);
    }
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    const bool shown = Guard([&] {
        mainForm_->MakeWindows();
        mainForm_->Show();
    });
    if (!shown) return;
    std::optional<QuitRequests> quit;
    if (quitFd >= 0) quit.emplace(quitFd, mainForm_);
    QApplication::exec();
}
