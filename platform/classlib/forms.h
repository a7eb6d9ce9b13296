#pragma once
// TForm: a top-level window whose components come from a stored design. Its place is given in screen
// coordinates of the outer frame with the origin at the lower left of the screen.
#include "platform/classlib/classes.h"

#include <functional>

#include <QPoint>

class TFormWidget;

// Sizes of the window manager's frame around the client area.
struct TFrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    std::int32_t ClientWidth() const { return clientWidth_; }
    std::int32_t ClientHeight() const { return clientHeight_; }
    // Outer size: the client area plus the frame.
    std::int32_t Width() const;
    std::int32_t Height() const;
    // Outer frame's edges; after the window is up they follow the user's moves.
    std::int32_t Left() const;
    std::int32_t Bottom() const;
    void SetLeft(std::int32_t left);
    void SetBottom(std::int32_t bottom);
    const std::string& Caption() const { return caption_; }

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    QWidget* ClientWidget() const { return Widget(); }

    void SetProperty(const std::string& name, const TPropValue& value) override;
    bool BindEvent(const std::string& event, const TNotifyEvent* notify, const TScanEvent* scan) override;

    // Applies the stored design: creates the components by class name, stores them in the published fields,
    // binds the events to the published methods, then fires OnCreate.
    void ReadDesign(const TFormDesign& design, const TClassInfo& formClass);
    // Makes the windows: the controls' set-up events in creation order, then the form's, then stacking.
    void MakeWindows();
    // Places the window at Left/Bottom and shows it.
    void Show();
    // Asks the window to close, as the system menu does.
    void Close();

    // Screen size of the whole desktop, asked afresh each time.
    static std::int32_t ScreenWidth();
    static std::int32_t ScreenHeight();

    // How the real frame is learnt before the first show; false keeps the design's frame. The default asks
    // the X11 window manager when the application runs on xcb and answers false on every other platform.
    static std::function<bool(QWidget*, TFrameExtents&)> frameExtentsProvider;

    void ApplyGeometry() override;

protected:
    bool KeyDown(std::int32_t& keyCode) override;

private:
    friend class TFormWidget;
    void CloseRequested(bool& accept);
    void Moved();
    void Place();
    void EnsureFrameKnown();
    // Shown at its place: from then on Left and Bottom are read from the window itself.
    bool Up() const;
    QPoint OuterTopLeft() const;

    std::int32_t clientWidth_ = 0, clientHeight_ = 0;
    TFrameExtents frame_{};
    bool frameAsked_ = false;
    bool frameReal_ = false; // the window manager's frame, not the design's
    std::int32_t left_ = 0, bottom_ = 0;
    std::string caption_;
    bool placed_ = false;
};

// TScreen of the class library: the desktop's size.
struct TScreen {
    static std::int32_t Width() { return TForm::ScreenWidth(); }
    static std::int32_t Height() { return TForm::ScreenHeight(); }
};
