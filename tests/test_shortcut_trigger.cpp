/*
 * Checks the text that portal_trigger() makes of a key sequence, one table row for each case. Each
 * row's sequence is parsed from Qt's portable text and converted, and the result must either equal
 * the expected trigger or be a refusal that carries a message.
 */
#include "portal/shortcut_trigger.h"

#include <QKeySequence>
#include <QtTest>

using ambrel::Outcome;

class ShortcutTriggerTest : public QObject {
    Q_OBJECT
private slots:
    void the_trigger_is_in_the_portals_form_data()
    {
        QTest::addColumn<QString>("sequence");  // Qt's portable form
        QTest::addColumn<QString>("trigger");   // empty: refused
        QTest::newRow("ctrl alt space") << "Ctrl+Alt+Space" << "CTRL+ALT+space";
        QTest::newRow("a letter is lower case") << "Ctrl+Shift+D" << "CTRL+SHIFT+d";
        QTest::newRow("meta is the logo key") << "Meta+F9" << "LOGO+F9";
        QTest::newRow("a key alone") << "F12" << "F12";
        QTest::newRow("a digit") << "Alt+7" << "ALT+7";
        QTest::newRow("punctuation by name") << "Ctrl+," << "CTRL+comma";
        QTest::newRow("navigation") << "Ctrl+PgDown" << "CTRL+Page_Down";
        // The modifiers come in as Shift, Meta, Alt, Ctrl and must still come out as CTRL, ALT,
        // SHIFT, LOGO, so the spelling does not depend on the input's order.
        QTest::newRow("the order of modifiers is fixed") << "Shift+Meta+Alt+Ctrl+Return" << "CTRL+ALT+SHIFT+LOGO+Return";
        QTest::newRow("media key") << "Media Play" << "XF86AudioPlay";
        QTest::newRow("empty") << "" << "";
        // A QKeySequence can hold several chords; two are refused as a whole, not cut down to the
        // first.
        QTest::newRow("two steps") << "Ctrl+K, Ctrl+D" << "";
        QTest::newRow("a key without a name here") << "Ctrl+Ä" << "";
    }
    void the_trigger_is_in_the_portals_form()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, trigger);
        const Outcome<QString> converted =
            ambrel::portal_trigger(QKeySequence::fromString(sequence, QKeySequence::PortableText));
        if (trigger.isEmpty()) {
            QVERIFY(!converted);
            QVERIFY(!converted.error().isEmpty());
        } else {
            QVERIFY2(converted, qPrintable(converted.error()));
            QCOMPARE(*converted, trigger);
        }
    }
};

QTEST_GUILESS_MAIN(ShortcutTriggerTest)
#include "test_shortcut_trigger.moc"
