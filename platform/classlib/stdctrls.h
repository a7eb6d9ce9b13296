#pragma once
// The controls the menu's window is made of.
#include "platform/classlib/classes.h"

#include <deque>
#include <memory>
#include <string_view>
#include <unordered_set>

class QLabel;
class QPixmap;
class QListWidget;
class QPlainTextEdit;

// A control class registered under its name, so the form reader can create it.
template <class Control> TClassInfo ComponentClass(const std::string& className) {
    return {className, [](TComponent* owner) -> TComponent* { return new Control(owner); }, {}, {}};
}

class TImage;

class TBitmap {
public:
    explicit TBitmap(TImage* image) : image_(image) {}
    // Decodes the file by its contents. EFOpenError when it cannot be opened, EInvalidBitmap when it holds
    // no picture the loader knows.
    void LoadFromFile(const std::string& fileName);
    bool Empty() const;

private:
    TImage* image_;
};

// A picture stretched over its rectangle; without a picture it shows the window's background.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    TBitmap* Bitmap() { return &bitmap_; }
    QPixmap Picture() const;
    void SetPicture(const QPixmap& picture);

private:
    TBitmap bitmap_{this};
};

class TListBox;

class TListBoxStrings : public TStrings {
public:
    explicit TListBoxStrings(TListBox* owner) : owner_(owner) {}
    int Count() const override;
    std::string Get(int index) const override;
    int Add(const std::string& text) override;
    void Clear() override;

private:
    friend class TListBox;
    TListBox* owner_;
    // A deque keeps each text in place, so the set can look at the texts instead of holding copies.
    std::deque<std::string> texts_;
    std::unordered_set<std::string_view> present_; // keeps the duplicate rule from making adding quadratic
};

class TListBox : public TControl {
public:
    explicit TListBox(TComponent* owner);
    TStrings& Items() { return items_; }
    bool Selected(int index) const;
    // With one selected entry at a time, selecting an entry takes the selection from the one that had it.
    void SetSelected(int index, bool selected);
    bool Duplicates() const { return duplicates_; }
    std::int32_t ItemHeight() const { return itemHeight_; }
    QListWidget* List() const;

    TNotifyEvent OnDblClick;

    void SetProperty(const std::string& name, const TPropValue& value) override;
    bool BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) override;

protected:
    bool KeyDown(std::int32_t& keyCode) override;

private:
    friend class TListBoxStrings;
    TListBoxStrings items_{this};
    bool duplicates_ = true;
    std::int32_t itemHeight_ = 0;
};

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    const std::vector<std::string>& Lines() const { return lines_; }
    QPlainTextEdit* Editor() const;
    void SetProperty(const std::string& name, const TPropValue& value) override;

private:
    std::vector<std::string> lines_;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    const std::string& Caption() const { return caption_; }
    QLabel* Label() const;
    void SetProperty(const std::string& name, const TPropValue& value) override;

private:
    std::string caption_;
};

// The names of one folder's plain files that match a mask. It is never shown: the names are all it holds.
class TFileListBox : public TControl {
public:
    explicit TFileListBox(TComponent* owner);
    const std::string& Mask() const { return mask_; }
    const std::string& Directory() const { return directory_; }
    // A new value reads the list again; the same value (case counting) does nothing.
    void SetMask(const std::string& mask);
    void SetDirectory(const std::string& directory);
    const TStrings& Items();
    void SetProperty(const std::string& name, const TPropValue& value) override;

private:
    void Changed();
    std::string mask_ = "*.*";
    std::string directory_;
    TStringList items_;
    // The list is read at its first use after a change; the names are the same as when read at once,
    // since nothing runs in between.
    bool stale_ = true;
};

// Rows of texts in two columns, split at the first separator.
class tMultiColumnList : public TControl {
public:
    explicit tMultiColumnList(TComponent* owner);
    TStrings& Items() { return items_; }
    const std::string& Separator() const { return separator_; }
    // Column 0 is the text before the first separator, column 1 the rest of the row: the last column runs to
    // the row's end, so a separator inside it (a "|" in a file name) stays part of its text.
    std::string Cell(int column, int row) const;
    void SetProperty(const std::string& name, const TPropValue& value) override;

private:
    TStringList items_;
    std::string separator_ = "|";
};
