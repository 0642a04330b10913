// Edit > Check for ACX…: every segment of the table shown measured as tondrel-cli check --acx
// measures a file (RMS, sample peak, true peak, noise floor, rate and length) and judged against
// the audiobook platform's limits, before anything is saved. The measure runs on a thread of its
// own behind a modal progress dialog whose Cancel shows nothing; the report is a table, one row
// a segment, with what keeps each one from passing.
#include "app/BesideWindow.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaitCursor.h"

#include "edit/DeliveryCheck.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The report: one row a segment, the levels in dB with one decimal and the verdict.
void ShowDeliveryReport(QWidget *parent, const SegmentList &segments,
                        const std::vector<DeliveryReading> &readings, std::int32_t sampleRate)
{
    // The dialog lives on the stack and is the parent of its widgets, so they are all destroyed
    // with it when the function returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("deliveryReport"));
    dialog.setWindowTitle(TFormMain::tr("ACX check"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *summary = new QLabel(&dialog);
    summary->setObjectName(QStringLiteral("deliverySummary"));
    layout->addWidget(summary);
    // The 8 columns must agree with the header labels below and with the cells built for each row;
    // a new column means changing all three.
    auto *table = new QTableWidget(static_cast<int>(readings.size()), 8, &dialog);
    table->setObjectName(QStringLiteral("deliveryTable"));
    table->setHorizontalHeaderLabels({TFormMain::tr("Segment"), TFormMain::tr("Start"),
                                      TFormMain::tr("Length"), TFormMain::tr("RMS dB"),
                                      TFormMain::tr("Peak dB"), TFormMain::tr("True peak dB"),
                                      TFormMain::tr("Floor dB"), TFormMain::tr("Verdict")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    int passing = 0;
    for (std::size_t row = 0; row < readings.size(); ++row) {
        const DeliveryReading &reading = readings[row];
        const DeliveryMeasure &measure = reading.measure;
        const std::vector<std::string> failures = AcxFailures(measure);
        // An error from the measuring comes first, then any failures, joined with "; ": two
        // failures A and B read "A; B". "passes" is set only when there are neither, so the loop
        // below then adds nothing to it.
        QString verdict;
        if (!reading.error.empty())
            verdict = QString::fromStdString(reading.error);
        else if (failures.empty())
            verdict = TFormMain::tr("passes");
        for (const std::string &failure : failures)
            verdict += (verdict.isEmpty() ? QString() : QStringLiteral("; ")) +
                       QString::fromStdString(failure);
        if (reading.error.empty() && failures.empty())
            ++passing;
        // The row indexes both lists, so readings must hold one entry per segment in the table's
        // order.
        const Segment &segment = segments[row];
        // Rows are numbered from 0. A segment from frame 44100 to 88200 at 44,100 Hz is shown with
        // a length of one second.
        const QStringList cells{
            QString::number(row),
            QString::fromStdString(ClockText(segment.start, sampleRate)),
            QString::fromStdString(ClockText(segment.end - segment.start, sampleRate)),
            QString::fromStdString(DecibelText(measure.rmsDb)),
            QString::fromStdString(DecibelText(measure.peakDb)),
            QString::fromStdString(DecibelText(measure.truePeakDb)),
            QString::fromStdString(DecibelText(measure.floorDb)),
            verdict};
        // The table takes ownership of each item handed to setItem.
        for (int column = 0; column < static_cast<int>(cells.size()); ++column)
            table->setItem(static_cast<int>(row), column, new QTableWidgetItem(cells[column]));
    }
    table->resizeColumnsToContents();
    // Set only now, as the passing count is known after the loop. The limits here are plain text:
    // changing those that AcxFailures applies does not change this sentence.
    summary->setText(TFormMain::tr("%1 of %2 segments pass (RMS -23 to -18 dB, peak at most -3 dB, "
                                   "noise floor at most -60 dB, 44,100 Hz)")
                         .arg(passing)
                         .arg(readings.size()));
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so the button box emits rejected for it and not accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(900, 420);
    dialog.exec();
}

} // namespace

void TFormMain::actionCheckDeliveryExecute()
{
    const Session &session = controller->Work();
    // A copy, so that the measuring and the report index the same list.
    const SegmentList segments = session.Segments();
    if (segments.empty())
        return;
    QProgressDialog progress(tr("Measuring %1 segments…").arg(segments.size()), tr("Cancel"), 0,
                             static_cast<int>(segments.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    std::vector<DeliveryReading> readings;
    bool cancelled = false;
    {
        // The inner block ends the wait cursor's life before the report opens.
        const WaitCursor waiting;
        RunBesideWindow(progress, [&](const StopAsked &stopAsked) {
            for (std::size_t index = 0; index < segments.size(); ++index) {
                // Asked once before each segment, so a cancel takes effect when the segment being
                // measured is done.
                if (stopAsked()) {
                    cancelled = true;
                    return;
                }
                readings.push_back(MeasureFramesForDelivery(
                    session.File().Samples(), segments[index].start, segments[index].end));
                // Widgets may be touched only on the window's thread. The index is captured by
                // value because the loop moves on; index + 1 counts finished segments, so the last
                // of 5 sets 5, the maximum.
                ShowOnWindowThread(&progress, [&progress, index] {
                    progress.setValue(static_cast<int>(index + 1));
                });
            }
        });
    }
    // After a cancel readings may be shorter than segments, and a partial table would look like a
    // full check.
    if (cancelled)
        return;
    ShowDeliveryReport(this, segments, readings, session.File().GetSampleRate());
}
