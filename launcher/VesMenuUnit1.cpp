/*
 * Runs the menu window for the Vesker games: on creation it ends a second copy, loads the settings
 * file or, on the first run, asks for the game's folder and the load-file folder and writes them,
 * then lays bitmaps over the designed texts. When the window is set up, the hidden file list
 * gathers the *.VKP names that fill the visible game list. Double-click, Enter or Return starts
 * the chosen game, unless the process table shows it already running; then the menu switches to it
 * instead. On close the window position goes back into the settings file kept open since start-up.
 */
#include "launcher/VesMenuUnit1.h"

#include "launcher/form/Form1Design.h"
#include "launcher/start_block.h"
#include "platform/classlib/application.h"
#include "platform/classlib/keys.h"
#include "platform/classlib/shortstr.h"
#include "platform/classlib/sysutils.h"
#include "platform/os/exec.h"
#include "platform/os/switch.h"
#include "platform/os/sysstate.h"
#include "process_table/process_table.h"

std::string VeskerPath;
std::string ExtraVeskerPath;
std::string ProgDir;
TIniFile* IniFile = nullptr;
TForm1* Form1 = nullptr;

namespace {

// Every key read or written sits in this one section of the file under ProgDir.
const char* const kSection = "VesMenu";
const char* const kSettingsFile = "VesMenu.ini";

// ---- file-name parts ------------------------------------------------------------------------------------

std::string::size_type LastSeparator(const std::string& fileName) {
    // Only '/' separates: "a\b.exe" has no separator, so it is all file part.
    return fileName.rfind('/');
}

// ---- first-run questions --------------------------------------------------------------------------------

// What one first-run question asks, and where its answer goes.
struct FileQuestion {
    const char* title;
    std::int32_t filterIndex;
    const char* startName; // nullptr: FileName is left as it is
    const char* notice;
    const char* question;
    // Tested on the whole chosen name; the question repeats until it returns true.
    bool (*accepted)(const std::string& fileName);
    // Halt code on Cancel in the question: 2 for the program, 3 for the load file.
    int exitCode;
};

// The file part in capitals must be exactly VESKER.EXE: "/g/Vesker.exe" passes, "/g/vesker.com"
// does not.
const FileQuestion kGameProgram{
    "Vesker Menu  :  Select Path to vesker.exe ...",
    1,
    nullptr,
    "          Vesker Menu needs some Information\r"
    "          Please select VESKER.EXE\r"
    "          in the following File Dialog",
    "Vesker Menu needs the location of VESKER.EXE\r"
    "Click OK to repeat File Dialog\r"
    "Click Cancel to exit Vesker Menu",
    [](const std::string& fileName) { return UpperAscii(FilePart(fileName)) == "VESKER.EXE"; },
    2,
};

// Any file ending in .VKP, in any case, passes; only its folder is kept, and the game list later
// shows every load file there.
const FileQuestion kLoadFile{
    "Vesker Menu  :  Locate extra vesker game files ...",
    2,
    "*.VKP",
    "       Vesker Menu needs some more Information\r"
    "       Please select a Vesker Load File, \"*.VKP\"\r"
    "       in the following File Dialog",
    "Vesker Menu needs the location of VKP files\r"
    "Click OK to repeat File Dialog\r"
    "Click Cancel to exit Vesker Menu",
    [](const std::string& fileName) { return UpperAscii(ExtensionPart(fileName)) == ".VKP"; },
    3,
};

// Asks until a file passes the test and returns its folder; Cancel in the question ends the program.
std::string AskForFile(TOpenDialog& dialog, const FileQuestion& ask) {
    bool accepted = false;
    dialog.Height = 480;
    dialog.Width = 640;
    dialog.Title = ask.title;
    dialog.FilterIndex = ask.filterIndex;
    // Only the load-file question presets a name; the program question keeps whatever the dialog
    // last held.
    if (ask.startName != nullptr) dialog.FileName = ask.startName;
    dialog.HelpButtonVisible = false;
    // The notice comes once, before the loop; repeats go straight to the dialog.
    MessageBox(ask.notice, TMsgKind::Information, TMsgButtons::Ok);
    while (!accepted) {
        // A wrong file chosen with OK reopens the dialog without the question; only Cancel in the
        // dialog brings the question, whose OK reopens the dialog.
        if (dialog.Execute()) {
            accepted = ask.accepted(dialog.FileName);
        } else if (MessageBox(ask.question, TMsgKind::Warning, TMsgButtons::OkCancel) == TMsgResult::Cancel) {
            Halt(ask.exitCode);
        }
    }
    // The folder keeps its final "/", so file names can be appended directly.
    return Short(FolderPart(dialog.FileName));
}

} // namespace

// "/games/vesker.exe" gives "/games/"; a name with no "/" gives "".
std::string FolderPart(const std::string& fileName) {
    const auto slash = LastSeparator(fileName);
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// "/games/vesker.exe" gives "vesker.exe"; a name with no "/" comes back whole.
std::string FilePart(const std::string& fileName) {
    const auto slash = LastSeparator(fileName);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Screen 1024 by 768, window 640 by 550: (1024 - 640) / 2 = 192 left, (768 - 550) / 2 = 109
// bottom.
TWindowPlace CentredPlace(std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t width,
                          std::int32_t height) {
    // Integer division truncates toward zero: a window 71 pixels taller than the screen gets -35, not -36.
    return {(screenWidth - width) / 2, (screenHeight - height) / 2};
}

// Left 500, width 640 on a 1024-wide screen: 1140 > 1024, so off the screen; a bottom of -11 is
// off as well.
bool OffScreen(TWindowPlace place, std::int32_t width, std::int32_t height, std::int32_t screenWidth,
               std::int32_t screenHeight) {
    // Sums in 64 bits: a stored position far out must count as off the screen, not wrap around.
    return std::int64_t{place.bottom} + height > screenHeight ||
           std::int64_t{place.left} + width > screenWidth || place.left < 0 || place.bottom < 0;
}

// "x.tar.VKP" gives ".VKP", "/a.b/file" gives "", "name." gives ".".
std::string ExtensionPart(const std::string& fileName) {
    // Only the file part can hold the extension: a dot in a folder's name is no extension.
    const std::string file = FilePart(fileName);
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot);
}

// ---- creation -------------------------------------------------------------------------------------------

void TForm1::Form1OnCreate(TObject*) {
    if (Application->GetProgramAlreadyRunning()) {
        // The switch's answer does not matter: a second copy ends either way.
        WinSwitchToProgram(WinQuerySwitchHandle(0, Application->RunningCopyPid()));
        // Ends before CheckIni, so a second copy neither reads nor writes settings.
        Halt(1);
    }
    CheckIni();
    DisplayImage();
}

void TForm1::CheckIni() {
    // The folder part is taken from ExpandFileName's result for the program's file name, and the
    // settings file is looked for there.
    ProgDir = Short(FolderPart(ExpandFileName("vesmenu.exe")));
    // The file's presence alone decides the first run; its keys are not checked here.
    if (FileExists(Short(ProgDir + kSettingsFile))) {
        ReadVesMenuIni();
    } else {
        // WriteVesMenuIni runs inside these questions, before CentreApp, so the file first holds
        // the design's position until Form1OnClose writes the centred one.
        FindVesker();
        CentreApp();
    }
}

void TForm1::DisplayImage() {
    // Each bitmap is optional; when one is missing, the designed label or memo beneath it stays in
    // front.
    if (FileExists("vesbg.BMP")) Image1->Bitmap()->LoadFromFile("vesbg.BMP");
    if (FileExists("header.BMP")) {
        Image2->Bitmap()->LoadFromFile("header.BMP");
        // The header image covers the same band as Label1, so the label goes behind it.
        Label1->SetZOrder(TZOrder::Back);
        Image2->SetZOrder(TZOrder::Front);
    }
    if (FileExists("instruct.BMP")) {
        Image3->Bitmap()->LoadFromFile("instruct.BMP");
        Memo1->SetZOrder(TZOrder::Back);
        Image3->SetZOrder(TZOrder::Front);
    }
}

// ---- settings and position ------------------------------------------------------------------------------

void TForm1::ReadVesMenuIni() {
    // Stays open after reading, so Form1OnClose can write the position back.
    IniFile = new TIniFile(Short(ProgDir + kSettingsFile));
    // Each default is the current value: a missing Bottom keeps the design's -11, which OffScreen
    // then catches, and the window is centred.
    SetBottom(IniFile->ReadInteger(kSection, "Bottom", Bottom()));
    SetLeft(IniFile->ReadInteger(kSection, "Left", Left()));
    VeskerPath = Short(IniFile->ReadString(kSection, "VeskerPath", VeskerPath));
    ExtraVeskerPath = Short(IniFile->ReadString(kSection, "ExtraVeskerPath", ExtraVeskerPath));
    if (OffScreen({Left(), Bottom()}, Width(), Height(), TScreen::Width(), TScreen::Height())) CentreApp();
}

void TForm1::WriteVesMenuIni() {
    // Called only on the first run, which leaves IniFile open for Form1OnClose.
    IniFile = new TIniFile(Short(ProgDir + kSettingsFile));
    IniFile->WriteInteger(kSection, "Bottom", Bottom());
    IniFile->WriteInteger(kSection, "Left", Left());
    IniFile->WriteString(kSection, "VeskerPath", VeskerPath);
    IniFile->WriteString(kSection, "ExtraVeskerPath", ExtraVeskerPath);
}

void TForm1::CentreApp() {
    const TWindowPlace place = CentredPlace(TScreen::Width(), TScreen::Height(), Width(), Height());
    SetBottom(place.bottom);
    SetLeft(place.left);
}

void TForm1::Form1OnClose(TObject*, std::int32_t& closeAction) {
    // Both start-up paths open IniFile, so the position is normally written here; it is then
    // closed and cleared.
    if (IniFile != nullptr) {
        IniFile->WriteInteger(kSection, "Bottom", Bottom());
        IniFile->WriteInteger(kSection, "Left", Left());
        delete IniFile;
        IniFile = nullptr;
    }
    closeAction = 2;
}

// ---- first run ------------------------------------------------------------------------------------------

void TForm1::FindVesker() {
    // The game's folder is asked first; ExtraVesker then asks for the load files and saves both.
    VeskerPath = AskForFile(*OpenDialog1, kGameProgram);
    ExtraVesker();
}

void TForm1::ExtraVesker() {
    ExtraVeskerPath = AskForFile(*OpenDialog1, kLoadFile);
    WriteVesMenuIni();
}

// ---- game list ------------------------------------------------------------------------------------------

void TForm1::FileListBox1OnSetupShow(TObject*) {
    // The hidden list holds the *.VKP names of the load-file folder that Form1OnSetupShow copies
    // into the game list.
    FileListBox1->SetMask("*.VKP");
    FileListBox1->SetDirectory(ExtraVeskerPath);
}

void TForm1::Form1OnSetupShow(TObject*) {
    TStrings& games = ListBox1->Items();
    // Index 0 is the game without a load file; the two leading spaces are what ListBox1OnDblClick
    // strips.
    games.Add("  Vesker");
    const TStrings& files = FileListBox1->Items();
    const int count = files.Count();
    for (int i = 0; i < count; ++i) {
        const std::string name = FilePart(files.Get(i));
        // Cut at the first dot: "castle.VKP" shows as "  castle", and "a.b.VKP" as "  a".
        games.Add(Short("  " + name.substr(0, name.find('.'))));
    }
    // Preselects "Vesker" so Enter works at once.
    ListBox1->SetSelected(0, true);
}

// ---- game start -----------------------------------------------------------------------------------------

void TForm1::ListBox1OnDblClick(TObject*) {
    // The check looks for the whole path, as the process table carries whole paths: a stored folder near the
    // 255-byte limit plus the program's name runs past it. The start takes the short string.
    const std::string gamePath = VeskerPath + "vesker.exe";
    const std::string programPath = Short(gamePath);
    bool chosen = false;
    std::string gameName;
    const TStrings& games = ListBox1->Items();
    // Every entry is checked; with several selected, the last one wins.
    for (int i = 0; i < games.Count(); ++i) {
        if (ListBox1->Selected(i)) {
            const std::string entry = games.Get(i);
            // An entry of two characters or fewer gives an empty name, which is looked up as a
            // load file.
            gameName = entry.size() > 2 ? entry.substr(2) : std::string();
            chosen = true;
        }
    }
    // Without a selected entry there is no game to name; nothing is started.
    if (!chosen) return;
    // "castle" becomes ExtraVeskerPath + "castle", with no extension; "Vesker" gets no argument.
    const std::string argument = gameName == "Vesker" ? std::string() : Short(ExtraVeskerPath + gameName);

    // A pid above zero means a matching row was found; 0 means none.
    const std::int32_t pid = IsAppRunning(gamePath);
    if (pid > 0) {
        MessageBox("A Vesker Game is already in progress", TMsgKind::Information, TMsgButtons::Ok);
        // The switch handle is looked up for the running game's pid; a nonzero answer is reported,
        // and nothing is started either way.
        const std::uint32_t code = WinSwitchToProgram(WinQuerySwitchHandle(0, pid));
        if (code != 0) {
            MessageBox(Short("Failed to Switch Program " + std::to_string(code)), TMsgKind::Information,
                       TMsgButtons::Ok);
        }
        return;
    }
    RunProgram(programPath, argument);
}

std::int32_t TForm1::IsAppRunning(const std::string& name) {
    // 0 stays the answer when nothing matches.
    std::int32_t result = 0;
    // Rebuilt on each call, so rows from an earlier lookup never match.
    MultiColumnList1->Items().Clear();
    BuildProcessList(MultiColumnList1->Items());
    // The kernel names a running program by its file's resolved path, whichever link, "//", "./" or "../" it
    // was started through, so that is the form to look for. A name that resolves to no file is looked for as
    // it stands. Module paths come in mixed case: both sides are compared in capitals.
    const std::optional<std::string> resolved = ModulePathOf(name);
    const std::string wanted = UpperAscii(resolved ? *resolved : name);
    if (wanted.empty()) return result;
    // The first row whose path column contains the wanted text anywhere wins; column 0 holds its
    // pid.
    const int rows = MultiColumnList1->Items().Count();
    for (int row = 0; row < rows; ++row) {
        if (UpperAscii(MultiColumnList1->Cell(1, row)).find(wanted) != std::string::npos) {
            result = StrToInt(MultiColumnList1->Cell(0, row));
            break;
        }
    }
    return result;
}

void RunProgram(const std::string& programPath, const std::string& argument) {
    // The start block carries the program path and the argument.
    const std::string startBlock = BuildStartBlock(programPath, argument);
    char failingModule[256] = {};
    ResultCodes resultCodes{};
    const std::uint32_t code = DosExecPgm(failingModule, sizeof failingModule, 1, startBlock.data(), nullptr,
                                          &resultCodes, programPath.c_str());
    // Any nonzero code is shown; failingModule is not reported.
    if (code != 0) {
        MessageBox(Short("Vesker failed to start. Error Code : " + std::to_string(code)),
                   TMsgKind::Information, TMsgButtons::Ok);
    }
}

// ---- keyboard -------------------------------------------------------------------------------------------

void TForm1::ListBox1OnScan(TObject*, std::int32_t& keyCode) {
    // Both Enter keys act as Return, which starts the chosen game.
    if (keyCode == kbEnter) keyCode = kbCR;
    if (keyCode == kbCR) ListBox1OnDblClick(this);
}

void TForm1::Form1OnScan(TObject*, std::int32_t& keyCode) {
    if (keyCode == kbEnter) keyCode = kbCR;
    if (keyCode == kbCR) ListBox1OnDblClick(this);
    // After Enter or Return only Up and Down move the selection.
    if (keyCode != kbUp && keyCode != kbDown) return;
    const int count = ListBox1->Items().Count();
    for (int i = 0; i < count; ++i) {
        if (!ListBox1->Selected(i)) continue;
        // The step is clamped: Up at index 0 stays at 0, and Down at the last entry stays there.
        const int j = keyCode == kbUp ? std::max(i - 1, 0) : std::min(i + 1, count - 1);
        ListBox1->SetSelected(j, true);
        return;
    }
}

// ---- registration ---------------------------------------------------------------------------------------

TClassInfo TForm1::ClassInfo() {
    TClassInfo info;
    info.className = ClassName();
    // Each field is published under its member's name, as the design names its components.
    info.fields = {
        PublishField<TForm1, TOpenDialog, &TForm1::OpenDialog1>("OpenDialog1"),
        PublishField<TForm1, tMultiColumnList, &TForm1::MultiColumnList1>("MultiColumnList1"),
        PublishField<TForm1, TImage, &TForm1::Image2>("Image2"),
        PublishField<TForm1, TImage, &TForm1::Image3>("Image3"),
        PublishField<TForm1, TImage, &TForm1::Image1>("Image1"),
        PublishField<TForm1, TListBox, &TForm1::ListBox1>("ListBox1"),
        PublishField<TForm1, TMemo, &TForm1::Memo1>("Memo1"),
        PublishField<TForm1, TLabel, &TForm1::Label1>("Label1"),
        PublishField<TForm1, TFileListBox, &TForm1::FileListBox1>("FileListBox1"),
    };
    // Every event handler the design binds is published here with its member pointer:
    // Form1OnClose, Form1OnCreate, Form1OnScan, Form1OnSetupShow, ListBox1OnDblClick,
    // ListBox1OnScan and FileListBox1OnSetupShow.
    info.methods = {
        PublishMethod<TForm1>("Form1OnClose", &TForm1::Form1OnClose),
        PublishMethod<TForm1>("ListBox1OnScan", &TForm1::ListBox1OnScan),
        PublishMethod<TForm1>("Form1OnScan", &TForm1::Form1OnScan),
        PublishMethod<TForm1>("ListBox1OnDblClick", &TForm1::ListBox1OnDblClick),
        PublishMethod<TForm1>("Form1OnSetupShow", &TForm1::Form1OnSetupShow),
        PublishMethod<TForm1>("FileListBox1OnSetupShow", &TForm1::FileListBox1OnSetupShow),
        PublishOther("ExtraVesker"),
        PublishOther("FindVesker"),
        PublishOther("CheckIni"),
        PublishMethod<TForm1>("Form1OnCreate", &TForm1::Form1OnCreate),
        PublishOther("DisplayImage"),
        PublishOther("IsAppRunning"),
        PublishOther("CentreApp"),
        PublishOther("ReadVesMenuIni"),
        PublishOther("WriteVesMenuIni"),
    };
    return info;
}

void InitVesMenuUnit1() {
    RegisterClass(TForm1::ClassInfo());
    // The seven component classes registered are exactly the class names used in the design's
    // components.
    RegisterClass(ComponentClass<TImage>("TImage"));
    RegisterClass(ComponentClass<TListBox>("TListBox"));
    RegisterClass(ComponentClass<TMemo>("TMemo"));
    RegisterClass(ComponentClass<TLabel>("TLabel"));
    RegisterClass(ComponentClass<TFileListBox>("TFileListBox"));
    RegisterClass(ComponentClass<TOpenDialog>("TOpenDialog"));
    RegisterClass(ComponentClass<tMultiColumnList>("tMultiColumnList"));
    // The design registered is the single object that Form1Design returns.
    RegisterFormDesign(&Form1Design());
}
