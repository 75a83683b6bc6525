/*
 * Checks that joining the speech stretches of a recording keeps the right samples, and that a time
 * in the joined audio leads back to the recording. Spans count samples, 16 to the millisecond,
 * with the end left out. The time mapping runs once per table row; the joining is compared sample
 * by sample.
 */
#include "services/speech_only_audio.h"

#include <QtTest>
#include <numeric>

using ambrel::SampleSpan;
using ambrel::SpeechOnlyAudio;

Q_DECLARE_METATYPE(QList<SampleSpan>)

class SpeechOnlyAudioTest : public QObject {
    Q_OBJECT
private slots:
    // Speech at 1–2 s and 5–6 s of a 10 s recording: joined, 1 s + gap + 1 s.
    void times_map_back_onto_the_recording_data()
    {
        QTest::addColumn<qint64>("joined_ms");
        QTest::addColumn<qint64>("original_ms");
        QTest::newRow("start of the first stretch") << qint64(0) << qint64(1000);
        QTest::newRow("inside the first") << qint64(400) << qint64(1400);
        QTest::newRow("its end") << qint64(1000) << qint64(2000);
        // The 100 ms gap stands for 3000 ms of silence, so 50 ms into it gives 2000 + 1500.
        QTest::newRow("halfway through the gap: halfway through the silence") << qint64(1050) << qint64(3500);
        QTest::newRow("start of the second") << qint64(1100) << qint64(5000);
        QTest::newRow("inside the second") << qint64(1600) << qint64(5500);
        QTest::newRow("its end") << qint64(2100) << qint64(6000);
        QTest::newRow("past the end runs on") << qint64(2300) << qint64(6200);
        // Times before the joined audio are held at the first stretch's start.
        QTest::newRow("before the start") << qint64(-50) << qint64(1000);
    }
    void times_map_back_onto_the_recording()
    {
        QFETCH(qint64, joined_ms);
        QFETCH(qint64, original_ms);
        std::vector<float> recording(10 * 16000);
        const SpeechOnlyAudio audio(recording, {{16000, 32000}, {80000, 96000}});
        QCOMPARE(audio.original_ms(joined_ms), original_ms);
    }

    void the_stretches_are_joined_with_silence_between()
    {
        std::vector<float> recording(100);
        // Sample i holds i + 1, so no recorded sample can pass for the gap's zeros.
        std::iota(recording.begin(), recording.end(), 1.0f);
        const SpeechOnlyAudio audio(recording, {{10, 13}, {50, 52}});
        std::vector<float> expected{11, 12, 13};
        expected.insert(expected.end(), SpeechOnlyAudio::GAP_SAMPLES, 0.0f);
        expected.insert(expected.end(), {51, 52});
        QCOMPARE(audio.samples(), expected);

        // One stretch: no gap; the times move by its start.
        const SpeechOnlyAudio one(recording, {{32, 96}});
        QCOMPARE(one.samples().size(), std::size_t(64));
        // Sample 32 is 2 ms in, so 1 ms becomes 3.
        QCOMPARE(one.original_ms(1), qint64(3));
    }
};

QTEST_GUILESS_MAIN(SpeechOnlyAudioTest)
#include "test_speech_only_audio.moc"
