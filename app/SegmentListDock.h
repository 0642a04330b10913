#pragma once

#include "detect/SegmentTable.h"
#include "edit/SegmentNames.h"

#include <QDockWidget>

#include <cstdint>

class QTableView;
class SegmentListModel;

// The dock beside the client area: a table of the segments (number, start, end, duration, name)
// that shows the table it is given with the selected row. A row chosen there, a row played
// (Enter, a double click) and a name typed (F2) are said through its signals; the list changes
// nothing itself.
class SegmentListDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit SegmentListDock(QWidget *parent = nullptr);

    // Shows segments with names at sampleRate, and selected (-1: none) as the selected row.
    void ShowTable(const SegmentList &segments, const SegmentNames &names, std::int32_t sampleRate,
                   int selected);

    // The list itself, where the window's keys for segments (Tab, Shift+Tab) are added.
    QTableView *View() const { return view; }

signals:
    // The user made row the current one.
    void rowChosen(int row);
    // Enter on a row, or a double click.
    void rowActivated(int row);
    // A name typed for row.
    void renameRequested(int row, const QString &name);

private:
    SegmentListModel *model;
    QTableView *view;
    // Set while ShowTable puts the selection into the list, so that the list's own selection
    // signal does not choose the row again.
    bool showing = false;
};
