/*
 * Keeps a copy of the segments, names and sample rate last given, and turns it into cell text,
 * alignment and font as a view asks for them. New content enters only through SetSegments, which
 * compares it with the copy and announces the difference to the views. An edited name goes the
 * other way: setData sends it out as a signal and leaves the copy alone, so the cell changes once
 * the new names come back through SetSegments.
 */
#include "app/SegmentListModel.h"

#include "edit/ScriptCut.h"
#include "wave/TimeText.h"

#include <QFont>

#include <algorithm>
#include <cstddef>

SegmentListModel::SegmentListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void SegmentListModel::SetSegments(const SegmentList &segments, const SegmentNames &names,
                                   std::int32_t sampleRate)
{
    SegmentNames fitted = FittedNames(names, segments.size());
    // Each time shown depends on the rate, which the row comparison below does not look at, so a
    // new rate resets everything. The shown rate starts at 0, so the first real table also comes
    // through here.
    if (sampleRate != shownSampleRate) {
        beginResetModel();
        shownSegments = segments;
        shownNames = std::move(fitted);
        shownSampleRate = sampleRate;
        endResetModel();
        return;
    }
    // Rows come and go at the end, the rest change in place: a reset would make the view and
    // its header start again from nothing, which takes long with thousands of rows.
    const std::size_t shownCount = shownSegments.size();
    // Both bounds are inclusive: going from 5 rows to 3 removes rows 3 to 4. The copy must shrink
    // between the begin and end calls, as views count the rows again afterwards.
    if (segments.size() < shownCount) {
        beginRemoveRows(QModelIndex(), static_cast<int>(segments.size()),
                        static_cast<int>(shownCount) - 1);
        shownSegments.resize(segments.size());
        shownNames.resize(segments.size());
        endRemoveRows();
    } else if (segments.size() > shownCount) {
        beginInsertRows(QModelIndex(), static_cast<int>(shownCount),
                        static_cast<int>(segments.size()) - 1);
        // The added rows get their final content at once, so the comparison below finds no
        // difference in them.
        shownSegments.insert(shownSegments.end(),
                             segments.begin() + static_cast<std::ptrdiff_t>(shownCount),
                             segments.end());
        shownNames.insert(shownNames.end(),
                          fitted.begin() + static_cast<std::ptrdiff_t>(shownCount), fitted.end());
        endInsertRows();
    }
    // Indexes the old and new tables by the same row, which holds only now that both have the same
    // length.
    const auto differs = [&](std::size_t row) {
        return segments[row].start != shownSegments[row].start ||
               segments[row].end != shownSegments[row].end || fitted[row] != shownNames[row];
    };
    std::size_t first = 0;
    while (first < segments.size() && !differs(first))
        ++first;
    if (first == segments.size())
        return;
    // Row first is known to differ, so this search ends there at the latest. One span is
    // announced: if rows 2 and 5 changed, rows 2 to 5 are repainted.
    std::size_t last = segments.size() - 1;
    while (last > first && !differs(last))
        --last;
    // Stored before the signal, because views read the new values back through data.
    shownSegments = segments;
    shownNames = std::move(fitted);
    emit dataChanged(index(static_cast<int>(first), 0),
                     index(static_cast<int>(last), ColumnCount - 1));
}

int SegmentListModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(shownSegments.size());
}

int SegmentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SegmentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const Segment &segment = shownSegments[row];
    if (role == Qt::TextAlignmentRole && index.column() != NameColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // An earlier take of a script's unit is struck out: the last take is the one kept.
    if (role == Qt::FontRole) {
        if (!shownNames[row].starts_with(RetakeNamePrefix))
            return {};
        QFont font;
        font.setStrikeOut(true);
        return font;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case NumberColumn:
        // Counts from 0 and pads to two digits: row 7 gives "07", row 123 gives "123".
        return QStringLiteral("%1").arg(index.row(), 2, 10, QLatin1Char('0'));
    case StartColumn:
        return QString::fromStdString(ClockText(segment.start, shownSampleRate));
    case EndColumn:
        return QString::fromStdString(ClockText(segment.end, shownSampleRate));
    case DurationColumn:
        // Widened first, so that the subtraction is done in 64 bits.
        return QString::fromStdString(
            ClockText(std::int64_t{segment.end} - segment.start, shownSampleRate));
    case NameColumn:
        return QString::fromStdString(shownNames[row]);
    default:
        return {};
    }
}

QVariant SegmentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case NumberColumn:
        return tr("No.");
    case StartColumn:
        return tr("Start");
    case EndColumn:
        return tr("End");
    case DurationColumn:
        return tr("Duration");
    case NameColumn:
        return tr("Name");
    default:
        return {};
    }
}

Qt::ItemFlags SegmentListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags itemFlags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NameColumn)
        itemFlags |= Qt::ItemIsEditable;
    return itemFlags;
}

bool SegmentListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != NameColumn || role != Qt::EditRole ||
        index.row() >= rowCount())
        return false;
    const QString name = value.toString();
    // An unchanged name asks for no rename.
    if (name.toStdString() == shownNames[static_cast<std::size_t>(index.row())])
        return false;
    emit renameRequested(index.row(), name);
    return true;
}
