#pragma once
// The component model: objects, components with owners and names, controls over Qt widgets, forms built
// from a stored design, and the registry that creates components by class name.
#include "platform/classlib/errors.h"
#include "platform/classlib/strings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

class QFont;
class QString;
class TForm;

class TObject {
public:
    virtual ~TObject() = default;
};

// Event handlers: the sender first; key codes and close actions by reference.
using TNotifyEvent = std::function<void(TObject* sender)>;
using TScanEvent = std::function<void(TObject* sender, std::int32_t& keyCode)>;
using TCloseEvent = std::function<void(TObject* sender, std::int32_t& closeAction)>;

struct TColor {
    enum class Kind { Rgb, DlgWindow, EntryField };
    Kind kind = Kind::DlgWindow;
    std::uint8_t red = 0, green = 0, blue = 0;
    static constexpr TColor Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return TColor{Kind::Rgb, r, g, b};
    }
    bool operator==(const TColor&) const = default;
};
inline constexpr TColor clDlgWindow{TColor::Kind::DlgWindow};
inline constexpr TColor clEntryField{TColor::Kind::EntryField};

// A face name that may carry its style ("... Bold Italic"), and a size in points.
struct TFont {
    std::string faceName;
    int pointSize = 0;
    bool operator==(const TFont&) const = default;
};

enum class TZOrder { Front, Back };

// Raised by the form reader when the design and the classes do not agree.
class EReadError : public Exception {
    using Exception::Exception;
};

using TPropValue = std::variant<std::int32_t, bool, std::string, TColor, TFont, std::vector<std::string>>;
using TPropList = std::vector<std::pair<std::string, TPropValue>>;
using TEventList = std::vector<std::pair<std::string, std::string>>; // event name, published method name

// A stored setting as the type its property needs; another type is an error in the design.
template <class T> const T& PropAs(const std::string& name, const TPropValue& value) {
    if (const T* typed = std::get_if<T>(&value)) return *typed;
    throw EReadError("Wrong value type for property " + name);
}

struct TComponentDesign {
    std::string className;
    std::string name;
    TPropList properties;
    TEventList events;
};

struct TFormDesign {
    std::string className;
    std::string name;
    TPropList properties;
    TEventList events;
    std::vector<TComponentDesign> components; // in creation order
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

    // The form reader hands each stored setting here; an unknown name is an error in the design.
    virtual void SetProperty(const std::string& name, const TPropValue& value);
    // Binds a stored event to a handler; false when the component has no such event or the kinds differ.
    virtual bool BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan);

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

class TControl : public TComponent {
public:
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    // Place in the parent's client area, origin lower left, y upward.
    std::int32_t Left() const { return left_; }
    std::int32_t Bottom() const { return bottom_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    void SetBounds(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height);

    bool Visible() const { return visible_; }
    bool Enabled() const;
    TZOrder ZOrder() const { return zOrder_; }
    // Stored only until the window is first shown; from then on it restacks at once.
    void SetZOrder(TZOrder order);
    TColor Color() const { return color_; }
    TColor PenColor() const { return penColor_; }
    const TFont& Font() const { return font_; }

    TNotifyEvent OnSetupShow;
    TScanEvent OnScan;

    QWidget* Widget() const { return widget_; }
    TForm* ParentForm() const { return parentForm_; }

    void SetProperty(const std::string& name, const TPropValue& value) override;
    bool BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) override;

    // Called by the form when the windows are made: the control's own set-up, then its handler.
    virtual void SetupShow();
    void ApplyStacking();
    virtual void ApplyGeometry();

protected:
    virtual void ApplyColors();
    virtual void ApplyFont();
    // Returns true when the key is consumed and must go no further.
    virtual bool KeyDown(std::int32_t& keyCode);
    void FireScan(std::int32_t& keyCode);

private:
    friend class TControlKeyFilter;
    QPointer<QWidget> widget_;
    TForm* parentForm_;
    std::int32_t left_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool shown_ = false;
    TZOrder zOrder_ = TZOrder::Front;
    TColor color_ = clDlgWindow;
    TColor penColor_ = TColor::Rgb(0, 0, 0);
    TFont font_;
    bool hasFont_ = false;
    std::unique_ptr<QObject> keyFilter_;
};

// Published members of a form class: what the form reader may fill and bind by name.
using TNotifyMethod = void (TForm::*)(TObject*);
using TScanMethod = void (TForm::*)(TObject*, std::int32_t&);

struct TPublishedMethod {
    std::string name;
    std::variant<std::monostate, TNotifyMethod, TScanMethod> method;
};

struct TPublishedField {
    std::string name;
    std::function<bool(TForm&, TComponent*)> store; // false when the component's class does not fit
};

struct TClassInfo {
    std::string className;
    std::function<TComponent*(TComponent* owner)> create; // empty for form classes
    std::vector<TPublishedField> fields;
    std::vector<TPublishedMethod> methods;
};

// Registration by class name; a name registered already is kept as it is.
void RegisterClass(TClassInfo info);
const TClassInfo* FindClass(const std::string& className);

template <class Form, class Field, Field* Form::*member>
TPublishedField PublishField(const std::string& name) {
    return {name, [](TForm& form, TComponent* component) {
                auto* typed = dynamic_cast<Field*>(component);
                if (typed == nullptr) return false;
                static_cast<Form&>(form).*member = typed;
                return true;
            }};
}

template <class Form>
TPublishedMethod PublishMethod(const std::string& name, void (Form::*method)(TObject*)) {
    return {name, static_cast<TNotifyMethod>(method)};
}
template <class Form>
TPublishedMethod PublishMethod(const std::string& name, void (Form::*method)(TObject*, std::int32_t&)) {
    return {name, static_cast<TScanMethod>(method)};
}
// Published methods that no event can call; listed so that the class describes all it publishes.
inline TPublishedMethod PublishOther(const std::string& name) {
    return {name, std::monostate{}};
}

QFont MakeQFont(const TFont& font);

// Byte strings reach Qt as UTF-8; invalid bytes show as replacement characters.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
