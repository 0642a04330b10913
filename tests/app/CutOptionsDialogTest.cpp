// The cut options dialog: the values set come back from its fields, out-of-range values are
// held to the fields' range, typing changes them, and Restore Defaults gives all 0; the job
// options (maximum length in seconds, tiling, speech only) come back too, and tiling turns the
// padding fields off.

#include "app/CutOptionsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Drives the cut options dialog as the program and a user would, and reads back what it holds.
// Most tests build a fresh dialog, set values through SetOptions, the keyboard or a click, and
// compare what Options or Automatic returns, so no state passes from one test to the next. Qt Test
// finds the private slots by itself; where a slot has a twin ending in _data, that twin runs first
// to fill a table and the test then runs once for each row. The dialog's own widgets are also read
// directly, for labels, tooltips and enabled states.
class CutOptionsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void startsAtZero();
    void givesBackWhatItWasSet_data();
    void givesBackWhatItWasSet();
    void typedValuesAreTheOptions();
    void restoreDefaultsGivesAllZero();
    void labelsNameTheFields();
    void jobOptionsComeBack_data();
    void jobOptionsComeBack();
    void tilingTurnsPaddingOff();
    void automaticModeFollowsItsBox_data();
    void automaticModeFollowsItsBox();
};

void CutOptionsDialogTest::startsAtZero()
{
    // A const dialog is enough, as reading the options changes nothing.
    const CutOptionsDialog dialog;
    const CutOptions options = dialog.Options();
    QCOMPARE(options.padBeforeMs, 0.0);
    QCOMPARE(options.padAfterMs, 0.0);
    QCOMPARE(options.minPauseMs, 0.0);
    QCOMPARE(options.minLengthMs, 0.0);
    QCOMPARE(dialog.windowTitle(), QString("Cut options"));
}

void CutOptionsDialogTest::givesBackWhatItWasSet_data()
{
    // QFETCH finds a column by its name and type, so both must agree with the test that reads the
    // table. The first four columns go in, the last four are expected back.
    QTest::addColumn<double>("padBefore");
    QTest::addColumn<double>("padAfter");
    QTest::addColumn<double>("minPause");
    QTest::addColumn<double>("minLength");
    QTest::addColumn<double>("expectedPadBefore");
    QTest::addColumn<double>("expectedPadAfter");
    QTest::addColumn<double>("expectedMinPause");
    QTest::addColumn<double>("expectedMinLength");

    // Taken from the dialog so that the rows follow the range if it changes.
    const double max = CutOptionsDialog::MaxMilliseconds;
    QTest::newRow("each field its own value")
        << 10.0 << 20.5 << 300.0 << 4000.0 << 10.0 << 20.5 << 300.0 << 4000.0;
    // The fields start at 0, so -0.5 comes back as 0 just as -50 does.
    QTest::newRow("negative values are 0")
        << -1.0 << -50.0 << 0.0 << -0.5 << 0.0 << 0.0 << 0.0 << 0.0;
    // One step over the limit and a value far beyond it both end at the limit, while the limit
    // itself passes unchanged.
    QTest::newRow("above the range is the largest")
        << max + 1 << 1e12 << max << 5.0 << max << max << max << 5.0;
    // The fields hold one decimal: 0.04 becomes 0.0 and 12.36 becomes 12.4.
    QTest::newRow("tenths of a millisecond are kept, finer is rounded")
        << 0.1 << 0.04 << 12.36 << 1.0 << 0.1 << 0.0 << 12.4 << 1.0;
}

void CutOptionsDialogTest::givesBackWhatItWasSet()
{
    QFETCH(double, padBefore);
    QFETCH(double, padAfter);
    QFETCH(double, minPause);
    QFETCH(double, minLength);
    QFETCH(double, expectedPadBefore);
    QFETCH(double, expectedPadAfter);
    QFETCH(double, expectedMinPause);
    QFETCH(double, expectedMinLength);

    CutOptionsDialog dialog;
    CutOptions options{};
    options.padBeforeMs = padBefore;
    options.padAfterMs = padAfter;
    options.minPauseMs = minPause;
    options.minLengthMs = minLength;
    dialog.SetOptions(options);
    const CutOptions result = dialog.Options();
    // QCOMPARE allows doubles a tiny relative difference, which decimals such as 12.4 may need
    // after passing through a field; an expected 0.0 must still match exactly.
    QCOMPARE(result.padBeforeMs, expectedPadBefore);
    QCOMPARE(result.padAfterMs, expectedPadAfter);
    QCOMPARE(result.minPauseMs, expectedMinPause);
    QCOMPARE(result.minLengthMs, expectedMinLength);
}

void CutOptionsDialogTest::typedValuesAreTheOptions()
{
    CutOptionsDialog dialog;
    dialog.show();
    // Keys go to the field with focus, so the window has to be on screen before typing starts.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Selecting everything first makes the typed text replace the old value instead of being added
    // to it. Tab then leaves the field, which completes the entry as it would for a user.
    const auto typeInto = [](QDoubleSpinBox *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    };
    typeInto(dialog.SpinMinPause, "250");
    typeInto(dialog.SpinPadAfter, "75.5");
    const CutOptions options = dialog.Options();
    QCOMPARE(options.minPauseMs, 250.0);
    QCOMPARE(options.padAfterMs, 75.5);
    // The two fields not typed into must keep their 0, so text that landed in the wrong field
    // would show here.
    QCOMPARE(options.padBeforeMs, 0.0);
    QCOMPARE(options.minLengthMs, 0.0);
}

void CutOptionsDialogTest::restoreDefaultsGivesAllZero()
{
    CutOptionsDialog dialog;
    // All four values are nonzero, so a field that the button missed would show.
    dialog.SetOptions(CutOptions{1.0, 2.0, 3.0, 4.0});
    // Looked up by type, as the button box is not reached through a named member here.
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons != nullptr);
    QPushButton *restore = buttons->button(QDialogButtonBox::RestoreDefaults);
    QVERIFY(restore != nullptr);
    restore->click();
    const CutOptions options = dialog.Options();
    // One sum can stand for four checks because the fields cannot go below 0, so nothing can
    // cancel out.
    QCOMPARE(options.padBeforeMs + options.padAfterMs + options.minPauseMs + options.minLengthMs,
             0.0);
    QCOMPARE(dialog.result(), 0); // still open: only OK and Cancel close it
}

void CutOptionsDialogTest::labelsNameTheFields()
{
    const CutOptionsDialog dialog;
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    // Finds the label through its buddy, the field that its shortcut key moves to, and not through
    // its place in the layout. A field without a label gives an empty text, which fails the
    // comparison.
    const auto labelOf = [&labels](QWidget *field) -> QString {
        for (QLabel *label : labels)
            if (label->buddy() == field)
                return label->text();
        return {};
    };
    // The ampersand marks the shortcut letter. The four letters B, A, P and L differ, so each
    // shortcut leads to one field.
    QCOMPARE(labelOf(dialog.SpinPadBefore), QString("Pad &before:"));
    QCOMPARE(labelOf(dialog.SpinPadAfter), QString("Pad &after:"));
    QCOMPARE(labelOf(dialog.SpinMinPause), QString("Minimum &pause:"));
    QCOMPARE(labelOf(dialog.SpinMinLength), QString("Minimum &length:"));
    // The tooltips name the command line option that matches the field, which ties the two ways of
    // setting a value together.
    QVERIFY(dialog.SpinMinPause->toolTip().contains("--min-pause"));
    QVERIFY(dialog.SpinPadBefore->toolTip().contains("--pad-before"));
}

void CutOptionsDialogTest::jobOptionsComeBack_data()
{
    QTest::addColumn<double>("maxLengthMs");
    QTest::addColumn<bool>("tile");
    QTest::addColumn<bool>("speechOnly");
    QTest::addColumn<double>("expectedMaxLengthMs");

    QTest::newRow("all off") << 0.0 << false << false << 0.0;
    QTest::newRow("fifteen seconds") << 15000.0 << false << false << 15000.0;
    // The options count milliseconds but the field shows seconds with one decimal: 1250 ms is 1.25
    // s, which is rounded to 1.3 s and comes back as 1300 ms.
    QTest::newRow("tenths of a second kept") << 1250.0 << true << false << 1300.0;
    QTest::newRow("speech only") << 0.0 << false << true << 0.0;
    // Below the range means no maximum, not an error, and the two boxes keep their state
    // regardless.
    QTest::newRow("negative is none") << -5000.0 << true << true << 0.0;
    // The limit is given in seconds, hence the factor of 1000 to compare it with the option.
    QTest::newRow("above the range is the largest")
        << 1e12 << false << true << CutOptionsDialog::MaxLengthSeconds * 1000.0;
}

void CutOptionsDialogTest::jobOptionsComeBack()
{
    QFETCH(double, maxLengthMs);
    QFETCH(bool, tile);
    QFETCH(bool, speechOnly);
    QFETCH(double, expectedMaxLengthMs);

    CutOptionsDialog dialog;
    CutOptions options;
    // Set beside the job options to show that they do not disturb the padding. In the rows with
    // tiling on, the padding field is turned off, yet its 20 ms must still come back.
    options.padBeforeMs = 20;
    options.maxLengthMs = maxLengthMs;
    options.tile = tile;
    options.speechOnly = speechOnly;
    dialog.SetOptions(options);
    const CutOptions result = dialog.Options();
    QCOMPARE(result.maxLengthMs, expectedMaxLengthMs);
    QCOMPARE(result.tile, tile);
    QCOMPARE(result.speechOnly, speechOnly);
    QCOMPARE(result.padBeforeMs, 20.0);
    // 0 shows as "none".
    QCOMPARE(dialog.SpinMaxLength->text() == QString("none"), expectedMaxLengthMs == 0.0);
}

void CutOptionsDialogTest::tilingTurnsPaddingOff()
{
    CutOptionsDialog dialog;
    QVERIFY(dialog.SpinPadBefore->isEnabled());
    // Changing the box from code must have the same effect on the fields as a click, since
    // SetOptions may also set it.
    dialog.CheckTile->setChecked(true);
    QVERIFY(!dialog.SpinPadBefore->isEnabled());
    QVERIFY(!dialog.SpinPadAfter->isEnabled());
    // The minimum pause still applies when tiling, so its field stays open to input.
    QVERIFY(dialog.SpinMinPause->isEnabled());
    // Clearing the box must open the padding fields again, not leave them off for the life of the
    // dialog.
    dialog.CheckTile->setChecked(false);
    QVERIFY(dialog.SpinPadAfter->isEnabled());
    QVERIFY(dialog.CheckSpeechOnly->toolTip().contains("--speech"));
    QVERIFY(dialog.CheckTile->toolTip().contains("--tile"));
    QVERIFY(dialog.SpinMaxLength->toolTip().contains("--max-length"));
}

void CutOptionsDialogTest::automaticModeFollowsItsBox_data()
{
    // setTo is the state given by code and clicked says whether a user's click follows. A click
    // flips the box, so the expected state is the opposite of setTo in the clicked rows.
    QTest::addColumn<bool>("setTo");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<bool>("expected");
    QTest::newRow("set on") << true << false << true;
    QTest::newRow("set off") << false << false << false;
    QTest::newRow("off, then clicked") << false << true << true;
    QTest::newRow("on, then clicked") << true << true << false;
}

// The window reads the mode from the box, and Restore Defaults (the four times) leaves it.
void CutOptionsDialogTest::automaticModeFollowsItsBox()
{
    QFETCH(bool, setTo);
    QFETCH(bool, clicked);
    QFETCH(bool, expected);
    CutOptionsDialog dialog;
    // Checked before anything is set, so the "set off" row cannot hide a dialog that starts with
    // the mode on.
    QVERIFY(!dialog.Automatic());
    dialog.SetAutomatic(setTo);
    if (clicked)
        dialog.CheckAutomatic->click();
    QCOMPARE(dialog.Automatic(), expected);
    // The box and the getter are compared separately, so they cannot drift apart unnoticed.
    QCOMPARE(dialog.CheckAutomatic->isChecked(), expected);
    // Clicked after the mode is known to be right, so that a change in the next check can come
    // only from this button.
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::RestoreDefaults)->click();
    QCOMPARE(dialog.Automatic(), expected);
    QVERIFY(dialog.CheckAutomatic->toolTip().contains("--auto"));
}

// Supplies the main function that creates the application object, which widgets need, and runs the
// slots. The moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(CutOptionsDialogTest)
#include "CutOptionsDialogTest.moc"
