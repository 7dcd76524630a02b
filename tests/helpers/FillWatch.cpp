#include "FillWatch.h"

#include "ui/UIThumnailView.h"

#include <QTest>
#include <QTimer>

FillWatch::FillWatch(UIThumnailView *view)
    : view(view)
{
    connect(view, &UIThumnailView::progressEnd, this, [this] { ++ends; }, Qt::DirectConnection);
}

void FillWatch::restart()
{
    ends = 0;
}

bool FillWatch::wait(int milliseconds)
{
    if (!QTest::qWaitFor([this] { return ends > 0; }, milliseconds))
        return false;
    // Reports were posted to the view before the end was reported; an event posted to the view
    // now arrives after all of them.
    bool delivered = false;
    QMetaObject::invokeMethod(view, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return delivered && !batchPending(); }, milliseconds);
}

bool FillWatch::batchPending() const
{
    // The tiles that arrived together wait for one timer of the view's own.
    const QList<QTimer *> timers = view->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QTimer *timer : timers)
        if (timer->isActive())
            return true;
    return false;
}
