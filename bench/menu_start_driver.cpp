// The menu's start as the whole-process benchmarks run it: the same sequence as the program's main(), in
// the current directory (which holds VesMenu.ini and, if wanted, the bitmaps), until the main window's first
// frame is painted. It needs no resources of the program: without them the window just has no icon.
#include "bench/first_paint.h"
#include "launcher/VesMenuUnit1.h"
#include "platform/classlib/application.h"

int main(int argc, char** argv) {
    try {
        InitClassLibrary(argc, argv);
        InitVesMenuUnit1();
        new TApplication;
        Application->SetProgramIniFile(nullptr);
        Application->CreateForm(Form1);
        if (Form1 == nullptr) return 1;
        FirstPaintReporter::Watch(Form1->ClientWidget());
        Application->Run();
    } catch (...) {
        LastChanceReport();
    }
    return 1; // the reporter ends the process at the first frame; getting here means there was none
}
