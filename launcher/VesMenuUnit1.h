#pragma once
// The menu's main window and its program-wide settings.
#include "platform/classlib/dialogs.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/inifile.h"
#include "platform/classlib/stdctrls.h"

#include <cstdint>
#include <string>

// Settings, all empty at start. Folders are short strings; chosen in the first-run dialogs they end in "/",
// read from the settings file they are taken as stored.
extern std::string VeskerPath;
extern std::string ExtraVeskerPath;
extern std::string ProgDir;
// The open settings file, from the first read or write until the window closes.
extern TIniFile* IniFile;

class TForm1 : public TForm {
public:
    using TForm::TForm;
    static std::string ClassName() { return "TForm1"; }
    static TClassInfo ClassInfo();

    TOpenDialog* OpenDialog1 = nullptr;
    tMultiColumnList* MultiColumnList1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TImage* Image1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TMemo* Memo1 = nullptr;
    TLabel* Label1 = nullptr;
    TFileListBox* FileListBox1 = nullptr;

    // Published methods.
    void Form1OnClose(TObject* sender, std::int32_t& closeAction);
    void ListBox1OnScan(TObject* sender, std::int32_t& keyCode);
    void Form1OnScan(TObject* sender, std::int32_t& keyCode);
    void ListBox1OnDblClick(TObject* sender);
    void Form1OnSetupShow(TObject* sender);
    void FileListBox1OnSetupShow(TObject* sender);
    void ExtraVesker();
    void FindVesker();
    void CheckIni();
    void Form1OnCreate(TObject* sender);
    void DisplayImage();
    std::int32_t IsAppRunning(const std::string& name);
    void CentreApp();
    void ReadVesMenuIni();
    void WriteVesMenuIni();
};

extern TForm1* Form1;

// Starts a program as a process of its own with one argument text (empty: none); reports a failed start.
void RunProgram(const std::string& programPath, const std::string& argument);

// The unit's initialisation: registers TForm1, its design and the classes the design names.
void InitVesMenuUnit1();

// A window's place: its outer frame's left and bottom edges, origin at the lower left of the screen.
struct TWindowPlace {
    std::int32_t left = 0;
    std::int32_t bottom = 0;
};
// The place that centres a window of that outer size on the screen; negative when it is larger.
TWindowPlace CentredPlace(std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t width,
                          std::int32_t height);
// True when a window of that outer size at that place reaches past any edge of the screen.
bool OffScreen(TWindowPlace place, std::int32_t width, std::int32_t height, std::int32_t screenWidth,
               std::int32_t screenHeight);

// File-name parts: the folder part up to and including the last "/", the file part after it, and the
// extension from the last "." of the name on.
std::string FolderPart(const std::string& fileName);
std::string FilePart(const std::string& fileName);
std::string ExtensionPart(const std::string& fileName);
