#pragma once

#include <QObject>
#include <atomic>

class UIThumnailView;

// Tells when the thumbnail view's current fill is over, from the events themselves: the
// worker reported that the folder scan has ended and nothing is left to make (progressEnd),
// every report it sent before that has reached the GUI thread, and no timer of the view's own
// is pending (the last batch of tiles placed, and the tiles near the view brought up to date).
//     FillWatch watch(view);
//     watch.restart();
//     showFolder(folder);   // or a click on an archive's tile
//     QVERIFY(watch.wait(60000));
// The fill before must be over (waited for) or be replaced by this one, so that its report is
// not taken for this one's.
class FillWatch : public QObject
{
    Q_OBJECT
public:
    explicit FillWatch(UIThumnailView *view);

    // Call just before starting a fill: only a report made after it counts.
    void restart();
    bool wait(int milliseconds);
    // Tiles that arrived wait to be placed together.
    bool batchPending() const;

private:
    // Tiles placed, and what placing them set off (which tiles keep their thumbnails) done.
    bool viewSettled() const;

    UIThumnailView *view;
    // Counted on the worker thread, while it holds its queue's lock.
    std::atomic<int> ends{0};
};
