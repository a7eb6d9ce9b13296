#pragma once
// The moment a window's first frame is done, as the whole-process benchmarks see it: the first paint
// event of the window or any of its children starts the frame, and a zero timer fires once the repaint
// that began with it (all widgets, then the flush) has returned to the event loop. The program then prints
// "painted NS" (NS: CLOCK_MONOTONIC in nanoseconds, comparable with the parent's clock) and ends at once,
// so no tear-down counts against anyone.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <unistd.h>

class FirstPaintReporter : public QObject {
public:
    explicit FirstPaintReporter(QWidget* window) : window_(window) {}

    static void Watch(QWidget* window) {
        QCoreApplication::instance()->installEventFilter(new FirstPaintReporter(window));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || seen_ || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->window() != window_) return false;
        seen_ = true;
        QTimer::singleShot(0, [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            char line[64];
            const int length = std::snprintf(line, sizeof line, "painted %lld\n",
                                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            (void)!write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
            _exit(0);
        });
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};
