#include "catalogue/parakeet_languages.h"
#include "catalogue/speech_models.h"
#include "catalogue/whisper_languages.h"

#include <QSet>
#include <QtTest>

using ambrel::SpeechModel;

Q_DECLARE_METATYPE(SpeechModel)

// The catalogue's entries: every name a model goes by leads back to the same entry.
class SpeechModelsTest : public QObject {
    Q_OBJECT
private slots:
    void each_entry_is_found_by_its_names_data()
    {
        QTest::addColumn<SpeechModel>("model");
        for (const SpeechModel& model : ambrel::SPEECH_MODELS)
            QTest::addRow("%s", qPrintable(model.key)) << model;
    }
    void each_entry_is_found_by_its_names()
    {
        QFETCH(SpeechModel, model);
        QCOMPARE(ambrel::find_speech_model(model.name), std::optional<SpeechModel>(model));
        // What the command line is given must name the file the downloader fetches.
        QCOMPARE(ambrel::catalogue_model_file(model.download_name), std::optional<QString>(model.name));
        QCOMPARE(ambrel::catalogue_model_file(model.name), std::optional<QString>(model.name));
        // Fetched from its own address, it is still saved under its name.
        if (!model.url.isEmpty())
            QVERIFY(model.url.endsWith("/" + model.name));
        QCOMPARE(ambrel::model_translates(model.name), model.family == ambrel::ModelFamily::Whisper);
    }

    // Parakeet's 25 languages are among those the window and the command line offer.
    void parakeet_languages_are_whisper_codes()
    {
        int known = 0;
        for (const ambrel::WhisperLanguage& language : ambrel::whisper_languages())
            known += ambrel::parakeet_knows_language(QLatin1String(language.code)) ? 1 : 0;
        QCOMPARE(known, 25);
        QVERIFY(ambrel::parakeet_knows_language(QStringLiteral("en")));
        QVERIFY(!ambrel::parakeet_knows_language(QStringLiteral("ja")));
        QVERIFY(!ambrel::parakeet_knows_language(QString()));
    }

    void keys_and_names_are_unique()
    {
        QSet<QString> keys, names, download_names;
        for (const SpeechModel& model : ambrel::SPEECH_MODELS) {
            keys.insert(model.key);
            names.insert(model.name);
            download_names.insert(model.download_name);
        }
        const qsizetype count = ambrel::SPEECH_MODELS.size();
        QCOMPARE(keys.size(), count);
        QCOMPARE(names.size(), count);
        QCOMPARE(download_names.size(), count);
    }

    void other_files_are_not_in_the_catalogue()
    {
        QCOMPARE(ambrel::find_speech_model(QStringLiteral("ggml-base.bin")), std::nullopt);
        QCOMPARE(ambrel::find_speech_model(QString()), std::nullopt);
        QVERIFY(ambrel::find_speech_model(ambrel::DEFAULT_MODEL_NAME));
    }
};

QTEST_GUILESS_MAIN(SpeechModelsTest)
#include "test_speech_models.moc"
