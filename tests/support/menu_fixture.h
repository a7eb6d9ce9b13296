#pragma once
// What the widget tests of the main window share: a private current directory with a settings file (so no
// first-run dialog runs), the main window made as the program makes it, an answerer for modal boxes, Halt()
// turned into an exception, and a look at the children this process has started.
#include "launcher/VesMenuUnit1.h"
#include "platform/classlib/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Thrown by the halt hook in place of ending the process.
struct HaltCalled {
    int code;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The folder of the running test executable: the build folder, where tests leave files for people to see.
inline std::string TestBinaryFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// One modal message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat textFormat = Qt::AutoText;
};

// While it lives, answers each modal message box that comes up with the next button of its script and
// records what the box showed. A box beyond the script is recorded and closed with its escape button, so a
// surprise box fails the test instead of hanging it. The optional probe runs while each box is up.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers, std::function<void()> probe = {})
        : answers_(std::move(answers)), probe_(std::move(probe)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    const std::vector<SeenBox>& Seen() const { return seen_; }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        if (auto* button = box->defaultButton()) seen.defaultButton = box->standardButton(button);
        seen.textFormat = box->textFormat();
        if (probe_) probe_();
        const std::size_t index = seen_.size();
        seen_.push_back(seen);
        QAbstractButton* press = index < answers_.size() ? box->button(answers_[index]) : nullptr;
        if (press == nullptr) press = box->escapeButton();
        if (press != nullptr) {
            press->click();
        } else {
            box->reject();
        }
    }

    QTimer timer_;
    std::vector<QMessageBox::StandardButton> answers_;
    std::function<void()> probe_;
    std::vector<SeenBox> seen_;
};

// The IDs of this process's children whose command name is `name`, zombies included. Nothing reaps them
// until the event loop runs, so right after a handler returns this counts every program it started.
inline std::vector<pid_t> ChildrenNamed(const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string stat = ReadWholeFile(std::string("/proc/") + entry->d_name + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == self && stat.substr(open + 1, close - open - 1) == name) {
            found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
    }
    closedir(proc);
    return found;
}

// Each test runs in its own current directory holding a settings file, with the settings empty, Halt()
// throwing HaltCalled, and no main window left over from another test.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            InitVesMenuUnit1();
            return true;
        }();
        (void)registered;
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(Dir());
        VeskerPath.clear();
        ExtraVeskerPath.clear();
        ProgDir.clear();
        IniFile = nullptr;
        Form1 = nullptr;
        WriteWholeFile("VesMenu.ini", "[VesMenu]\nBottom=10\nLeft=10\n");
        SetHaltHook([](int code) { throw HaltCalled{code}; });
    }

    void TearDown() override {
        app_.reset();
        Form1 = nullptr;
        delete IniFile;
        IniFile = nullptr;
        VeskerPath.clear();
        ExtraVeskerPath.clear();
        ProgDir.clear();
        SetHaltHook({});
        std::filesystem::current_path(oldDir_);
        // Qt cannot name files whose names are not UTF-8; the standard library removes them all.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(Dir(), ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    std::string Dir() const { return dir_.path().toStdString(); }
    std::string PathOf(const std::string& relative) const { return Dir() + "/" + relative; }

    // The application object and the main window, as the start-up makes them; the window may stay empty
    // when its creation fails.
    void CreateMenu() {
        app_ = std::make_unique<TApplication>();
        Application->CreateForm(Form1);
    }

    // What the application's run does before its message loop: the windows, their set-up, the show.
    void OpenMenu() {
        CreateMenu();
        ASSERT_NE(Form1, nullptr);
        Form1->MakeWindows();
        Form1->Show();
    }

    std::unique_ptr<TApplication> app_;

private:
    QTemporaryDir dir_;
    std::filesystem::path oldDir_;
};
