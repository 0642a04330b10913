/*
 * Adds the controls for saving pieces to a QFileDialog and carries their values to and from the
 * option structs. AddSaveChoices has to run first: it gives each control an object name, and the
 * other functions find the control by that name, so the dialog is the only state they share. A
 * control that isn't found is skipped when setting and leaves the default when reading. The format
 * has no control of its own but lives in the dialog's selected name filter, and the default suffix
 * and the enabled controls have to follow it.
 */
#include "app/SaveChoices.h"

#include "edit/PieceNaming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace {

// The formats in the order the dialog offers them, with their filters as the dialog shows them
// (with HideNameFilterDetails the patterns in the last parentheses are hidden, the first ones
// stay in the description) and their names in the settings.
struct FormatChoice
{
    PieceFormat format;
    const char *filter;
    // Serves as the file extension too: it becomes the dialog's default suffix, and ChoiceOfFilter
    // looks for it as "(*.key)", so it has to match the patterns in filter.
    const char *key;
};

// The first entry is what ChoiceOf and ChoiceOfFilter fall back on when nothing matches. The texts
// are only marked for translation here and looked up in FilterOf, so the context has to stay
// "QFileDialog".
constexpr FormatChoice FormatChoices[] = {
    {PieceFormat::Wav, QT_TRANSLATE_NOOP("QFileDialog", "WAV pieces (*.wav) (*.wav)"), "wav"},
    {PieceFormat::Flac, QT_TRANSLATE_NOOP("QFileDialog", "FLAC pieces (*.flac) (*.flac)"), "flac"},
    {PieceFormat::Mp3, QT_TRANSLATE_NOOP("QFileDialog", "MP3 pieces (*.mp3) (*.mp3)"), "mp3"},
    {PieceFormat::Ogg, QT_TRANSLATE_NOOP("QFileDialog", "Ogg Vorbis pieces (*.ogg) (*.ogg)"),
     "ogg"},
    {PieceFormat::Opus, QT_TRANSLATE_NOOP("QFileDialog", "Opus pieces (*.opus) (*.opus)"), "opus"},
};

QString FilterOf(const FormatChoice &choice)
{
    // Used both for setting the list of filters and for selecting one, so that the selected text
    // equals a listed one in any language.
    return QFileDialog::tr(choice.filter);
}

const FormatChoice &ChoiceOf(PieceFormat format)
{
    for (const FormatChoice &choice : FormatChoices)
        if (choice.format == format)
            return choice;
    return FormatChoices[0];
}

// The format of a filter as the dialog gives it back: whole, or as shown without the details.
const FormatChoice &ChoiceOfFilter(const QString &filter)
{
    // The pattern is searched for instead of comparing whole texts, so it's found with or without
    // the hidden details and in a translation that keeps the patterns: "FLAC pieces (*.flac)"
    // contains "(*.flac)".
    for (const FormatChoice &choice : FormatChoices)
        if (filter.contains(QStringLiteral("(*.%1)").arg(QLatin1String(choice.key))))
            return choice;
    return FormatChoices[0];
}

// The samples the pieces may have: (WAV bits, float) as the combo box's data.
enum SamplesChoice
{
    // Has to stay 0: a combo box with no current entry gives data that reads as 0, which then
    // means the source's samples.
    SamplesAsSource,
    Samples16,
    Samples24,
    Samples32,
    SamplesFloat,
};

// The rates offered besides the source's (0).
constexpr int OfferedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
// The MP3 bitrates offered, in kbit/s.
constexpr int OfferedBitrates[] = {64, 96, 128, 160, 192, 224, 256, 320};

const char *const StartNumberBoxName = "startNumberBox";
const char *const SamplesBoxName = "samplesBox";
const char *const RateBoxName = "rateBox";
const char *const MonoBoxName = "monoBox";
const char *const BitrateBoxName = "bitrateBox";
const char *const AcxBoxName = "acxBox";
const char *const RoomToneBoxName = "roomToneBox";
// The room tone the box asks for, in seconds.
constexpr double RoomToneHeadSeconds = 0.75;
constexpr double RoomToneTailSeconds = 2.0;

template<class Widget> Widget *Child(const QFileDialog &dialog, const char *name)
{
    // The search goes through all descendants and matches the type as well as the name, so a
    // control of another type gives null just as a missing one does.
    return dialog.findChild<Widget *>(QString::fromLatin1(name));
}

QSpinBox *StartNumberBox(const QFileDialog &dialog)
{
    return Child<QSpinBox>(dialog, StartNumberBoxName);
}

// The choices that apply to format enabled, the others disabled.
void EnableChoicesFor(const QFileDialog &dialog, PieceFormat format)
{
    // The sample width matters only to the formats that store samples exactly. The rate and mono
    // choices apply to all formats and are left alone here.
    const bool lossless = format == PieceFormat::Wav || format == PieceFormat::Flac;
    // The check for null is needed, as AddSaveChoices selects a format before it has made the
    // boxes. A disabled box keeps its selection, which is why ChosenPieceOptions looks at the
    // format again before using it.
    if (auto *samples = Child<QComboBox>(dialog, SamplesBoxName))
        samples->setEnabled(lossless);
    if (auto *bitrate = Child<QComboBox>(dialog, BitrateBoxName))
        bitrate->setEnabled(format == PieceFormat::Mp3);
}

// Selects the entry of box whose data is value, if there is one.
void SelectData(QComboBox *box, int value)
{
    if (box == nullptr)
        return;
    const int index = box->findData(value);
    // A value that isn't offered leaves the selection as it was: a rate of 12,000 Hz, for
    // instance, changes nothing.
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

void AddSaveChoices(QFileDialog &dialog)
{
    QStringList filters;
    for (const FormatChoice &choice : FormatChoices)
        filters.append(FilterOf(choice));
    dialog.setNameFilters(filters);
    // The boxes don't exist yet, so this sets only the filter and the suffix; the call at the end
    // of the function does the enabling.
    ChoosePieceFormat(dialog, PieceFormat::Wav);
    // A name typed without an extension gets the chosen type's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &filter) {
                         // Handles a type picked in the dialog. ChoosePieceFormat does the same
                         // steps for a type set by code, so a new step belongs in both.
                         const FormatChoice &choice = ChoiceOfFilter(filter);
                         dialog.setDefaultSuffix(QString::fromLatin1(choice.key));
                         EnableChoicesFor(dialog, choice.format);
                     });

    // The dialog as parent owns the control and also makes it findable by name later; this holds
    // for each control below.
    auto *startNumber = new QSpinBox(&dialog);
    startNumber->setObjectName(QString::fromLatin1(StartNumberBoxName));
    startNumber->setRange(0, MaxStartNumber);
    startNumber->setValue(0);
    startNumber->setToolTip(
        QFileDialog::tr("The number of the first piece (take_00 or, from 1, take_01)"));

    auto *samples = new QComboBox(&dialog);
    samples->setObjectName(QString::fromLatin1(SamplesBoxName));
    // The second argument is the entry's data, which reading and selecting go by, so the shown
    // texts can be translated or reordered freely.
    samples->addItem(QFileDialog::tr("As the source's"), SamplesAsSource);
    samples->addItem(QFileDialog::tr("16-bit"), Samples16);
    samples->addItem(QFileDialog::tr("24-bit"), Samples24);
    samples->addItem(QFileDialog::tr("32-bit"), Samples32);
    samples->addItem(QFileDialog::tr("32-bit floating point"), SamplesFloat);
    samples->setToolTip(QFileDialog::tr("WAV and FLAC pieces: fewer bits are rounded with TPDF "
                                        "dither"));

    auto *rate = new QComboBox(&dialog);
    rate->setObjectName(QString::fromLatin1(RateBoxName));
    // The data 0 goes unchanged into the options' sampleRate, where it stands for the source's
    // rate.
    rate->addItem(QFileDialog::tr("As the source's"), 0);
    for (const int hertz : OfferedRates)
        rate->addItem(QFileDialog::tr("%1 Hz").arg(hertz), hertz);

    auto *mono = new QCheckBox(QFileDialog::tr("Mono"), &dialog);
    mono->setObjectName(QString::fromLatin1(MonoBoxName));
    mono->setToolTip(QFileDialog::tr("The channels averaged into one"));

    auto *bitrate = new QComboBox(&dialog);
    bitrate->setObjectName(QString::fromLatin1(BitrateBoxName));
    // 0, as tondrel-cli split without --bitrate: the frames of an MP3 source copied as they
    // are, any other source encoded at DefaultMp3Kbps.
    bitrate->addItem(QFileDialog::tr("As the source (%1 kbit/s if not MP3)").arg(DefaultMp3Kbps),
                     0);
    bitrate->setItemData(0,
                         QFileDialog::tr("Pieces of an MP3 file copy its frames, encoded again by "
                                         "nothing; other files are encoded at %1 kbit/s")
                             .arg(DefaultMp3Kbps),
                         Qt::ToolTipRole);
    for (const int kbps : OfferedBitrates)
        bitrate->addItem(QFileDialog::tr("%1 kbit/s").arg(kbps), kbps);
    SelectData(bitrate, 0);

    auto *acx = new QCheckBox(QFileDialog::tr("ACX loudness (RMS -20.5 dB, peaks under -3 dB, "
                                              "each piece checked)"),
                              &dialog);
    acx->setObjectName(QString::fromLatin1(AcxBoxName));
    auto *roomTone = new QCheckBox(
        QFileDialog::tr("Room tone: %1 s before and %2 s after each piece, from the quietest "
                        "pause")
            .arg(RoomToneHeadSeconds)
            .arg(RoomToneTailSeconds),
        &dialog);
    roomTone->setObjectName(QString::fromLatin1(RoomToneBoxName));

    // Qt's own file dialog lays its name and type rows out in a grid: the choices are rows more,
    // under the type.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        // rowCount() is one past the last row, so each call appends a row under the earlier ones,
        // and a check box without a label goes in the field column. If the layout is no grid, the
        // controls aren't laid out but are still children of the dialog and can be read and set.
        const auto addRow = [grid](QWidget *label, QWidget *field) {
            const int row = grid->rowCount();
            if (label != nullptr)
                grid->addWidget(label, row, 0);
            grid->addWidget(field, row, 1);
        };
        const auto labelFor = [&dialog](const QString &text, QWidget *buddy) {
            auto *label = new QLabel(text, &dialog);
            label->setBuddy(buddy);
            return label;
        };
        addRow(labelFor(QFileDialog::tr("First number:"), startNumber), startNumber);
        addRow(labelFor(QFileDialog::tr("Samples:"), samples), samples);
        addRow(labelFor(QFileDialog::tr("Rate:"), rate), rate);
        addRow(nullptr, mono);
        addRow(labelFor(QFileDialog::tr("MP3 bitrate:"), bitrate), bitrate);
        addRow(nullptr, acx);
        addRow(nullptr, roomTone);
    }
    // Now that the boxes exist, this brings them in line with the WAV format selected at the top,
    // switching the MP3 bitrate off.
    EnableChoicesFor(dialog, PieceFormat::Wav);
}

PieceFormat ChosenPieceFormat(const QFileDialog &dialog)
{
    return ChoiceOfFilter(dialog.selectedNameFilter()).format;
}

void ChoosePieceFormat(QFileDialog &dialog, PieceFormat format)
{
    // A format missing from the table gets the first entry's filter and suffix.
    const FormatChoice &choice = ChoiceOf(format);
    dialog.selectNameFilter(FilterOf(choice));
    dialog.setDefaultSuffix(QString::fromLatin1(choice.key));
    EnableChoicesFor(dialog, format);
}

PieceOptions ChosenPieceOptions(const QFileDialog &dialog)
{
    PieceOptions options;
    options.format = ChosenPieceFormat(dialog);
    if (const auto *samples = Child<QComboBox>(dialog, SamplesBoxName)) {
        const int chosen = samples->currentData().toInt();
        // Both the source's samples and floating point give 0 bits here; wavFloat below tells them
        // apart. The 32-bit choice becomes 32 for WAV but 0 for FLAC.
        const std::int32_t bits = chosen == Samples16   ? 16
                                  : chosen == Samples24 ? 24
                                  : chosen == Samples32 ? 32
                                                        : 0;
        // For the lossy formats neither branch runs, so whatever the disabled box still shows has
        // no effect on the options.
        if (options.format == PieceFormat::Wav) {
            options.wavBits = bits;
            options.wavFloat = chosen == SamplesFloat;
        } else if (options.format == PieceFormat::Flac) {
            // FLAC holds integers of at most 24 bits: wider choices keep the source's.
            options.flacBits = bits <= 24 ? bits : 0;
        }
    }
    if (const auto *rate = Child<QComboBox>(dialog, RateBoxName))
        options.sampleRate = rate->currentData().toInt();
    if (const auto *mono = Child<QCheckBox>(dialog, MonoBoxName))
        options.mono = mono->isChecked();
    // The disabled box keeps its last bitrate, so without the test for MP3 a choice of 320 kbit/s
    // would remain in the options after a switch to another format.
    if (const auto *bitrate = Child<QComboBox>(dialog, BitrateBoxName);
        bitrate != nullptr && options.format == PieceFormat::Mp3)
        options.bitrateKbps = bitrate->currentData().toInt();
    return options;
}

void ChoosePieceOptions(QFileDialog &dialog, const PieceOptions &options)
{
    // The filter comes first, which also enables the boxes that suit the format; their entries are
    // then selected whether enabled or not.
    ChoosePieceFormat(dialog, options.format);
    // FLAC has its own width field, matching where ChosenPieceOptions stores it.
    const std::int32_t bits =
        options.format == PieceFormat::Flac ? options.flacBits : options.wavBits;
    // Floating point is tested first because ChosenPieceOptions gives it with 0 bits, which would
    // otherwise select the source's samples. A width that isn't offered, such as 20, also ends up
    // there.
    SelectData(Child<QComboBox>(dialog, SamplesBoxName), options.wavFloat ? SamplesFloat
                                                         : bits == 16     ? Samples16
                                                         : bits == 24     ? Samples24
                                                         : bits == 32     ? Samples32
                                                                          : SamplesAsSource);
    // A rate or bitrate missing from its box keeps the box's earlier selection, so the options
    // read back can differ from those given.
    SelectData(Child<QComboBox>(dialog, RateBoxName), options.sampleRate);
    if (auto *mono = Child<QCheckBox>(dialog, MonoBoxName))
        mono->setChecked(options.mono);
    SelectData(Child<QComboBox>(dialog, BitrateBoxName), options.bitrateKbps);
}

DeliveryOptions ChosenDelivery(const QFileDialog &dialog)
{
    DeliveryOptions delivery;
    if (const auto *acx = Child<QCheckBox>(dialog, AcxBoxName))
        delivery.acxLoudness = acx->isChecked();
    if (const auto *roomTone = Child<QCheckBox>(dialog, RoomToneBoxName);
        roomTone != nullptr && roomTone->isChecked()) {
        // One box sets both lengths together; unticked, they keep the defaults of DeliveryOptions.
        delivery.headToneSeconds = RoomToneHeadSeconds;
        delivery.tailToneSeconds = RoomToneTailSeconds;
    }
    return delivery;
}

void ChooseDelivery(QFileDialog &dialog, const DeliveryOptions &delivery)
{
    if (auto *acx = Child<QCheckBox>(dialog, AcxBoxName))
        acx->setChecked(delivery.acxLoudness);
    // Either length above 0 ticks the box, but the lengths themselves aren't kept: 1.5 s before
    // and 0 s after would read back as 0.75 and 2.
    if (auto *roomTone = Child<QCheckBox>(dialog, RoomToneBoxName))
        roomTone->setChecked(delivery.headToneSeconds > 0 || delivery.tailToneSeconds > 0);
}

QString PieceFormatKey(PieceFormat format)
{
    return QString::fromLatin1(ChoiceOf(format).key);
}

PieceFormat PieceFormatOfKey(const QString &key)
{
    // The reverse of PieceFormatKey. The comparison is exact and respects case, so "FLAC" isn't
    // recognised and gives WAV like any other unknown key.
    for (const FormatChoice &choice : FormatChoices)
        if (key == QLatin1String(choice.key))
            return choice.format;
    return PieceFormat::Wav;
}

std::int32_t ChosenStartNumber(const QFileDialog &dialog)
{
    const QSpinBox *box = StartNumberBox(dialog);
    // A dialog without the box numbers its pieces from 0, the same number the box starts with.
    return box != nullptr ? static_cast<std::int32_t>(box->value()) : 0;
}

void ChooseStartNumber(QFileDialog &dialog, std::int64_t startNumber)
{
    // Clamped while still 64 bits wide, since narrowing first could turn a huge number into a
    // small valid one: 4,294,967,297 would become 1 instead of the maximum.
    if (QSpinBox *box = StartNumberBox(dialog))
        box->setValue(static_cast<int>(std::clamp<std::int64_t>(startNumber, 0, MaxStartNumber)));
}
