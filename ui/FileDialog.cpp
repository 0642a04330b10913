#include "ui/FileDialog.h"

#include "ui/Control.h"

#include <QApplication>
#include <QStringList>

namespace {

// A '|'-joined list of descriptions and patterns, split into Qt name filters and the
// descriptions. Qt reads the patterns from the last parentheses of each filter; those are
// hidden (HideNameFilterDetails), so the user sees the descriptions exactly as given.
struct NameFilters
{
    QStringList qtFilters;
    QStringList descriptions;
};

NameFilters SplitFilterList(const std::string &filterList)
{
    const QStringList parts = QString::fromStdString(filterList).split(u'|');
    NameFilters filters;
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        QString patterns = parts[index + 1];
        patterns.replace(u';', u' ');
        // On Windows "*.*" matches every name, also one without a dot.
        if (patterns.trimmed() == QStringLiteral("*.*"))
            patterns = QStringLiteral("*");
        filters.qtFilters.append(parts[index] + QStringLiteral(" (") + patterns + u')');
        filters.descriptions.append(parts[index]);
    }
    return filters;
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
    const NameFilters filters = SplitFilterList(filter);
    dialog->setNameFilters(filters.qtFilters);
    if (filterIndex >= 1 && filterIndex <= filters.qtFilters.size())
        dialog->selectNameFilter(filters.qtFilters[filterIndex - 1]);
    dialog->setDefaultSuffix(QString::fromStdString(defaultExt));
    if (!fileName.empty())
        dialog->selectFile(QString::fromStdString(fileName));

    const int result = dialog->exec();
    // Enter pressed while the name completer's list is open closes the dialog but can leave the
    // list on screen, where it would swallow the user's next click.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    if (result != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first().toStdString();
    // With the details hidden, Qt names the chosen filter by its description.
    filterIndex = static_cast<int>(filters.descriptions.indexOf(dialog->selectedNameFilter())) + 1;
    return true;
}
