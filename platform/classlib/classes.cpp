/*
 * Implements the class registry, the owner tree of components, controls that carry a Qt widget,
 * and the font conversion. Creating a component with an owner appends it to the owner's list, and
 * the owner's destructor deletes that list newest first. Stored settings go down a SetProperty
 * chain from the most derived class to TComponent, which throws EReadError for any name no class
 * took. Key presses on a control's widget pass through an event filter to KeyDown and the OnScan
 * handler.
 */
#include "platform/classlib/classes.h"

#include "platform/classlib/application.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/keys.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <sstream>

// With the length given, bytes after an embedded NUL are kept.
QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}

// ---- registry -------------------------------------------------------------------------------------------

namespace {
std::map<std::string, TClassInfo>& Registry() {
    // A function-local map exists on first use, so registrations from other static initializers
    // never meet an unbuilt map.
    static std::map<std::string, TClassInfo> registry;
    return registry;
}
} // namespace

void RegisterClass(TClassInfo info) {
    // When the name is taken, try_emplace leaves info untouched and the first registration stays.
    Registry().try_emplace(info.className, std::move(info));
}

const TClassInfo* FindClass(const std::string& className) {
    auto it = Registry().find(className);
    return it == Registry().end() ? nullptr : &it->second;
}

// ---- TComponent -----------------------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Owned components go first, the last created first.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Cleared first so that the child's destructor skips erasing itself from the vector being
        // emptied here.
        last->owner_ = nullptr;
        components_.pop_back();
        delete last;
    }
    // Reached for a component deleted on its own while its owner lives.
    if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::SetProperty(const std::string& name, const TPropValue&) {
    throw EReadError("Unknown property " + name + " of " + Name);
}

bool TComponent::BindEvent(const std::string&, const TNotifyEvent*, const TScanEvent*) {
    return false;
}

// ---- TControl -------------------------------------------------------------------------------------------

class TControlKeyFilter : public QObject {
public:
    explicit TControlKeyFilter(TControl* control) : control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || watched != control_->Widget()) return false;
        auto code = KeyCodeOf(*static_cast<QKeyEvent*>(event));
        // Keys that KeyCodeOf does not map go on to Qt untouched.
        if (!code) return false;
        bool consumed = false;
        std::int32_t keyCode = *code;
        // An error in the handler leaves consumed false after a No answer, so the key still
        // reaches the widget.
        TApplication::Guard([&] { consumed = control_->KeyDown(keyCode); });
        return consumed;
    }

private:
    TControl* control_;
};

namespace {
TForm* FormOf(TComponent* owner) {
    return dynamic_cast<TForm*>(owner);
}
} // namespace

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(widget), parentForm_(nullptr) {
    // Only a form owner gives the widget a parent and the control a parent form; otherwise
    // ApplyGeometry does nothing.
    if (TForm* form = FormOf(owner); form != nullptr && form != this) {
        parentForm_ = form;
        widget_->setParent(form->ClientWidget());
    }
    keyFilter_ = std::make_unique<TControlKeyFilter>(this);
    widget_->installEventFilter(keyFilter_.get());
}

TControl::~TControl() {
    // The widget may have gone with its parent's already.
    delete widget_.data();
}

void TControl::SetBounds(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) {
    left_ = left;
    bottom_ = bottom;
    width_ = width;
    height_ = height;
    ApplyGeometry();
}

void TControl::ApplyGeometry() {
    if (parentForm_ == nullptr) return;
    // Qt counts from the top; the parent's client height turns the bottom edge into a top edge.
    const int top = parentForm_->ClientHeight() - (bottom_ + height_);
    widget_->setGeometry(left_, top, std::max(width_, 0), std::max(height_, 0));
}

bool TControl::Enabled() const {
    return widget_->isEnabled();
}

void TControl::SetZOrder(TZOrder order) {
    zOrder_ = order;
    if (shown_) ApplyStacking();
}

void TControl::ApplyStacking() {
    // An invisible control never counts as shown, so SetZOrder keeps only storing until a visible
    // pass.
    if (!visible_) return;
    shown_ = true;
    if (zOrder_ == TZOrder::Front) {
        widget_->raise();
    } else {
        widget_->lower();
    }
}

void TControl::ApplyColors() {
    QPalette palette = widget_->palette();
    const QPalette base = QApplication::palette();
    auto resolve = [&](const TColor& color) {
        // Both colors resolve alike: DlgWindow takes the application's Window color and EntryField
        // its Base color, so a pen color of clEntryField gives text in the entry-field color.
        switch (color.kind) {
        case TColor::Kind::Rgb:
            return QColor(color.red, color.green, color.blue);
        case TColor::Kind::EntryField:
            return base.color(QPalette::Base);
        case TColor::Kind::DlgWindow:
            break;
        }
        return base.color(QPalette::Window);
    };
    const QColor background = resolve(color_);
    const QColor text = resolve(penColor_);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
    // Without a stored Font the widget keeps the font Qt gives it.
    if (hasFont_) widget_->setFont(MakeQFont(font_));
}

void TControl::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Left") {
        // Each edge calls SetBounds with the other three as stored, so the geometry is applied
        // after every single setting.
        SetBounds(PropAs<std::int32_t>(name, value), bottom_, width_, height_);
    } else if (name == "Bottom") {
        SetBounds(left_, PropAs<std::int32_t>(name, value), width_, height_);
    } else if (name == "Width") {
        SetBounds(left_, bottom_, PropAs<std::int32_t>(name, value), height_);
    } else if (name == "Height") {
        SetBounds(left_, bottom_, width_, PropAs<std::int32_t>(name, value));
    } else if (name == "Visible") {
        // visible_ is kept for ApplyStacking, which skips hidden controls.
        visible_ = PropAs<bool>(name, value);
        // A child of a window not yet shown only takes note; it appears with its window.
        widget_->setVisible(visible_);
    } else if (name == "Enabled") {
        widget_->setEnabled(PropAs<bool>(name, value));
    } else if (name == "TabOrder") {
        // The tab chain follows creation order; only tab stops take part.
        PropAs<std::int32_t>(name, value);
    } else if (name == "TabStop") {
        widget_->setFocusPolicy(PropAs<bool>(name, value) ? Qt::StrongFocus : Qt::NoFocus);
    } else if (name == "Color") {
        color_ = PropAs<TColor>(name, value);
        ApplyColors();
    } else if (name == "PenColor") {
        penColor_ = PropAs<TColor>(name, value);
        ApplyColors();
    } else if (name == "Font") {
        font_ = PropAs<TFont>(name, value);
        hasFont_ = true;
        ApplyFont();
    } else if (name == "ZOrder") {
        SetZOrder(PropAs<bool>(name, value) ? TZOrder::Front : TZOrder::Back);
    } else {
        TComponent::SetProperty(name, value);
    }
}

bool TControl::BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) {
    // A stored event of the wrong kind arrives with the needed pointer null and is not bound, so
    // false is returned.
    if (event == "OnSetupShow" && notify != nullptr) {
        OnSetupShow = *notify;
        return true;
    }
    if (event == "OnScan" && scan != nullptr) {
        OnScan = *scan;
        return true;
    }
    return false;
}

void TControl::SetupShow() {
    if (OnSetupShow) OnSetupShow(this);
}

void TControl::FireScan(std::int32_t& keyCode) {
    if (OnScan) OnScan(this, keyCode);
}

bool TControl::KeyDown(std::int32_t& keyCode) {
    FireScan(keyCode);
    // A handler consumes the key by setting it to 0; with no handler the code stays and the key
    // goes on.
    return keyCode == 0;
}

// ---- fonts ----------------------------------------------------------------------------------------------

QFont MakeQFont(const TFont& font) {
    // The face name carries the style as trailing words.
    std::istringstream words(font.faceName);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    bool bold = false, italic = false;
    // Example: "DejaVu Sans Bold Italic" gives family "DejaVu Sans", bold and italic; a "Bold"
    // before another word stays in the family.
    while (!parts.empty() && (parts.back() == "Bold" || parts.back() == "Italic")) {
        (parts.back() == "Bold" ? bold : italic) = true;
        parts.pop_back();
    }
    std::string family;
    for (const auto& part : parts) family += (family.empty() ? "" : " ") + part;
    QFont qfont(ToQt(family));
    if (font.pointSize > 0) qfont.setPointSize(font.pointSize);
    qfont.setBold(bold);
    qfont.setItalic(italic);
    return qfont;
}
