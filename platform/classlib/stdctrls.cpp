#include "platform/classlib/stdctrls.h"

#include "platform/classlib/application.h"
#include "platform/classlib/filelist.h"
#include "platform/classlib/keys.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry of the list is the same height.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// The list box's widget. Entries added while it is hidden wait in the list box's texts and go in as one batch
// when the widget is next asked for or gets any event, which it does before it is ever painted: added one by
// one, each entry costs the model and the view a round of bookkeeping, most of the time a long list takes.
class ListBoxWidget : public QListWidget {
public:
    // Until the list box is fully made, events must not reach for its texts.
    void SetOwner(const TListBox* owner) { owner_ = owner; }
    std::function<void()> onDoubleClick;

    // Brings the widget level with the texts; the widget always holds a leading part of them.
    void Catch(const std::deque<std::string>& texts) {
        const auto held = static_cast<std::size_t>(count());
        if (catching_ || held >= texts.size()) return;
        const QScopedValueRollback busy(catching_, true);
        QStringList missing;
        missing.reserve(static_cast<qsizetype>(texts.size() - held));
        for (std::size_t i = held; i < texts.size(); ++i) missing.append(ToQt(texts[i]));
        addItems(missing);
    }

protected:
    bool event(QEvent* event) override {
        if (owner_ != nullptr) owner_->List();
        return QListWidget::event(event);
    }
    bool viewportEvent(QEvent* event) override {
        if (owner_ != nullptr) owner_->List();
        return QListWidget::viewportEvent(event);
    }
    // The list always holds exactly one selected entry: a click or a key may move it, never take it away
    // (Ctrl+click and Ctrl+Space on the selected entry would).
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
        if (!index.isValid() ||
            command.testAnyFlags(QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
            return QItemSelectionModel::NoUpdate;
        }
        return command;
    }
    // The list acts on its selected entry, so a double click counts wherever in the list it lands, below
    // the last entry too.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QListWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }

private:
    const TListBox* owner_ = nullptr;
    bool catching_ = false;
};

} // namespace

// ---- TImage ---------------------------------------------------------------------------------------------

namespace {

// Draws its picture in full colour also while disabled: a disabled QLabel would grey it out, and the
// picture controls are disabled only so that they take no input.
class PictureWidget : public QWidget {
public:
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), picture);
    }
};

} // namespace

TImage::TImage(TComponent* owner) : TControl(owner, new PictureWidget) {
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetZOrder(TZOrder::Back);
    ApplyColors();
}

TImage::~TImage() = default;

QPixmap TImage::Picture() const {
    return static_cast<PictureWidget*>(Widget())->picture;
}

void TImage::SetPicture(const QPixmap& picture) {
    static_cast<PictureWidget*>(Widget())->picture = picture;
    Widget()->update();
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    // Only a plain file (or a link to one) is a picture. O_NONBLOCK keeps a FIFO of that name from holding
    // the start in open() for good, and O_NOCTTY keeps a terminal of that name from becoming the controlling
    // terminal of a menu started without one; the type is checked on the open file, not on the name.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        throw EFOpenError("Cannot open file \"" + fileName + "\"");
    }
    // Straight from the file, judged by its contents alone as a buffer would be, and the decoded picture
    // handed on rather than copied: copies of the file and the picture cost nearly as much as decoding.
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    QImage picture;
    if (file.size() == 0 || !reader.read(&picture)) throw EInvalidBitmap("Bitmap image is not valid");
    image_->SetPicture(QPixmap::fromImage(std::move(picture)));
}

bool TBitmap::Empty() const {
    return image_->Picture().isNull();
}

// ---- TListBox -------------------------------------------------------------------------------------------

int TListBoxStrings::Count() const {
    return static_cast<int>(texts_.size());
}

std::string TListBoxStrings::Get(int index) const {
    return texts_.at(static_cast<std::size_t>(index));
}

int TListBoxStrings::Add(const std::string& text) {
    // The texts are looked up only while the list refuses duplicates; one lookup both tests and records.
    texts_.push_back(text);
    if (!owner_->duplicates_ && !present_.insert(texts_.back()).second) {
        texts_.pop_back();
        return -1;
    }
    // A list on the screen shows each entry at once; a hidden one takes them in a batch later.
    if (owner_->Widget()->isVisible()) owner_->List();
    return Count() - 1;
}

void TListBoxStrings::Clear() {
    texts_.clear();
    present_.clear();
    owner_->List()->clear();
}

TListBox::TListBox(TComponent* owner) : TControl(owner, new ListBoxWidget) {
    static_cast<ListBoxWidget*>(Widget())->SetOwner(this);
    QListWidget* list = List();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setSortingEnabled(false);
    static_cast<ListBoxWidget*>(Widget())->onDoubleClick = [this] {
        TApplication::Guard([&] {
            if (OnDblClick) OnDblClick(this);
        });
    };
}

QListWidget* TListBox::List() const {
    auto* list = static_cast<ListBoxWidget*>(Widget());
    list->Catch(items_.texts_);
    return list;
}

bool TListBox::Selected(int index) const {
    const QListWidgetItem* item = List()->item(index);
    return item != nullptr && item->isSelected();
}

void TListBox::SetSelected(int index, bool selected) {
    QListWidgetItem* item = List()->item(index);
    if (item == nullptr) return;
    if (selected) {
        List()->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    } else {
        item->setSelected(false);
    }
}

void TListBox::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "ItemHeight") {
        itemHeight_ = PropAs<std::int32_t>(name, value);
        List()->setItemDelegate(new FixedHeightDelegate(List(), itemHeight_));
    } else if (name == "Duplicates") {
        duplicates_ = PropAs<bool>(name, value);
        items_.present_.clear();
        if (!duplicates_) {
            for (const std::string& text : items_.texts_) items_.present_.insert(text);
        }
    } else if (name == "Sorted" || name == "MultiSelect" || name == "ExtendedSelect") {
        // Only the settings the menu uses are supported: unsorted, one selected entry.
        if (PropAs<bool>(name, value)) throw EReadError("Unsupported setting " + name);
    } else {
        TControl::SetProperty(name, value);
    }
}

bool TListBox::BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) {
    if (event == "OnDblClick" && notify != nullptr) {
        OnDblClick = *notify;
        return true;
    }
    return TControl::BindEvent(event, notify, scan);
}

bool TListBox::KeyDown(std::int32_t& keyCode) {
    FireScan(keyCode);
    // Enter is the list's own item-select event, which goes no further; the arrows move the selection in
    // the list itself.
    return keyCode == 0 || keyCode == kbCR;
}

// ---- TMemo ----------------------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TControl(owner, new QPlainTextEdit) {
    QPlainTextEdit* editor = Editor();
    editor->setReadOnly(true);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setFrameStyle(QFrame::Box | QFrame::Plain);
    editor->setLineWidth(1);
}

QPlainTextEdit* TMemo::Editor() const {
    return static_cast<QPlainTextEdit*>(Widget());
}

void TMemo::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Lines") {
        lines_ = PropAs<std::vector<std::string>>(name, value);
        QStringList lines;
        for (const auto& line : lines_) lines << ToQt(line);
        Editor()->setPlainText(lines.join('\n'));
    } else {
        TControl::SetProperty(name, value);
    }
}

// ---- TLabel ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
    Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label()->setFocusPolicy(Qt::NoFocus);
    Label()->setWordWrap(false);
}

QLabel* TLabel::Label() const {
    return static_cast<QLabel*>(Widget());
}

void TLabel::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Caption") {
        caption_ = PropAs<std::string>(name, value);
        Label()->setText(ToQt(caption_));
    } else if (name == "Alignment") {
        const std::int32_t alignment = PropAs<std::int32_t>(name, value);
        const Qt::Alignment horizontal = alignment == 2   ? Qt::AlignHCenter
                                         : alignment == 1 ? Qt::AlignRight
                                                          : Qt::AlignLeft;
        Label()->setAlignment(horizontal | Qt::AlignTop);
    } else {
        TControl::SetProperty(name, value);
    }
}

// ---- TFileListBox ---------------------------------------------------------------------------------------

TFileListBox::TFileListBox(TComponent* owner) : TControl(owner, new QWidget) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TFileListBox::SetMask(const std::string& mask) {
    if (mask == mask_) return;
    mask_ = mask;
    Changed();
}

void TFileListBox::SetDirectory(const std::string& directory) {
    if (directory == directory_) return;
    directory_ = directory;
    Changed();
}

void TFileListBox::Changed() {
    stale_ = true;
}

const TStrings& TFileListBox::Items() {
    if (stale_) {
        // "*.*" and an empty mask stand for every name, dotted or not.
        const std::string mask = (mask_.empty() || mask_ == "*.*") ? std::string() : mask_;
        items_.Assign(ListFiles(directory_, mask));
        stale_ = false;
    }
    return items_;
}

void TFileListBox::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "ItemHeight") {
        PropAs<std::int32_t>(name, value);
    } else if (name == "Mask") {
        SetMask(PropAs<std::string>(name, value));
    } else if (name == "Directory") {
        SetDirectory(PropAs<std::string>(name, value));
    } else {
        TControl::SetProperty(name, value);
    }
}

// ---- tMultiColumnList -----------------------------------------------------------------------------------

tMultiColumnList::tMultiColumnList(TComponent* owner) : TControl(owner, new QWidget) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

std::string tMultiColumnList::Cell(int column, int row) const {
    std::string text = items_.Get(row);
    const auto split = separator_.empty() ? std::string::npos : text.find(separator_);
    if (column == 0) return split == std::string::npos ? text : text.substr(0, split);
    if (column != 1 || split == std::string::npos) return {};
    return text.erase(0, split + separator_.size());
}

void tMultiColumnList::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Separator") {
        separator_ = PropAs<std::string>(name, value);
    } else {
        TControl::SetProperty(name, value);
    }
}
