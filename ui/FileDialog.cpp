#include "ui/FileDialog.h"

#include "ui/Control.h"

#include <QStringList>

namespace {

// Qt name filters for a '|'-joined list of descriptions and patterns. Qt reads the patterns
// from the last parentheses of each filter; those are hidden (HideNameFilterDetails), so the
// user sees the descriptions exactly as given.
QStringList QtNameFilters(const std::string &filterList)
{
    const QStringList parts = QString::fromStdString(filterList).split(u'|');
    QStringList nameFilters;
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        QString patterns = parts[index + 1];
        patterns.replace(u';', u' ');
        // On Windows "*.*" matches every name, also one without a dot.
        if (patterns.trimmed() == QStringLiteral("*.*"))
            patterns = QStringLiteral("*");
        nameFilters.append(parts[index] + QStringLiteral(" (") + patterns + u')');
    }
    return nameFilters;
}

} // namespace

TFileDialog::TFileDialog(TComponent *owner, bool forSaving)
    : TComponent(owner)
    , saving(forSaving)
{}

TFileDialog::~TFileDialog()
{
    delete dialog;
}

void TFileDialog::Prepare()
{
    auto *ownerControl = dynamic_cast<TControl *>(Owner());
    dialog = new QFileDialog(ownerControl != nullptr ? ownerControl->Handle() : nullptr);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (saving)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!initialDir.empty())
        dialog->setDirectory(QString::fromStdString(initialDir));
}

bool TFileDialog::Execute()
{
    if (!dialog)
        Prepare();
    dialog->setWindowTitle(QString::fromStdString(title));
    const QString selectedFilter = dialog->selectedNameFilter();
    const QStringList nameFilters = QtNameFilters(filter);
    dialog->setNameFilters(nameFilters);
    if (nameFilters.contains(selectedFilter))
        dialog->selectNameFilter(selectedFilter);
    dialog->setDefaultSuffix(QString::fromStdString(defaultExt));
    if (!fileName.empty())
        dialog->selectFile(QString::fromStdString(fileName));

    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first().toStdString();
    return true;
}
