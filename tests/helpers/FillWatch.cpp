#include "FillWatch.h"

#include "ui/UIThumnailView.h"

#include <QTest>
#include <QTimer>
#include <algorithm>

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
    return QTest::qWaitFor([&] { return delivered && viewSettled(); }, milliseconds);
}

bool FillWatch::batchPending() const
{
    // A view without the timer reads as pending: a renamed timer fails the test, not passes it.
    const auto *timer = view->findChild<QTimer *>(QStringLiteral("tileBatchTimer"), Qt::FindDirectChildrenOnly);
    return !timer || timer->isActive();
}

bool FillWatch::viewSettled() const
{
    const QList<QTimer *> timers = view->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    return std::none_of(timers.begin(), timers.end(), [](const QTimer *timer) { return timer->isActive(); });
}
