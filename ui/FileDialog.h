#pragma once

#include "ui/Component.h"

#include <QFileDialog>
#include <QPointer>

#include <string>

// A modal file dialog for one file, Qt's own rather than the desktop's. The file chosen need
// not exist. The dialog is made on the first Execute and kept, so that it opens with the folder,
// name and filter chosen last.
class TFileDialog : public TComponent
{
public:
    ~TFileDialog() override;

    void SetTitle(const std::string &text) { title = text; }

    // Filters as pairs of description and pattern, all joined by '|':
    // "Wave file (*.wav)|*.wav|Any file (*.*)|*.*". The descriptions are shown as given; the
    // pattern "*.*" stands for every file, as on Windows. The first filter is selected until the
    // user picks another.
    void SetFilter(const std::string &filterList) { filter = filterList; }

    // Added, after a dot, to a name typed without an extension ("wav").
    void SetDefaultExt(const std::string &extension) { defaultExt = extension; }

    // The folder shown when the dialog first opens; empty: the current one.
    void SetInitialDir(const std::string &folder) { initialDir = folder; }

    // The filter chosen last, counting from 1; 1 until the user picks another.
    int FilterIndex() const { return filterIndex; }

    // The full path of the file chosen last; empty before the first choice.
    const std::string &FileName() const { return fileName; }
    void SetFileName(const std::string &path) { fileName = path; }

    // Shows the dialog, with the window of its owner (when that is a form) behind it, and waits
    // for the user. Returns true and sets FileName when a file was chosen, false on cancel.
    bool Execute();

protected:
    TFileDialog(TComponent *owner, bool forSaving);

private:
    void Prepare();

    // Deleted with the form behind it, or by this component, whichever goes first.
    QPointer<QFileDialog> dialog;
    bool saving;
    std::string title;
    std::string filter;
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;
    int filterIndex = 1;
};

// Chooses a file to read.
class TOpenDialog : public TFileDialog
{
public:
    explicit TOpenDialog(TComponent *owner)
        : TFileDialog(owner, false)
    {}
};

// Chooses a file name to write to; an existing file is taken without a question.
class TSaveDialog : public TFileDialog
{
public:
    explicit TSaveDialog(TComponent *owner)
        : TFileDialog(owner, true)
    {}
};
