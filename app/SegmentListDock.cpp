// The segment list dock beside the client area, and the playback commands that go with a list
// of segments: loop the selection, play the next or previous segment, check a cut.
#include "app/HandlerGuard.h"
#include "app/SegmentListModel.h"
#include "app/SegmentPlayer.h"
#include "app/UnitMain.h"
#include "app/ViewNavigator.h"

#include "wave/read/WaveFile.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cstddef>

namespace {

// The dock's width when the window opens: the number, three times and a short name, in a
// window that still fits a screen 1280 pixels wide.
constexpr int DockWidthPixels = 320;

// How long the status bar says why nothing plays.
constexpr int PlayMessageMilliseconds = 5000;

// The menu of the menu bar that holds action, or nullptr.
QMenu *MenuHolding(QMenuBar *bar, const QAction *action)
{
    for (QAction *entry : bar->actions()) {
        if (QMenu *menu = entry->menu(); menu != nullptr && menu->actions().contains(action))
            return menu;
    }
    return nullptr;
}

} // namespace

void TFormMain::CreateSegmentListDock()
{
    segmentListModel = new SegmentListModel(this);
    segmentListDock = new QDockWidget(tr("Segments"), this);
    // Named, so that the window's saved layout finds it again.
    segmentListDock->setObjectName(QStringLiteral("SegmentListDock"));
    segmentListDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    segmentListView = new QTableView(segmentListDock);
    segmentListView->setObjectName(QStringLiteral("SegmentListView"));
    segmentListView->setModel(segmentListModel);
    segmentListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    segmentListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // F2 edits the name (below, whichever cell is current); a double click plays, so it does
    // not edit.
    segmentListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *renameAction = new QAction(tr("Rename segment"), segmentListView);
    renameAction->setShortcut(QKeySequence(Qt::Key_F2));
    renameAction->setShortcutContext(Qt::WidgetShortcut);
    segmentListView->addAction(renameAction);
    connect(renameAction, &QAction::triggered, this, [this] {
        const int row = segmentListView->currentIndex().row();
        if (row >= 0)
            segmentListView->edit(segmentListModel->index(row, SegmentListModel::NameColumn));
    });
    segmentListView->setTabKeyNavigation(false);
    // Taken by a click, as the view is: Tab keeps its round of the sliders, and in the list it
    // plays the next segment.
    segmentListView->setFocusPolicy(Qt::ClickFocus);
    segmentListView->verticalHeader()->hide();
    // Rows of one height: the view then never measures the rows of a long list.
    segmentListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    segmentListView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *header = segmentListView->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int clockWidth = fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000")) + 12;
    header->resizeSection(SegmentListModel::NumberColumn,
                          fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    for (const int column : {SegmentListModel::StartColumn, SegmentListModel::EndColumn,
                             SegmentListModel::DurationColumn})
        header->resizeSection(column, clockWidth);
    segmentListDock->setWidget(segmentListView);
    addDockWidget(Qt::RightDockWidgetArea, segmentListDock);

    // The client area keeps its size: the window grows by the dock, and shrinks by it when the
    // dock is closed.
    const int separatorPixels = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent);
    resize(ClientWidthPixels + DockWidthPixels + separatorPixels, height());
    resizeDocks({segmentListDock}, {DockWidthPixels}, Qt::Horizontal);

    actionShowSegmentList = segmentListDock->toggleViewAction();
    actionShowSegmentList->setText(tr("&Segment list"));
    // At the end of the View menu that the zoom commands opened.
    QMenu *playMenu = MenuHolding(menuBar(), actionPlayStop);
    QMenu *viewMenu = MenuHolding(menuBar(), navigator->actionZoomToFit);
    if (viewMenu == nullptr) {
        viewMenu = new QMenu(tr("&View"), this);
        menuBar()->insertMenu(playMenu != nullptr ? playMenu->menuAction() : nullptr, viewMenu);
    }
    viewMenu->addSeparator();
    viewMenu->addAction(actionShowSegmentList);
    connect(actionShowSegmentList, &QAction::triggered, this, [this, separatorPixels](bool shown) {
        if (segmentListDock->isFloating())
            return;
        const int dockPixels = segmentListDock->width() + separatorPixels;
        resize(width() + (shown ? dockPixels : -dockPixels), height());
    });

    const auto makePlayAction = [this, playMenu](const QString &text,
                                                 const QList<QKeySequence> &keys) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        if (playMenu != nullptr)
            playMenu->addAction(action);
        else
            addAction(action);
        return action;
    };
    actionLoopSelection =
        makePlayAction(tr("&Loop selection"), {QKeySequence(Qt::SHIFT | Qt::Key_Space)});
    actionPlayNext = makePlayAction(tr("&Next segment"), {QKeySequence(Qt::Key_Tab)});
    // Shift+Tab comes as Backtab on most keyboards.
    actionPlayPrevious =
        makePlayAction(tr("P&revious segment"), {QKeySequence(Qt::SHIFT | Qt::Key_Tab),
                                                 QKeySequence(Qt::SHIFT | Qt::Key_Backtab)});
    // Tab and Shift+Tab step through the segments where the segments are: in the view and the
    // list. Elsewhere they keep moving the focus through the sliders.
    for (QAction *action : {actionPlayNext, actionPlayPrevious}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ImageSampleView->addAction(action);
        segmentListView->addAction(action);
    }
    actionCheckCut = makePlayAction(tr("&Check cut"), {QKeySequence(Qt::CTRL | Qt::Key_Space)});

    connect(actionLoopSelection, &QAction::triggered, this,
            Guarded([this] { LoopSelectionClick(); }));
    connect(actionPlayNext, &QAction::triggered, this, Guarded([this] { PlayNeighbourClick(1); }));
    connect(actionPlayPrevious, &QAction::triggered, this,
            Guarded([this] { PlayNeighbourClick(-1); }));
    connect(actionCheckCut, &QAction::triggered, this, Guarded([this] { CheckCutClick(); }));

    // The list's selection is the window's: a row chosen there selects the segment in the view.
    connect(segmentListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (syncingListSelection || !current.isValid())
                    return;
                Guarded([this, row = current.row()] { SelectSegment(row, true); })();
            });
    // Enter on a row, or a double click: plays it.
    connect(segmentListView, &QAbstractItemView::activated, this, [this](const QModelIndex &row) {
        Guarded([this, index = row.row()] { PlaySegmentAt(index); })();
    });
    connect(segmentListModel, &SegmentListModel::renameRequested, this,
            [this](int row, const QString &name) {
                Guarded([this, row, name] { RenameSegmentExecute(row, name); })();
            });
}

void TFormMain::RefreshSegmentList()
{
    if (segmentListModel == nullptr)
        return;
    // The list's own selection signals, also those that the new rows set off, select nothing
    // again: the window's selection is put into the list below.
    syncingListSelection = true;
    segmentListModel->SetSegments(session.Segments(), session.Names(),
                                  session.File().GetSampleRate());
    QItemSelectionModel *selection = segmentListView->selectionModel();
    if (selectedSegment >= 0 && selectedSegment < segmentListModel->rowCount()) {
        const QModelIndex row = segmentListModel->index(selectedSegment, 0);
        if (selection->currentIndex().row() != selectedSegment)
            selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        // The current cell stays where a click put it (the name, say, for F2).
        if (!selection->isRowSelected(selectedSegment))
            selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        segmentListView->scrollTo(row);
    } else if (selection->hasSelection() || selection->currentIndex().isValid()) {
        selection->clear();
    }
    syncingListSelection = false;
}

void TFormMain::PlaySegmentAt(int index)
{
    if (!IsSegment(index))
        return;
    SelectSegment(index, true);
    const Segment &segment = session.Segments()[static_cast<std::size_t>(index)];
    const PlayResult result = player->Play(session.File(), segment.start, segment.end);
    if (!result.started)
        statusBar()->showMessage(result.message, PlayMessageMilliseconds);
}

void TFormMain::LoopSelectionClick()
{
    if (player->IsPlaying() && player->IsLooping()) {
        player->Stop();
        return;
    }
    if (!IsSegment(selectedSegment)) {
        statusBar()->showMessage(tr("Select a segment to loop"), PlayMessageMilliseconds);
        return;
    }
    const Segment &segment = session.Segments()[static_cast<std::size_t>(selectedSegment)];
    const PlayResult result =
        player->Play(session.File(), segment.start, segment.end, PlayMode::Loop);
    if (!result.started)
        statusBar()->showMessage(result.message, PlayMessageMilliseconds);
}

void TFormMain::PlayNeighbourClick(int direction)
{
    if (SegmentCount() == 0)
        return;
    SelectNeighbour(direction);
    PlaySegmentAt(selectedSegment);
}

void TFormMain::CheckCutClick()
{
    if (!IsSegment(selectedSegment)) {
        statusBar()->showMessage(tr("Select a segment to check its cut"), PlayMessageMilliseconds);
        return;
    }
    const Segment &segment = session.Segments()[static_cast<std::size_t>(selectedSegment)];
    const WaveFile &file = session.File();
    const FrameRange range = CutCheckRange(segment.start, segment.end, file.GetSampleRate());
    const PlayResult result = player->Play(file, range.startFrame, range.endFrame);
    if (!result.started)
        statusBar()->showMessage(result.message, PlayMessageMilliseconds);
}
