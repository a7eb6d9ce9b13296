#include "platform/classlib/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString BoxText(const std::string& text) {
    QString shown = ToQt(text);
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

namespace {

// "*.EXE" as a pattern that matches the extension in any case of letters.
QString CaseBlindMask(const std::string& mask) {
    QString pattern;
    for (char c : mask) {
        const QChar ch = QChar::fromLatin1(c);
        if (ch.isLetter()) {
            pattern += '[';
            pattern += ch.toUpper();
            pattern += ch.toLower();
            pattern += ']';
        } else {
            pattern += ch;
        }
    }
    return pattern;
}

std::vector<std::string> SplitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= filter.size()) {
        auto bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

} // namespace

TMsgResult MessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    const bool warning = kind == TMsgKind::Warning;
    QMessageBox box(warning ? QMessageBox::Critical : QMessageBox::Information, warning ? "Warning" : "Information",
                    BoxText(text), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    if (buttons == TMsgButtons::OkCancel) box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == ok ? TMsgResult::Ok : TMsgResult::Cancel;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Filter" && std::holds_alternative<std::string>(value)) {
        Filter = std::get<std::string>(value);
    } else if (name == "FilterIndex" && std::holds_alternative<std::int32_t>(value)) {
        FilterIndex = std::get<std::int32_t>(value);
    } else {
        TComponent::SetProperty(name, value);
    }
}

bool TOpenDialog::Execute() {
    QFileDialog dialog(nullptr, ToQt(Title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (Width > 0 && Height > 0) dialog.resize(Width, Height);

    const auto parts = SplitFilter(Filter);
    QStringList filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        filters << ToQt(parts[i]) + " (" + CaseBlindMask(parts[i + 1]) + ")";
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    }

    if (!FileName.empty()) {
        const auto slash = FileName.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
        if (!folder.empty() && QFileInfo(ToQt(folder)).isDir()) dialog.setDirectory(ToQt(folder));
        if (!file.empty()) dialog.selectFile(ToQt(file));
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = FromQt(QDir::cleanPath(dialog.selectedFiles().first()));
    const auto index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0) FilterIndex = static_cast<std::int32_t>(index) + 1;
    return true;
}
