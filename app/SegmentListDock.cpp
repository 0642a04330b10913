#include "app/SegmentListDock.h"

#include "app/SegmentListModel.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

SegmentListDock::SegmentListDock(QWidget *parent)
    : QDockWidget(tr("Segments"), parent)
    , model(new SegmentListModel(this))
    , view(new QTableView(this))
{
    // Named, so that the window's saved layout finds it again.
    setObjectName(QStringLiteral("SegmentListDock"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    view->setObjectName(QStringLiteral("SegmentListView"));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // F2 edits the name (below, whichever cell is current); a double click plays, so it does
    // not edit.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *renameAction = new QAction(tr("Rename segment"), view);
    renameAction->setShortcut(QKeySequence(Qt::Key_F2));
    renameAction->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(renameAction);
    connect(renameAction, &QAction::triggered, this, [this] {
        const int row = view->currentIndex().row();
        if (row >= 0)
            view->edit(model->index(row, SegmentListModel::NameColumn));
    });
    view->setTabKeyNavigation(false);
    // Taken by a click, as the view is: Tab keeps its round of the sliders, and in the list it
    // plays the next segment.
    view->setFocusPolicy(Qt::ClickFocus);
    view->verticalHeader()->hide();
    // Rows of one height: the view then never measures the rows of a long list.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int clockWidth = fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000")) + 12;
    header->resizeSection(SegmentListModel::NumberColumn,
                          fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    for (const int column : {SegmentListModel::StartColumn, SegmentListModel::EndColumn,
                             SegmentListModel::DurationColumn})
        header->resizeSection(column, clockWidth);
    setWidget(view);

    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!showing && current.isValid())
                    emit rowChosen(current.row());
            });
    connect(view, &QAbstractItemView::activated, this,
            [this](const QModelIndex &row) { emit rowActivated(row.row()); });
    connect(model, &SegmentListModel::renameRequested, this, &SegmentListDock::renameRequested);
}

void SegmentListDock::ShowTable(const SegmentList &segments, const SegmentNames &names,
                                std::int32_t sampleRate, int selected)
{
    // The list's own selection signals, also those that the new rows set off, choose nothing
    // again: the selection given is put into the list below.
    showing = true;
    model->SetSegments(segments, names, sampleRate);
    QItemSelectionModel *selection = view->selectionModel();
    if (selected >= 0 && selected < model->rowCount()) {
        const QModelIndex row = model->index(selected, 0);
        if (selection->currentIndex().row() != selected)
            selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        // The current cell stays where a click put it (the name, say, for F2).
        if (!selection->isRowSelected(selected))
            selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(row);
    } else if (selection->hasSelection() || selection->currentIndex().isValid()) {
        selection->clear();
    }
    showing = false;
}
