// File > Load script…: a chapter spoken by espeak-ng is cut at its sentences, each segment named
// with its sentence, as one step that Undo takes back.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/SpokenChapter.h"
#include "tests/support/TestWav.h"

#include <QAction>
#include <QInputDialog>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// These lines are both the spoken text and the expected segment names. Changing their number also
// means changing the pause list and the "4 of 4" status text below.
const std::vector<std::string> Sentences = {
    "Every evening the keeper climbed the narrow stairs to light the lamp.",
    "Ships passing in the night relied on its steady beam.",
    "One winter a terrible storm swept across the northern sea.",
    "By morning the storm had passed and the sea was calm again.",
};

} // namespace

class ScriptLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { window = std::make_unique<WindowFixture>(); }
    void cleanup() { window.reset(); }

    void cutsAtTheSentencesAndNamesThem();

private:
    // Lives as long as the test object, while init and cleanup replace the window around each
    // test.
    testwav::TempDir folder;
    std::unique_ptr<WindowFixture> window;
};

void ScriptLoadTest::cutsAtTheSentencesAndNamesThem()
{
    if (!spokenchapter::HaveSpeechProgram())
        QSKIP("espeak-ng is not installed");
    spokenchapter::ChapterRecipe recipe;
    recipe.sentences = Sentences;
    // Five pauses go with four sentences, one entry more than there are sentences.
    recipe.pauseMs = {400, 900, 1100, 800, 600};
    const std::optional<spokenchapter::Chapter> chapter =
        spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
    QVERIFY2(chapter.has_value(), "espeak-ng could not speak the chapter");
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(chapter->path.string()));
    std::string script;
    // The sentences are joined by spaces with no line break, so line ends cannot tell the program
    // where to cut.
    for (const std::string &sentence : Sentences)
        script += sentence + " ";
    const std::string scriptPath =
        folder.Write("chapter.txt", std::vector<std::uint8_t>(script.begin(), script.end()));
    // Taken after the file is opened and before the script is loaded, as the state that Undo must
    // restore.
    const SegmentPairs before = CurrentSegments(form);

    QAction *load = ActionNamed(form, "Load sc&ript…");
    QVERIFY(load != nullptr && load->isEnabled());
    // The answers are queued before the trigger because the dialogs run inside it: first the file
    // path, then the choice of unit.
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(scriptPath)));
    driver.Then([](QWidget *modal) {
        auto *input = qobject_cast<QInputDialog *>(modal);
        QVERIFY(input != nullptr);
        input->setTextValue(input->comboBoxItems().at(0)); // sentences
        input->accept();
    });
    load->trigger();
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);

    const Session &work = Probe(form).Work();
    // Comes before the loop because a differing count would make the indexing below run past the
    // end.
    QCOMPARE(work.Segments().size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        QCOMPARE(QString::fromStdString(work.Names()[index]),
                 QString::fromStdString(Sentences[index]));
        // Each segment holds its sentence's speech and starts and ends in the pauses around it.
        const Segment &segment = work.Segments()[index];
        // The tolerance is 44100 / 25 = 1764 frames, 40 ms at 44100 Hz: a segment may begin that
        // much after its sentence's start or stop that much before its end.
        QVERIFY(segment.start <= chapter->sentences[index].start + 44100 / 25);
        QVERIFY(segment.end >= chapter->sentences[index].end - 44100 / 25);
        // The last sentence has no successor to run into.
        if (index + 1 < Sentences.size())
            QVERIFY(segment.end <= chapter->sentences[index + 1].start);
    }
    QVERIFY(form.statusBar()->currentMessage().contains("4 of 4 units found"));

    // One step: Undo gives the table before back.
    QAction *undo = ActionNamed(form, "&Undo");
    QVERIFY(undo != nullptr && undo->isEnabled());
    undo->trigger();
    QCOMPARE(CurrentSegments(form), before);
}

QTEST_MAIN(ScriptLoadTest)
#include "ScriptLoadTest.moc"
