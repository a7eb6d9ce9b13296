/*
 * Shows message boxes and the open-file dialog. BoxText turns CR and CRLF line ends into Qt's line
 * feeds for every box. TOpenDialog::Execute builds a widget-based dialog from the stored Filter of
 * "text|mask" pairs, the one-based FilterIndex and a preset FileName, and on acceptance writes
 * FileName and FilterIndex back. FileDialog takes masks typed into its name field as name filters
 * instead of file names.
 */
#include "platform/classlib/dialogs.h"

#include "platform/classlib/shortstr.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

QString BoxText(const std::string& text) {
    QString shown = ToQt(text);
    // CRLF goes first; otherwise each CRLF would become two line breaks.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

namespace {

std::vector<std::string> SplitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // Example: "Programs|*.exe|All|*" gives four parts; a trailing bar adds an empty last part,
    // and an empty filter gives one empty part.
    while (start <= filter.size()) {
        auto bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

bool IsMask(const QString& name) {
    return name.contains('*') || name.contains('?');
}

// Qt's widget-based dialog, with masks in the name field: Qt would look a mask up as a file name and
// report it missing; here it becomes the mask of the names shown, and the dialog stays open.
class FileDialog : public QFileDialog {
public:
    explicit FileDialog(const QString& title) : QFileDialog(nullptr, title) {}

    void ApplyMask(const QString& mask) {
        // The dialog's own model; its name filters match in any case of letters unless told otherwise.
        if (auto* model = findChild<QFileSystemModel*>()) model->setNameFilters({mask});
    }

protected:
    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit != nullptr ? edit->text() : QString();
        // A blank name field keeps the dialog open with nothing done.
        if (typed.trimmed().isEmpty()) return;
        const auto slash = typed.lastIndexOf('/');
        const QString file = typed.mid(slash + 1);
        if (IsMask(file)) {
            if (slash >= 0) {
                const QString folder =
                    QDir(directory()).absoluteFilePath(slash == 0 ? QStringLiteral("/") : typed.left(slash));
                if (QFileInfo(folder).isDir()) setDirectory(folder);
            }
            ApplyMask(file);
            // edit is not null here: a missing edit gives empty text, which returned above.
            edit->setText(file);
            return;
        }
        // A folder is entered and the dialog stays; a missing file is reported and the dialog stays.
        QFileDialog::accept();
    }
};

} // namespace

TMsgResult MessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    const bool warning = kind == TMsgKind::Warning;
    QMessageBox box(warning ? QMessageBox::Critical : QMessageBox::Information,
                    warning ? "Warning" : "Information", BoxText(text), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    if (buttons == TMsgButtons::OkCancel) box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == ok ? TMsgResult::Ok : TMsgResult::Cancel;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetProperty(const std::string& name, const TPropValue& value) {
    // A known name with the wrong value type falls to the base and is reported as unknown.
    if (name == "Filter" && std::holds_alternative<std::string>(value)) {
        Filter = std::get<std::string>(value);
    } else if (name == "FilterIndex" && std::holds_alternative<std::int32_t>(value)) {
        FilterIndex = std::get<std::int32_t>(value);
    } else {
        TComponent::SetProperty(name, value);
    }
}

bool TOpenDialog::Execute() {
    FileDialog dialog(ToQt(Title));
    // The widget-based dialog is needed: FileDialog works through its child edit and model, which
    // exist only there.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Masks are matched in any case of letters: "*.EXE" finds vesker.exe.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (Width > 0 && Height > 0) dialog.resize(Width, Height);

    const auto parts = SplitFilter(Filter);
    QStringList filters;
    // An odd last part has no mask and is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        filters << ToQt(parts[i]) + " (" + ToQt(parts[i + 1]) + ")";
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1; a value out of range leaves Qt's first filter selected.
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
    }

    if (!FileName.empty()) {
        const auto slash = FileName.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
        const QString file = ToQt(slash == std::string::npos ? FileName : FileName.substr(slash + 1));
        if (!folder.empty() && QFileInfo(ToQt(folder)).isDir()) dialog.setDirectory(ToQt(folder));
        if (!file.isEmpty()) {
            if (IsMask(file)) dialog.ApplyMask(file);
            dialog.selectFile(file);
        }
    }

    // On cancel or no choice, FileName and FilterIndex stay as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = Short(FromQt(QDir::cleanPath(chosen.first())));
    const auto index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0) FilterIndex = static_cast<std::int32_t>(index) + 1;
    return true;
}
