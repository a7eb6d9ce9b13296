#include "platform/classlib/forms.h"

#include "platform/classlib/application.h"
#include "platform/classlib/x11frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QWidget>

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm* form) : QWidget(nullptr, Qt::Window), form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        bool accept = true;
        form_->CloseRequested(accept);
        if (accept) {
            event->accept();
        } else {
            event->ignore();
        }
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        form_->Moved();
    }

private:
    TForm* form_;
};

namespace {

// Long enough for a busy window manager, short enough that a silent one does not hold up the start.
constexpr std::chrono::milliseconds kFrameAnswerWait{1000};

bool AskWindowManager(QWidget* window, TFrameExtents& extents) {
    // Other platforms (offscreen among them) have no manager to ask: the design's frame stands.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    return QueryX11FrameExtents(window, extents, kFrameAnswerWait);
}

} // namespace

std::function<bool(QWidget*, TFrameExtents&)> TForm::frameExtentsProvider = AskWindowManager;

TForm::TForm(TComponent* owner) : TControl(owner, new TFormWidget(this)) {
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    // A click on the window's own background gives it the keyboard focus.
    Widget()->setFocusPolicy(Qt::ClickFocus);
    Widget()->setAttribute(Qt::WA_QuitOnClose, true);
}

TForm::~TForm() = default;

std::int32_t TForm::Width() const {
    const_cast<TForm*>(this)->EnsureFrameKnown();
    return clientWidth_ + frame_.left + frame_.right;
}

std::int32_t TForm::Height() const {
    const_cast<TForm*>(this)->EnsureFrameKnown();
    return clientHeight_ + frame_.top + frame_.bottom;
}

void TForm::EnsureFrameKnown() {
    if (frameAsked_) return;
    frameAsked_ = true;
    TFrameExtents real;
    if (frameExtentsProvider && frameExtentsProvider(Widget(), real)) {
        frame_ = real;
        frameReal_ = true;
    }
}

std::int32_t TForm::Left() const {
    if (!Up()) return left_;
    return OuterTopLeft().x();
}

std::int32_t TForm::Bottom() const {
    if (!Up()) return bottom_;
    return static_cast<std::int32_t>(std::int64_t{ScreenHeight()} -
                                     (std::int64_t{OuterTopLeft().y()} + Height()));
}

void TForm::SetLeft(std::int32_t left) {
    left_ = left;
    if (placed_) Place();
}

void TForm::SetBottom(std::int32_t bottom) {
    bottom_ = bottom;
    if (placed_) Place();
}

bool TForm::Up() const {
    return placed_ && Widget()->isVisible();
}

QPoint TForm::OuterTopLeft() const {
    const QRect outer = Widget()->frameGeometry();
    const QRect inner = Widget()->geometry();
    // Once the window manager has framed the window Qt knows where the frame stands. Before that, and where
    // no manager told us its frame (the offscreen platform draws a frame of its own that no one sees), the
    // frame is the one the window was placed with.
    if (frameReal_ && outer != inner) return outer.topLeft();
    return {inner.x() - frame_.left, inner.y() - frame_.top};
}

void TForm::Place() {
    // Qt and the window manager (static gravity) put the client area exactly where it is asked to stand, so
    // the frame's outer edges land at Left and Bottom as long as the frame is the one EnsureFrameKnown
    // learnt.
    const std::int64_t top = std::int64_t{ScreenHeight()} - (std::int64_t{bottom_} + Height());
    Widget()->setGeometry(static_cast<int>(std::int64_t{left_} + frame_.left),
                          static_cast<int>(top + frame_.top), clientWidth_, clientHeight_);
}

void TForm::Moved() {
    if (!Up()) return;
    const QRect outer = Widget()->frameGeometry();
    const QRect inner = Widget()->geometry();
    // The manager may change its frame while the window is up (another theme, say).
    if (frameReal_ && outer != inner) {
        frame_ = {inner.left() - outer.left(), outer.right() - inner.right(), inner.top() - outer.top(),
                  outer.bottom() - inner.bottom()};
    }
    // Kept for reading after the window has been hidden.
    left_ = Left();
    bottom_ = Bottom();
}

std::int32_t TForm::ScreenWidth() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 0 : screen->virtualSize().width();
}

std::int32_t TForm::ScreenHeight() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 0 : screen->virtualSize().height();
}

void TForm::ApplyGeometry() {}

void TForm::SetProperty(const std::string& name, const TPropValue& value) {
    if (name == "Caption") {
        caption_ = PropAs<std::string>(name, value);
        Widget()->setWindowTitle(ToQt(caption_));
    } else if (name == "ClientWidth" || name == "ClientHeight") {
        (name == "ClientWidth" ? clientWidth_ : clientHeight_) = PropAs<std::int32_t>(name, value);
        Widget()->setFixedSize(clientWidth_, clientHeight_);
        for (TComponent* component : Components()) {
            if (auto* control = dynamic_cast<TControl*>(component)) control->ApplyGeometry();
        }
    } else if (name == "Width") {
        // The client area is kept as the design gives it; the outer size tells the frame the design assumed.
        const int total = PropAs<std::int32_t>(name, value) - clientWidth_;
        frame_.left = total / 2;
        frame_.right = total - frame_.left;
    } else if (name == "Height") {
        const int total = PropAs<std::int32_t>(name, value) - clientHeight_;
        frame_.bottom = total / 8;
        frame_.top = total - frame_.bottom;
    } else if (name == "Left") {
        left_ = PropAs<std::int32_t>(name, value);
    } else if (name == "Bottom") {
        bottom_ = PropAs<std::int32_t>(name, value);
    } else if (name == "BorderStyle") {
        // 3, a dialog border: the size is fixed, which setFixedSize already makes so.
        PropAs<std::int32_t>(name, value);
    } else if (name == "BorderIcons") {
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        for (const auto& icon : PropAs<std::vector<std::string>>(name, value)) {
            if (icon == "biSystemMenu") flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (icon == "biMinimize") flags |= Qt::WindowMinimizeButtonHint;
            if (icon == "biMaximize") flags |= Qt::WindowMaximizeButtonHint;
        }
        Widget()->setWindowFlags(flags);
    } else {
        TControl::SetProperty(name, value);
    }
}

bool TForm::BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) {
    if (event == "OnCreate" && notify != nullptr) {
        OnCreate = *notify;
        return true;
    }
    if (event == "OnClose" && scan != nullptr) {
        OnClose = *scan;
        return true;
    }
    return TControl::BindEvent(event, notify, scan);
}

void TForm::ReadDesign(const TFormDesign& design, const TClassInfo& formClass) {
    Name = design.name;
    auto bind = [&](TComponent* component, const TEventList& events) {
        for (const auto& [event, methodName] : events) {
            auto method = std::find_if(formClass.methods.begin(), formClass.methods.end(),
                                       [&](const TPublishedMethod& m) { return m.name == methodName; });
            if (method == formClass.methods.end()) throw EReadError("Unknown method " + methodName);
            bool bound = false;
            if (const auto* notify = std::get_if<TNotifyMethod>(&method->method)) {
                TNotifyMethod m = *notify;
                TNotifyEvent handler = [this, m](TObject* sender) { (this->*m)(sender); };
                bound = component->BindEvent(event, &handler, nullptr);
            } else if (const auto* scan = std::get_if<TScanMethod>(&method->method)) {
                TScanMethod m = *scan;
                TScanEvent handler = [this, m](TObject* sender, std::int32_t& code) {
                    (this->*m)(sender, code);
                };
                bound = component->BindEvent(event, nullptr, &handler);
            }
            if (!bound)
                throw EReadError("Cannot bind " + event + " of " + component->Name + " to " + methodName);
        }
    };
    for (const auto& [name, value] : design.properties) SetProperty(name, value);
    for (const TComponentDesign& part : design.components) {
        const TClassInfo* info = FindClass(part.className);
        if (info == nullptr || !info->create) throw EReadError("Class not found " + part.className);
        TComponent* component = info->create(this);
        component->Name = part.name;
        for (const auto& [name, value] : part.properties) component->SetProperty(name, value);
        auto field = std::find_if(formClass.fields.begin(), formClass.fields.end(),
                                  [&](const TPublishedField& f) { return f.name == part.name; });
        if (field != formClass.fields.end() && !field->store(*this, component)) {
            throw EReadError("Field " + part.name + " does not fit " + part.className);
        }
        bind(component, part.events);
    }
    bind(this, design.events);
    if (OnCreate) OnCreate(this);
}

void TForm::MakeWindows() {
    for (TComponent* component : Components()) {
        if (auto* control = dynamic_cast<TControl*>(component)) control->SetupShow();
    }
    SetupShow();
}

void TForm::Show() {
    EnsureFrameKnown();
    for (TComponent* component : Components()) {
        auto* control = dynamic_cast<TControl*>(component);
        if (control != nullptr && control->Visible()) control->ApplyStacking();
    }
    Place();
    placed_ = true;
    Widget()->show();
}

void TForm::Close() {
    Widget()->close();
}

void TForm::CloseRequested(bool& accept) {
    std::int32_t action = 2;
    const bool ran = TApplication::Guard([&] {
        if (OnClose) OnClose(this, action);
    });
    accept = ran && action != 0;
}

bool TForm::KeyDown(std::int32_t& keyCode) {
    // The window's own keys: only while none of its controls holds the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus != Widget()) return false;
    return TControl::KeyDown(keyCode);
}
