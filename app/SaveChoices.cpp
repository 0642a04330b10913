#include "app/SaveChoices.h"

#include "edit/PieceNaming.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace {

// The filters as the dialog shows them (with HideNameFilterDetails the patterns in the last
// parentheses are hidden, the first ones stay in the description).
QString WavFilter()
{
    return QFileDialog::tr("WAV pieces (*.wav) (*.wav)");
}

QString FlacFilter()
{
    return QFileDialog::tr("FLAC pieces (*.flac) (*.flac)");
}

const char *const StartNumberBoxName = "startNumberBox";

QSpinBox *StartNumberBox(const QFileDialog &dialog)
{
    return dialog.findChild<QSpinBox *>(QString::fromLatin1(StartNumberBoxName));
}

bool IsFlacFilter(const QString &filter)
{
    return filter.contains(QStringLiteral("*.flac"));
}

} // namespace

void AddSaveChoices(QFileDialog &dialog)
{
    dialog.setNameFilters({WavFilter(), FlacFilter()});
    dialog.selectNameFilter(WavFilter());
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    // A name typed without an extension gets the chosen type's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &filter) {
                         dialog.setDefaultSuffix(IsFlacFilter(filter) ? QStringLiteral("flac")
                                                                      : QStringLiteral("wav"));
                     });

    auto *startNumber = new QSpinBox(&dialog);
    startNumber->setObjectName(QString::fromLatin1(StartNumberBoxName));
    startNumber->setRange(0, MaxStartNumber);
    startNumber->setValue(0);
    startNumber->setToolTip(
        QFileDialog::tr("The number of the first piece (take_00 or, from 1, take_01)"));
    auto *label = new QLabel(QFileDialog::tr("First number:"), &dialog);
    label->setBuddy(startNumber);
    // Qt's own file dialog lays its name and type rows out in a grid: the spin box is one row
    // more, under the type.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(startNumber, row, 1);
    }
}

PieceFormat ChosenPieceFormat(const QFileDialog &dialog)
{
    return IsFlacFilter(dialog.selectedNameFilter()) ? PieceFormat::Flac : PieceFormat::Wav;
}

void ChoosePieceFormat(QFileDialog &dialog, PieceFormat format)
{
    const bool flac = format == PieceFormat::Flac;
    dialog.selectNameFilter(flac ? FlacFilter() : WavFilter());
    dialog.setDefaultSuffix(flac ? QStringLiteral("flac") : QStringLiteral("wav"));
}

std::int32_t ChosenStartNumber(const QFileDialog &dialog)
{
    const QSpinBox *box = StartNumberBox(dialog);
    return box != nullptr ? static_cast<std::int32_t>(box->value()) : 0;
}

void ChooseStartNumber(QFileDialog &dialog, std::int64_t startNumber)
{
    if (QSpinBox *box = StartNumberBox(dialog))
        box->setValue(static_cast<int>(std::clamp<std::int64_t>(startNumber, 0, MaxStartNumber)));
}
