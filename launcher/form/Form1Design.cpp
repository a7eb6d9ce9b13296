/*
 * Describes the menu window as data: the form's own properties, its events bound to handler names,
 * and its nine components, each with a class name, a name, properties and events. The description
 * is built once and then shared by every caller of Form1Design. Positions are left and bottom
 * edges, with the origin at the lower left.
 */
#include "launcher/form/Form1Design.h"

namespace {

using S = std::string;
using I = std::int32_t;
using Lines = std::vector<std::string>;

TFormDesign MakeDesign() {
    TFormDesign form;
    form.className = "TForm1";
    form.name = "Form1";
    // The outer size is 8 wider and 32 taller than the client area. The stored place (387, -11) is
    // replaced when the window is centred or when settings are read, and -11 would count as off
    // the screen.
    form.properties = {
        {"Caption", S("Vesker Menu")},
        {"ClientWidth", I(632)},
        {"ClientHeight", I(518)},
        {"Width", I(640)},
        {"Height", I(550)},
        {"Left", I(387)},
        {"Bottom", I(-11)},
        {"BorderStyle", I(3)},
        {"BorderIcons", Lines{"biSystemMenu", "biMinimize"}},
        {"Color", clDlgWindow},
        {"Font", TFont{"Workplace Sans", 12}},
    };
    // Each handler name here must match a method name published by TForm1::ClassInfo.
    form.events = {
        {"OnClose", "Form1OnClose"},
        {"OnCreate", "Form1OnCreate"},
        {"OnScan", "Form1OnScan"},
        {"OnSetupShow", "Form1OnSetupShow"},
    };
    // Image2 overlaps Label1's band, and Image3 has exactly Memo1's rectangle; DisplayImage brings
    // each image in front when its bitmap loads. FileListBox1 and MultiColumnList1 are hidden and
    // serve only the game list and the running-game lookup.
    form.components = {
        {"TImage",
         "Image1",
         {{"Left", I(0)},
          {"Bottom", I(0)},
          {"Width", I(632)},
          {"Height", I(438)},
          {"Enabled", false},
          {"Color", clDlgWindow}},
         {}},
        {"TListBox",
         "ListBox1",
         {{"Left", I(186)},
          {"Bottom", I(100)},
          {"Width", I(260)},
          {"Height", I(200)},
          {"TabOrder", I(0)},
          {"TabStop", true},
          {"Color", clEntryField},
          {"PenColor", TColor::Rgb(50, 205, 50)},
          {"Font", TFont{"URW Palladio L Bold Italic", 20}},
          {"ItemHeight", I(40)},
          {"Duplicates", false},
          {"Sorted", false},
          {"MultiSelect", false},
          {"ExtendedSelect", false}},
         {{"OnDblClick", "ListBox1OnDblClick"}, {"OnScan", "ListBox1OnScan"}}},
        {"TMemo",
         "Memo1",
         {{"Left", I(186)},
          {"Bottom", I(300)},
          {"Width", I(260)},
          {"Height", I(66)},
          {"Enabled", false},
          {"TabOrder", I(1)},
          {"TabStop", false},
          {"Color", clDlgWindow},
          {"PenColor", TColor::Rgb(220, 20, 60)},
          {"Font", TFont{"Droid Serif Bold Italic", 12}},
          {"Lines", Lines{"       Select your game", "     DoubleClick to Play"}}},
         {}},
        {"TLabel",
         "Label1",
         {{"Left", I(0)},
          {"Bottom", I(440)},
          {"Width", I(632)},
          {"Height", I(80)},
          {"Caption", S("The Vesker Games Menu")},
          {"Color", clDlgWindow},
          {"PenColor", TColor::Rgb(220, 20, 60)},
          {"Font", TFont{"Heuristica Bold Italic", 26}},
          {"Alignment", I(2)}},
         {}},
        {"TFileListBox",
         "FileListBox1",
         {{"Left", I(52)},
          {"Bottom", I(456)},
          {"Width", I(100)},
          {"Height", I(60)},
          {"Visible", false},
          {"TabOrder", I(2)},
          {"TabStop", false},
          {"ItemHeight", I(24)}},
         {{"OnSetupShow", "FileListBox1OnSetupShow"}}},
        {"TOpenDialog",
         "OpenDialog1",
         {{"Filter", S("Executable|*.EXE|Vesker Load File|*.VKP")}, {"FilterIndex", I(2)}},
         {}},
        {"tMultiColumnList",
         "MultiColumnList1",
         {{"Left", I(520)},
          {"Bottom", I(452)},
          {"Width", I(100)},
          {"Height", I(50)},
          {"Visible", false},
          {"TabOrder", I(3)},
          {"TabStop", false},
          {"Color", clDlgWindow},
          {"Separator", S("|")}},
         {}},
        {"TImage",
         "Image2",
         {{"Left", I(0)},
          {"Bottom", I(438)},
          {"Width", I(632)},
          {"Height", I(80)},
          {"Enabled", false},
          {"Color", clDlgWindow}},
         {}},
        {"TImage",
         "Image3",
         {{"Left", I(186)},
          {"Bottom", I(300)},
          {"Width", I(260)},
          {"Height", I(66)},
          {"Enabled", false},
          {"Color", clDlgWindow}},
         {}},
    };
    return form;
}

} // namespace

const TFormDesign& Form1Design() {
    // Built on the first call; later calls return the same object.
    static const TFormDesign design = MakeDesign();
    return design;
}
