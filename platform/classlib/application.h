#pragma once
// TApplication: the program's run from the creation of its main window to the end of the message loop,
// and the reports of errors that nothing else takes.
#include "platform/classlib/errors.h"
#include "platform/classlib/forms.h"

#include <cstddef>
#include <functional>
#include <memory>

class QApplication;

// The class library's start: remembers the command line and asks whether another copy runs already.
// Runs before the application object exists.
void InitClassLibrary(int& argc, char** argv);

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The class library keeps no profile of its own here: none is the only value there is.
    void SetProgramIniFile(std::nullptr_t) {}

    // Creates a form of a registered class from its registered design. The variable and the main window
    // are set before the design is applied; an error empties both and is reported.
    template <class Form> void CreateForm(Form*& variable) {
        Form* form = new Form(nullptr);
        variable = form;
        ConstructForm(form, Form::ClassName(), [&variable] { variable = nullptr; });
    }

    void Run();
    TForm* MainForm() const { return mainForm_; }

    bool GetProgramAlreadyRunning() const;
    // The process that holds the single-instance lock, 0 when unknown.
    std::int32_t RunningCopyPid() const;

    // Runs user code at an event boundary. An error is reported with the "Critical Error" question: after
    // Yes the program ends through the last-chance report, after No this returns false and the caller goes
    // on.
    static bool Guard(const std::function<void()>& code);

private:
    // On an error, `drop` empties the caller's variable before the error is reported: the report, and a
    // Halt() that may follow it, must never meet the freed window.
    bool ConstructForm(TForm* form, const std::string& className, const std::function<void()>& drop);
    std::unique_ptr<QApplication> ownApp_;
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// Registers the stored design of a form class, read when the class is created.
void RegisterFormDesign(const TFormDesign* design);

// Ends the program at once with an exit code: nothing of the program runs any more.
[[noreturn]] void Halt(int exitCode);
// Tests replace the end of the process; the hook must not return.
void SetHaltHook(std::function<void(int)> hook);

// The texts of the two error reports.
std::string CriticalErrorText(const ErrorReport& error);
std::string LastChanceText(const ErrorReport& error);

// The last-chance report of the error in flight, then the end with exit code 0.
[[noreturn]] void LastChanceReport();
