#pragma once
// Modal boxes and the open-file dialog.
#include "platform/classlib/classes.h"

#include <string>

// A box's text with the display's line breaks: CR LF and lone CRs alike start a new line.
QString BoxText(const std::string& text);

enum class TMsgKind { Information, Warning };
enum class TMsgButtons { Ok, OkCancel };
enum class TMsgResult { Ok, Cancel };

// A modal box; each carriage return in the text starts a new line. The answer is Ok only for the OK
// button; Cancel, Escape and every other way of closing the box answer Cancel.
TMsgResult MessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons);

// The form-based open-file dialog. Its window is made anew for every run from the properties as they are
// then; between runs it keeps them all.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);

    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::string Title;
    std::string Filter;           // "Description|Mask|Description|Mask..."
    std::int32_t FilterIndex = 1; // from 1
    std::string FileName;
    bool HelpButtonVisible = true;

    // Shows the dialog modally; true when it ended with OK on a file name.
    bool Execute();

    void SetProperty(const std::string& name, const TPropValue& value) override;
};
