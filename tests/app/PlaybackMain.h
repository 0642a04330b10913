#pragma once

// The main of the tests that play sound: as QTEST_MAIN, but the process ends without the audio
// backend's teardown, which can abort a run whose cases all passed (see
// ExitWithoutAudioTeardown).

#include "app/SegmentPlayer.h"

#include <QTest>

namespace playbacktest {

template<typename Application, typename TestCase>
[[noreturn]] void RunTestsThenExit(int argc, char **argv)
{
    int status = 0;
    {
        Application application(argc, argv);
        application.setAttribute(Qt::AA_Use96Dpi, true);
        TestCase test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    ExitWithoutAudioTeardown(status);
}

} // namespace playbacktest
