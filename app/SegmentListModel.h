#pragma once

// The segment list's model: the window's table of segments with their names, one row each.

#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>

// Rows are segments in table order; columns are the number (as in the pieces' names: 00, 01...),
// start, end, duration (times as ClockText of wave/TimeText.h writes them) and name. Only the
// name is editable, and an edit does not change the model: it asks for the rename through
// renameRequested, and the window's undo step shows the result through SetSegments, so that the
// table stays the one place the names live.
class SegmentListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        NumberColumn,
        StartColumn,
        EndColumn,
        DurationColumn,
        NameColumn,
        ColumnCount,
    };

    explicit SegmentListModel(QObject *parent = nullptr);

    // Shows segments with names (fitted to the segments) at sampleRate. Rows are added or
    // removed at the end, and of the rest only those that differ are announced as changed (a
    // pass that moves a few edges repaints those); a new sample rate resets the model.
    void SetSegments(const SegmentList &segments, const SegmentNames &names,
                     std::int32_t sampleRate);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A new name for a row: emits renameRequested and returns true when it differs from the
    // name shown; the model itself stays as it is.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void renameRequested(int row, const QString &name);

private:
    SegmentList shownSegments;
    SegmentNames shownNames;
    std::int32_t shownSampleRate = 0;
};
