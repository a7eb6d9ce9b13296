// The menu's start and end.
#include "launcher/VesMenuUnit1.h"
#include "platform/classlib/application.h"

// Runs before the application object, whose QApplication is built from the command line stored
// here.
int main(int argc, char** argv) {
    try {
        InitClassLibrary(argc, argv);
        InitVesMenuUnit1();
        new TApplication;
        Application->SetProgramIniFile(nullptr);
        Application->CreateForm(Form1);
        Application->Run();
        delete Application;
    } catch (...) {
        // Shows the error and ends the process with exit code 0.
        LastChanceReport();
    }
    return 0;
}
